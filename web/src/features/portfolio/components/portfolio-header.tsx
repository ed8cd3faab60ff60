import { LoaderCircle, Search } from 'lucide-react';
import { Button } from '@/components/ui/button';

export type PortfolioHeaderProps = {
  visibleProjects: number | null;
  scanning: boolean;
  indexing: boolean;
  onScan: () => void;
  onIndex: () => void;
};

export function ScanProjectsButton({ scanning, onScan }: { scanning: boolean; onScan: () => void }) {
  return (
    <Button className="scan-cta" disabled={scanning} onClick={onScan}>
      {scanning ? <LoaderCircle size={16} aria-hidden="true" className="animate-spin" /> : <Search size={16} aria-hidden="true" />}
      Scan Projects
    </Button>
  );
}

function projectCountText(visibleProjects: number | null, scanning: boolean): string {
  if (visibleProjects == null) return 'Loading projects';
  // An empty cache under a running scan knows no count yet: "0" would be wrong.
  if (visibleProjects === 0 && scanning) return 'Looking for projects';
  return `${visibleProjects} visible projects`;
}

export function PortfolioHeader({ visibleProjects, scanning, indexing, onScan, onIndex }: PortfolioHeaderProps) {
  return (
    <header className="app-header">
      <div>
        <h1>Portfolio</h1>
        <p>{projectCountText(visibleProjects, scanning)}</p>
      </div>
      <div className="header-actions">
        <ScanProjectsButton scanning={scanning} onScan={onScan} />
        <Button className="scan-cta" disabled={indexing} onClick={onIndex}>
          {indexing ? <LoaderCircle size={16} aria-hidden="true" className="animate-spin" /> : <Search size={16} aria-hidden="true" />}
          Index Sessions
        </Button>
      </div>
    </header>
  );
}
