import { Check, Clipboard, EyeOff } from 'lucide-react';
import { memo, useState } from 'react';
import { Link } from 'react-router';
import { Button } from '@/components/ui/button';
import { paths } from '@/config/paths';
import { copyText } from '@/lib/desktop-actions';
import type { PortfolioProjectCardDto } from '@/lib/types';
import { formatRelativeTime, progressFigure } from '../lib/relative-time';
import { SessionSparkline } from './session-sparkline';
import { currentPhaseText, shownName } from '@/lib/format';

const COPIED_FOR_MS = 1600;

export type ProjectCardProps = {
  project: PortfolioProjectCardDto;
  onHide: (projectId: string) => Promise<void>;
  hideDisabled?: boolean;
};

/** Memoised: the page renders again for every step of a scan, which leaves the cards as they are. */
export const ProjectCard = memo(function ProjectCard({ project, onHide, hideDisabled = false }: ProjectCardProps) {
  const [copied, setCopied] = useState(false);
  const [hideFailed, setHideFailed] = useState(false);
  const p = progressFigure(project.milestoneProgressPct);
  const relative = formatRelativeTime(project.lastActivityAt ?? project.lastScannedAt);
  const name = shownName(project.name);

  async function copyNextCommand() {
    try {
      await copyText(project.nextCommand);
      setCopied(true);
      window.setTimeout(() => setCopied(false), COPIED_FOR_MS);
    } catch {
      setCopied(false);
    }
  }

  async function hide() {
    setHideFailed(false);
    try {
      await onHide(project.id);
    } catch {
      setHideFailed(true);
    }
  }

  return (
    <article className="project-card">
      <Link className="project-card-link" to={paths.project.href(project.id)} aria-label={name}>
        <div className="project-card-header">
          <div>
            <h2 title={name}>{name}</h2>
            <p>{project.currentMilestoneName ?? 'Milestone not available'}</p>
          </div>
          {project.parseError ? (
            <span className="parse-badge" title={project.parseError}>
              Parse error
            </span>
          ) : null}
        </div>
        <div className="milestone-progress-row">
          <div className="scan-progress-track" aria-hidden="true">
            <div className="scan-progress-fill" style={{ width: `${p}%` }} />
          </div>
          <span>{p}%</span>
        </div>
        <div className="project-module-strip" role="group" aria-label={`${name} metrics`}>
          <div className="project-module">
            <span>Milestone %</span>
            <strong>{String(p)}</strong>
          </div>
          <div className="project-module">
            <span>Sessions 7d</span>
            <strong>{String(project.sessionsLast7d)}</strong>
          </div>
          <div className="project-module">
            <span>Activity</span>
            <strong>{relative}</strong>
          </div>
        </div>
        <SessionSparkline project={project} />
        {/* The activity time stands once, in its cell above; the phase takes the whole row. */}
        <div className="project-card-meta">
          <span>{currentPhaseText(project)}</span>
        </div>
      </Link>
      <div className="project-card-actions">
        <Button variant="outline" disabled={hideDisabled} onClick={hide}>
          <EyeOff size={16} aria-hidden="true" />
          Hide Project
        </Button>
        {/* Named by its label also where a narrow card shows only the icon (portfolio.css). */}
        <Button
          variant="outline"
          className="card-copy-action"
          title={project.nextCommand}
          aria-label={copied ? 'Copied' : 'Copy next command'}
          onClick={copyNextCommand}
        >
          {copied ? <Check size={16} aria-hidden="true" /> : <Clipboard size={16} aria-hidden="true" />}
          <span className="card-copy-label" data-widest="Copy next command">
            {copied ? 'Copied' : 'Copy next command'}
          </span>
        </Button>
      </div>
      {hideFailed ? (
        <p className="project-card-error" role="alert">
          Could not hide project
        </p>
      ) : null}
    </article>
  );
});
