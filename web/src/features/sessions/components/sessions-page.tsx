export function SessionsPage() {
  return (
    <div className="page-stack global-sessions-page">
      <header className="app-header">
        <div>
          <h1>Sessions</h1>
        </div>
      </header>
    </div>
  );
}
