import { FolderPlus } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { Button } from '@/components/ui/button';
import { paths } from '@/config/paths';
import { useGridColumns, useWindowedRows } from '@/components/windowing/use-windowed-rows';
import type { PortfolioProjectCardDto } from '@/lib/types';
import { ScanProjectsButton } from './portfolio-header';
import { ProjectCard } from './project-card';

function ProjectCardSkeleton({ sentence }: { sentence: string }) {
  return (
    <div className="project-card-skeleton" role="group" aria-label="Loading project">
      <span className="label-text">Project</span>
      <h2>Loading project status</h2>
      <p>{sentence}</p>
      <div className="skeleton-line" />
    </div>
  );
}

type NoProjectsStateProps = {
  scanRoots: string[] | null;
  missingRoots: ReadonlySet<string>;
  scanning: boolean;
  onScan: () => void;
};

/** While a scan of an empty cache runs (the first start): it has found nothing yet, which is not "none". */
function LookingForProjectsState({ scanRoots }: { scanRoots: string[] | null }) {
  return (
    <div className="empty-state" role="status">
      <h2>Looking for projects</h2>
      <p>
        The scan is walking {scanRoots != null && scanRoots.length > 0 ? scanRoots.join(', ') : 'the scan roots'} for{' '}
        <code>.planning/</code> directories. Projects appear here when it ends.
      </p>
    </div>
  );
}

/** Says where the scan looked, so that a wrong or missing root is seen at once, and leads to adding one. */
function NoProjectsState({ scanRoots, missingRoots, scanning, onScan }: NoProjectsStateProps) {
  return (
    <div className="empty-state">
      <h2>No projects found</h2>
      <p>
        Add a scan root or rebuild the cache to discover projects with <code>.planning/</code> directories.
      </p>
      {scanRoots != null && scanRoots.length > 0 ? (
        <div className="empty-state-roots">
          <p>{scanRoots.length === 1 ? 'Scanned folder' : 'Scanned folders'}</p>
          <ul aria-label="Scanned folders">
            {scanRoots.map((root, i) => (
              <li key={i}>
                <code>{root}</code>
                {missingRoots.has(root) ? <span className="empty-state-missing">: this folder does not exist</span> : null}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      <div className="empty-state-actions">
        <ScanProjectsButton scanning={scanning} onScan={onScan} />
        <Button asChild variant="outline">
          <Link to={paths.settings.href()}>
            <FolderPlus size={16} aria-hidden="true" />
            Add a scan root
          </Link>
        </Button>
      </div>
    </div>
  );
}

export type ProjectCardListProps = {
  loading: boolean;
  projects: PortfolioProjectCardDto[];
  /** The roots the scan walks, named by the empty state; null while the settings are unknown. */
  scanRoots: string[] | null;
  /** Scan roots (as the settings hold them) that are not on disk. */
  missingRoots: ReadonlySet<string>;
  scanning: boolean;
  onScan: () => void;
  onHide: (projectId: string) => Promise<void>;
  hideDisabled: boolean;
};

/** From this many cards on, only those near the viewport are drawn. */
export const WINDOWED_FROM = 60;
/** A card's height before it has been measured, in px. */
const CARD_ESTIMATE = 300;

/** Cards in the page's first drawing of the list: more than the tallest window shows at once. */
export const FIRST_DRAWING_CARDS = 12;
let firstDrawing = true;

/**
 * How many cards to draw. Once per page, for its first list of cards (at start), only the first
 * ones: on screen they are the same, and drawing the rest before the first frame held it back by
 * about as long as they take. The rest follow once that frame is on the screen. A list that
 * first shows its loading cards keeps the limit for the cards that follow.
 */
function useFirstDrawingLimit(drawingCards: boolean): number {
  const [limited, setLimited] = useState(() => firstDrawing);
  useEffect(() => {
    if (!limited || !drawingCards) return;
    firstDrawing = false;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setLimited(false));
    });
    return () => cancelAnimationFrame(frame);
  }, [limited, drawingCards]);
  return limited ? FIRST_DRAWING_CARDS : Infinity;
}

/** The section of cards; a long portfolio is drawn a window at a time as the page scrolls. */
export function ProjectCardList({
  loading,
  projects,
  scanRoots,
  missingRoots,
  scanning,
  onScan,
  onHide,
  hideDisabled,
}: ProjectCardListProps) {
  const windowed = !loading && projects.length >= WINDOWED_FROM;
  const firstDrawingLimit = useFirstDrawingLimit(!loading && projects.length > 0 && !windowed);
  const gridRef = useRef<HTMLElement | null>(null);
  const columns = useGridColumns(gridRef, windowed);
  const rows = Math.ceil(projects.length / columns);
  const { containerRef, first, last, paddingTop, paddingBottom } = useWindowedRows<HTMLElement>({
    rowCount: rows,
    columns,
    enabled: windowed,
    estimate: CARD_ESTIMATE,
  });
  const setRefs = (element: HTMLElement | null) => {
    gridRef.current = element;
    containerRef.current = element;
  };

  let content: ReactNode;
  if (loading) {
    content = (
      <>
        <ProjectCardSkeleton sentence="Current milestone, phase, and activity will appear here." />
        <ProjectCardSkeleton sentence="Session trend and next action will appear here." />
      </>
    );
  } else if (projects.length === 0 && scanning) {
    content = <LookingForProjectsState scanRoots={scanRoots} />;
  } else if (projects.length === 0) {
    content = <NoProjectsState scanRoots={scanRoots} missingRoots={missingRoots} scanning={scanning} onScan={onScan} />;
  } else {
    const shown = windowed ? projects.slice(first * columns, last * columns) : projects.slice(0, firstDrawingLimit);
    content = shown.map((project) => (
      <ProjectCard key={project.id} project={project} onHide={onHide} hideDisabled={hideDisabled} />
    ));
  }
  return (
    <section
      ref={setRefs}
      className="project-grid"
      aria-label="Projects"
      style={windowed ? { paddingTop, paddingBottom } : undefined}
    >
      {content}
    </section>
  );
}
