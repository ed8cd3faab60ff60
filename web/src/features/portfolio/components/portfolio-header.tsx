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

export function PortfolioHeader({ visibleProjects, scanning, indexing, onScan, onIndex }: PortfolioHeaderProps) {
  return (
    <header className="app-header">
      <div>
        <h1>Portfolio</h1>
        <p>{visibleProjects == null ? 'Loading projects' : `${visibleProjects} visible projects`}</p>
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
