import { ChevronDown, ChevronRight } from 'lucide-react';
import { useId, useState, type ReactNode } from 'react';
import { BreakableText } from '@/components/ui/breakable-text';
import { Button } from '@/components/ui/button';
import { shownName } from '@/lib/format';
import type { HiddenProjectDto, UnmatchedSessionsDto } from '@/lib/types';
import { sessionSourceLabel } from '@/components/progress/progress-state';

function RailSection({ title, defaultOpen, children }: { title: string; defaultOpen: boolean; children: ReactNode }) {
  const [open, setOpen] = useState(defaultOpen);
  const bodyId = useId();
  return (
    <div className="rail-section">
      <Button
        variant="ghost"
        className="rail-toggle"
        aria-expanded={open}
        aria-controls={open ? bodyId : undefined}
        onClick={() => setOpen((value) => !value)}
      >
        {open ? <ChevronDown size={16} aria-hidden="true" /> : <ChevronRight size={16} aria-hidden="true" />}
        {title}
      </Button>
      {open ? (
        <div className="rail-section-body" id={bodyId}>
          {children}
        </div>
      ) : null}
    </div>
  );
}

export const UNHIDE_FAILED_TEXT = 'Project could not be unhidden. Try again from Settings.';

export type PortfolioSidePanelProps = {
  hidden: HiddenProjectDto[];
  unmatched: UnmatchedSessionsDto;
  onUnhide: (projectId: string) => void;
  unhideDisabled: boolean;
  unhideFailed: boolean;
};

export function PortfolioSidePanel({ hidden, unmatched, onUnhide, unhideDisabled, unhideFailed }: PortfolioSidePanelProps) {
  return (
    <aside className="right-rail portfolio-side-panel" aria-label="Portfolio side panel">
      {/* Both closed at first, each title counting what it holds: open, they pushed the cards
          below the first screen for lists a user looks at now and then. */}
      <RailSection title={hidden.length === 0 ? 'Hidden projects' : `Hidden projects (${hidden.length})`} defaultOpen={false}>
        {hidden.length === 0 ? (
          <p>No hidden projects</p>
        ) : (
          <ul className="rail-list hidden-project-list">
            {hidden.map((project) => (
              <li key={project.id}>
                <bdi>{shownName(project.name)}</bdi>
                <span>
                  <BreakableText text={project.rootPath} />
                </span>
                <Button
                  variant="outline"
                  size="sm"
                  aria-label={`Unhide ${shownName(project.name)}`}
                  disabled={unhideDisabled}
                  onClick={() => onUnhide(project.id)}
                >
                  Unhide
                </Button>
              </li>
            ))}
          </ul>
        )}
        {unhideFailed ? (
          <p className="project-card-error" role="alert">
            {UNHIDE_FAILED_TEXT}
          </p>
        ) : null}
      </RailSection>
      <RailSection title={unmatched.count === 0 ? 'Unmatched sessions' : `Unmatched sessions (${unmatched.count})`} defaultOpen={false}>
        <p>{unmatched.count === 0 ? 'No unmatched sessions' : unmatched.label}</p>
        {unmatched.count > 0 ? (
          <>
            <div className="unmatched-source-mix">
              <span>Claude Code {unmatched.claudeCount}</span>
              <span>Codex {unmatched.codexCount}</span>
            </div>
            <ul className="rail-list unmatched-session-list">
              {unmatched.recent.map((session) => (
                <li key={session.id}>
                  <span>{sessionSourceLabel(session.source)}</span>
                  <span>
                    <BreakableText text={session.sourcePath} />
                  </span>
                </li>
              ))}
            </ul>
          </>
        ) : null}
      </RailSection>
    </aside>
  );
}
