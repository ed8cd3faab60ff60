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

function NoProjectsState({ scanning, onScan }: { scanning: boolean; onScan: () => void }) {
  return (
    <div className="empty-state">
      <h2>No projects found</h2>
      <p>Add a scan root or rebuild the cache to discover projects with `.planning/` directories.</p>
      <div className="empty-state-actions">
        <ScanProjectsButton scanning={scanning} onScan={onScan} />
      </div>
    </div>
  );
}

export type ProjectCardListProps = {
  loading: boolean;
  projects: PortfolioProjectCardDto[];
  scanning: boolean;
  onScan: () => void;
  onHide: (projectId: string) => Promise<void>;
  hideDisabled: boolean;
};

export function ProjectCardList({ loading, projects, scanning, onScan, onHide, hideDisabled }: ProjectCardListProps) {
  if (loading) {
    return (
      <>
        <ProjectCardSkeleton sentence="Current milestone, phase, and activity will appear here." />
        <ProjectCardSkeleton sentence="Session trend and next action will appear here." />
      </>
    );
  }
  if (projects.length === 0) return <NoProjectsState scanning={scanning} onScan={onScan} />;
  return (
    <>
      {projects.map((project) => (
        <ProjectCard key={project.id} project={project} onHide={onHide} hideDisabled={hideDisabled} />
      ))}
    </>
  );
}
