import { ChevronDown, ChevronRight } from 'lucide-react';
import { useId, useState, type ReactNode } from 'react';
import { Button } from '@/components/ui/button';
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

export function PortfolioSidePanel({ hidden, unmatched }: { hidden: HiddenProjectDto[]; unmatched: UnmatchedSessionsDto }) {
  return (
    <aside className="right-rail" aria-label="Portfolio side panel">
      <RailSection title="Hidden projects" defaultOpen>
        {hidden.length === 0 ? (
          <p>No hidden projects</p>
        ) : (
          <ul className="rail-list">
            {hidden.map((project) => (
              <li key={project.id}>
                <span>{project.name}</span>
                <span>{project.rootPath}</span>
              </li>
            ))}
          </ul>
        )}
      </RailSection>
      <RailSection title="Unmatched sessions" defaultOpen={false}>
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
                  <span>{session.sourcePath}</span>
                </li>
              ))}
            </ul>
          </>
        ) : null}
      </RailSection>
    </aside>
  );
}
