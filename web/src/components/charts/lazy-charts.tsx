import { lazy, Suspense, type ComponentType } from 'react';

// The chart library is most of the front end's code, and only the session browser and a
// project's Charts tab draw with it: it is loaded apart from the start page, once that has
// shown its data (see main.tsx) or when a chart is first wanted, whichever comes first.

type Charts = typeof import('./charts');

let charts: Charts | undefined;
let loading: Promise<Charts> | undefined;

export function loadCharts(): Promise<Charts> {
  loading ??= import('./charts').then(
    (module) => (charts = module),
    (error: unknown) => {
      // A later chart tries again.
      loading = undefined;
      throw error;
    },
  );
  return loading;
}

function ChartPlaceholder() {
  return (
    <section className="chart-card" role="status" aria-label="Loading chart">
      <div className="chart-card-body">
        <div className="chart-skeleton" />
      </div>
    </section>
  );
}

function ChartsGridPlaceholder() {
  return (
    <div className="charts-grid">
      {[0, 1, 2, 3].map((i) => (
        <ChartPlaceholder key={i} />
      ))}
    </div>
  );
}

/** Draws the chart at once when the library is loaded, else its placeholder until it is. */
function lazyChart<P extends object>(pick: (module: Charts) => ComponentType<P>, Placeholder: ComponentType) {
  const Lazy = lazy(async () => ({ default: pick(await loadCharts()) }));
  return function Chart(props: P) {
    if (charts) {
      const Loaded = pick(charts);
      return <Loaded {...props} />;
    }
    return (
      <Suspense fallback={<Placeholder />}>
        <Lazy {...props} />
      </Suspense>
    );
  };
}

export const SessionsPerDayChart = lazyChart((m) => m.SessionsPerDayChart, ChartPlaceholder);
export const TokensPerDayChart = lazyChart((m) => m.TokensPerDayChart, ChartPlaceholder);
export const AverageDurationChart = lazyChart((m) => m.AverageDurationChart, ChartPlaceholder);
export const MilestoneVelocityChart = lazyChart((m) => m.MilestoneVelocityChart, ChartPlaceholder);
export const GlobalChartsGrid = lazyChart((m) => m.GlobalChartsGrid, ChartsGridPlaceholder);
