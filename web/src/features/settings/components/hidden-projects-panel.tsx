import { Eye } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { shownName } from '@/lib/format';

type HiddenProjectsPanelProps = {
  error: string | null;
  projects: { id: string; name: string }[];
  onUnhide: (projectId: string) => void;
  unhiding: boolean;
};

export function HiddenProjectsPanel({ error, projects, onUnhide, unhiding }: HiddenProjectsPanelProps) {
  return (
    <section className="settings-panel" aria-labelledby="hidden-projects-title">
      <div className="panel-heading">
        <Eye size={20} aria-hidden="true" />
        <div>
          <span className="label-text">Portfolio visibility</span>
          <h2 id="hidden-projects-title">Hidden projects</h2>
        </div>
      </div>
      {projects.length > 0 ? (
        <ul className="settings-list">
          {projects.map((project) => (
            <li key={project.id}>
              <span>{shownName(project.name)}</span>
              <Button variant="outline" size="sm" disabled={unhiding} onClick={() => onUnhide(project.id)}>
                Unhide Project
              </Button>
            </li>
          ))}
        </ul>
      ) : (
        <p className="muted-copy">No hidden projects</p>
      )}
      {error != null ? (
        <div className="parse-error-alert" role="alert">
          <p>{error}</p>
        </div>
      ) : null}
    </section>
  );
}
