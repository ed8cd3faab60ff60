import { Button } from '@/components/ui/button';
import { NO_EXCERPT_TEXT } from '../lib/state-excerpt';

export type CurrentPositionPanelProps = {
  statePath: string;
  /** The excerpt as the native side rendered it from markdown; raw HTML of the file is text in it. */
  stateExcerptHtml: string | null;
  stateFileExists: boolean;
  /** Why a STATE.md that is there could not be read (a permission error), else null. */
  stateReadError?: string | null;
  onOpen: (path: string) => void;
};

export const NO_STATE_FILE_TEXT = 'The planning folder holds no STATE.md.';

export const stateReadErrorText = (cause: string) => `STATE.md is there but could not be read: ${cause}`;

export function CurrentPositionPanel({ statePath, stateExcerptHtml, stateFileExists, stateReadError = null, onOpen }: CurrentPositionPanelProps) {
  return (
    <section className="state-excerpt" aria-label="Current Position">
      <p className="label-text">Current Position</p>
      {stateReadError != null ? (
        <>
          <p>{NO_EXCERPT_TEXT}</p>
          <p className="muted-copy">{stateReadErrorText(stateReadError)}</p>
        </>
      ) : !stateFileExists ? (
        <>
          <p>{NO_EXCERPT_TEXT}</p>
          <p className="muted-copy">{NO_STATE_FILE_TEXT}</p>
        </>
      ) : stateExcerptHtml == null ? (
        <p>{NO_EXCERPT_TEXT}</p>
      ) : (
        // The markup is the native renderer's (cmark-gfm in its safe mode, with raw HTML of the
        // file turned into text and links into their words): no markup written in STATE.md
        // reaches the page as markup.
        <div className="state-excerpt-body" dangerouslySetInnerHTML={{ __html: stateExcerptHtml }} />
      )}
      {stateFileExists ? (
        <div className="state-excerpt-overflow">
          <Button variant="outline" size="sm" onClick={() => onOpen(statePath)}>
            Open STATE.md
          </Button>
        </div>
      ) : null}
    </section>
  );
}
