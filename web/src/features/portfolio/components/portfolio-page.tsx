export function PortfolioPage() {
  return (
    <div className="page-stack">
      <header className="app-header">
        <div>
          <h1>Portfolio</h1>
        </div>
      </header>
    </div>
  );
}
