import { lazy, Suspense, type ComponentType } from 'react';
import { paths } from '@/config/paths';

// The chart library is most of the front end's code, and the web process holds megabytes for it
// once it has run, while only the session browser and a project's Charts tab draw with it. It
// is loaded apart from the start page: when the user heads for one of those (a pointer over, or
// the focus on, a link or tab that opens charts), early enough for them to open as quickly, or
// when a chart is first wanted, whichever comes first. A window that stays on the other pages
// never holds it.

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

const OPENS_CHARTS = `a[href^="${paths.sessions.href()}"], [data-opens-charts]`;
const INTENT_EVENTS = ['pointerover', 'focusin'] as const;

/** Loads the charts at the first pointer over, or focus on, what opens them; returns the stop. */
export function loadChartsOnIntent(target: Document = document): () => void {
  const stop = () => {
    for (const type of INTENT_EVENTS) target.removeEventListener(type, onIntent, true);
  };
  function onIntent(event: Event) {
    if (!(event.target instanceof Element) || !event.target.closest(OPENS_CHARTS)) return;
    stop();
    void loadCharts().catch(() => undefined);
  }
  for (const type of INTENT_EVENTS) target.addEventListener(type, onIntent, { capture: true, passive: true });
  return stop;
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
