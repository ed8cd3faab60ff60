import { Plus, TriangleAlert, X } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { addRootRow, removeRootRow } from '../../lib/settings-form';
import { MISSING_ROOT_TEXT } from '../../lib/watcher';
import type { SettingsDraft } from '../../hooks/use-settings-draft';

const rootLabel = (index: number) => (index === 0 ? 'Default scan root' : `Scan root ${index + 1}`);

type ScanRootsSectionProps = {
  draft: Pick<SettingsDraft, 'roots' | 'editRoots'>;
  /** Stored roots that are not on disk, as the settings hold them. */
  missing: ReadonlySet<string>;
};

/** One labelled field per scan root, each with its remove button, and the button that adds one. */
export function ScanRootsSection({ draft, missing }: ScanRootsSectionProps) {
  const { roots, editRoots } = draft;
  return (
    <div className="scan-root-list">
      {roots.map((root, index) => {
        const absent = missing.has(root.trim());
        return (
          <div className="scan-root-row" key={index}>
            <label className="field-label" htmlFor={`scan-root-${index}`}>
              {rootLabel(index)}
            </label>
            <div className="control-row">
              <Input
                id={`scan-root-${index}`}
                aria-label={`Scan root ${index + 1}`}
                aria-describedby={absent ? `scan-root-${index}-missing` : undefined}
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
          </div>
        );
      })}
      <div className="scan-root-add">
        <Button variant="outline" onClick={() => editRoots(addRootRow(roots))}>
          <Plus aria-hidden="true" />
          Add Root
        </Button>
      </div>
    </div>
  );
}
