import { Plus, TriangleAlert, X } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { addRootRow, removeRootRow } from '../../lib/settings-form';
import { MISSING_ROOT_TEXT } from '../../lib/watcher';
import type { SettingsDraft } from '../../hooks/use-settings-draft';

const rootLabel = (index: number) => (index === 0 ? 'Default scan root' : `Scan root ${index + 1}`);

type ScanRootsSectionProps = {
  draft: Pick<SettingsDraft, 'roots' | 'editRoots' | 'refusal'>;
  /** Stored roots that are not on disk, as the settings hold them. */
  missing: ReadonlySet<string>;
};

/** One labelled field per scan root, each with its remove button, and the button that adds one. */
export function ScanRootsSection({ draft, missing }: ScanRootsSectionProps) {
  const { roots, editRoots, refusal } = draft;
  const refusedIndex = refusal?.row == null ? -1 : roots.findIndex((root) => root.trim() === refusal.row);
  const refusalAlert = (id: string) =>
    refusal == null ? null : (
      <div className="scan-root-error" role="alert" id={id}>
        <p>{refusal.reason}</p>
        <p>Rejected path: {refusal.path}</p>
      </div>
    );
  return (
    <div className="scan-root-list">
      {roots.map((root, index) => {
        const absent = missing.has(root.trim());
        const refused = index === refusedIndex;
        const described = [absent ? `scan-root-${index}-missing` : null, refused ? `scan-root-${index}-refusal` : null].filter(Boolean).join(' ');
        return (
          <div className="scan-root-row" key={index}>
            <label className="field-label" htmlFor={`scan-root-${index}`}>
              {rootLabel(index)}
            </label>
            <div className="control-row">
              <Input
                id={`scan-root-${index}`}
                aria-label={`Scan root ${index + 1}`}
                aria-describedby={described || undefined}
                aria-invalid={refused || undefined}
                value={root}
                spellCheck={false}
                onChange={(e) => editRoots(roots.map((r, i) => (i === index ? e.target.value : r)))}
              />
              <Button variant="outline" onClick={() => editRoots(removeRootRow(roots, index))}>
                <X aria-hidden="true" />
                Remove Root
              </Button>
            </div>
            {absent ? (
              <p className="scan-root-missing" id={`scan-root-${index}-missing`}>
                <TriangleAlert size={14} aria-hidden="true" />
                {MISSING_ROOT_TEXT}
              </p>
            ) : null}
            {refused ? refusalAlert(`scan-root-${index}-refusal`) : null}
          </div>
        );
      })}
      {/* A refused root the rows cannot be matched with is still said with the roots. */}
      {refusal != null && refusedIndex < 0 ? refusalAlert('scan-root-refusal') : null}
      <div className="scan-root-add">
        <Button variant="outline" onClick={() => editRoots(addRootRow(roots))}>
          <Plus aria-hidden="true" />
          Add Root
        </Button>
      </div>
    </div>
  );
}
