import { LoaderCircle } from 'lucide-react';

export function SessionsLoadingPage() {
  return (
    <div className="page-stack global-sessions-page">
      <header className="app-header">
        <div>
          <h1>Sessions</h1>
          <p>Preparing filters</p>
        </div>
      </header>
      <section className="chart-card sessions-loading-panel" aria-busy="true">
        <div className="panel-heading">
          <LoaderCircle size={20} color="#2563eb" aria-hidden="true" />
          <div>
            <p className="label-text">Session index</p>
            <h2 className="chart-card-title">Preparing session view</h2>
          </div>
        </div>
        <p className="chart-card-subtitle">Loading saved filters before querying the local session cache.</p>
        <div className="table-skeleton labeled-skeleton" role="status" aria-label="Loading sessions table">
          Session table loading
        </div>
      </section>
    </div>
  );
}
