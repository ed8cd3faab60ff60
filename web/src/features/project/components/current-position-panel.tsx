import { createElement } from 'react';
import { Button } from '@/components/ui/button';
import { openInVsCode } from '@/lib/desktop-actions';
import { excerptLines } from '../lib/state-excerpt';

export type CurrentPositionPanelProps = { statePath: string; stateExcerpt: string | null };

export function CurrentPositionPanel({ statePath, stateExcerpt }: CurrentPositionPanelProps) {
  return (
    <section className="state-excerpt" aria-label="Current Position">
      <p className="label-text">Current Position</p>
      {excerptLines(stateExcerpt).map((line, i) => {
        if (line.kind === 'break') return <br key={i} />;
        if (line.kind === 'heading') return createElement(`h${line.level}`, { key: i }, line.text);
        return <p key={i}>{line.text}</p>;
      })}
      <div className="state-excerpt-overflow">
        <Button variant="outline" size="sm" onClick={() => openInVsCode(statePath).catch(() => undefined)}>
          Open STATE.md
        </Button>
      </div>
    </section>
  );
}
