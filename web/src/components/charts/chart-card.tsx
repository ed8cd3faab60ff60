import type { ReactNode } from 'react';

export type ChartCardProps = {
  title: string;
  subtitle: string;
  loading?: boolean;
  empty?: boolean;
  children?: ReactNode;
};

/** The frame every chart sits in: title, subtitle, and the plot, its skeleton or its empty text. */
export function ChartCard({ title, subtitle, loading = false, empty = false, children }: ChartCardProps) {
  return (
    <section className="chart-card" aria-label={`${title} chart`}>
      <div className="chart-card-header">
        <div>
          <h2 className="chart-card-title">{title}</h2>
          <p className="chart-card-subtitle">{subtitle}</p>
        </div>
      </div>
      <div className="chart-card-body" role={loading ? 'status' : undefined} aria-label={loading ? `Loading ${title}` : undefined}>
        {loading ? (
          <div className="chart-skeleton" />
        ) : empty ? (
          <div className="chart-empty-state">No data for this period.</div>
        ) : (
          children
        )}
      </div>
    </section>
  );
}

type TooltipEntry = { name?: unknown; value?: unknown; color?: string; dataKey?: unknown };

export type ChartTooltipProps = {
  active?: boolean;
  label?: unknown;
  payload?: readonly TooltipEntry[];
  valueFormatter?: (value: unknown) => string;
};

/** The hover box of every chart: the category, then one dot, name and value per series. */
export function ChartTooltip({ active, label, payload, valueFormatter = (v) => String(v) }: ChartTooltipProps) {
  if (!active || !payload || payload.length === 0) return null;
  const heading = label == null ? '' : String(label);
  return (
    <div className="chart-tooltip">
      {heading !== '' ? <div className="chart-tooltip-label">{heading}</div> : null}
      {payload.map((entry, i) => (
        <div className="chart-tooltip-row" key={`${String(entry.dataKey ?? entry.name ?? i)}-${i}`}>
          <span className="chart-tooltip-dot" style={{ background: entry.color ?? '#2563EB' }} />
          <span>{entry.name == null || entry.name === '' ? 'Value' : String(entry.name)}</span>
          <strong>{valueFormatter(entry.value ?? 0)}</strong>
        </div>
      ))}
    </div>
  );
}

export function ChartsErrorCard() {
  return (
    <div className="chart-card" role="alert">
      <h2 className="chart-card-title">Charts could not be loaded</h2>
      <p className="chart-card-subtitle">Rebuild the cache or re-index sessions and try again.</p>
    </div>
  );
}
