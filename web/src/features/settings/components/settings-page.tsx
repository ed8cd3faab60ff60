export function SettingsPage() {
  return (
    <div className="page-stack settings-page">
      <header className="app-header">
        <div>
          <h1>Settings</h1>
        </div>
      </header>
    </div>
  );
}
