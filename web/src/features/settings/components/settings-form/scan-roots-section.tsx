import { X } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { removeRootRow } from '../../lib/settings-form';
import type { SettingsDraft } from '../../hooks/use-settings-draft';

const rootLabel = (index: number) => (index === 0 ? 'Default scan root' : `Scan root ${index + 1}`);

/** One labelled field per scan root, each with its remove button. */
export function ScanRootsSection({ draft }: { draft: Pick<SettingsDraft, 'roots' | 'editRoots'> }) {
  const { roots, editRoots } = draft;
  return (
    <div className="scan-root-list">
      {roots.map((root, index) => (
        <div className="scan-root-row" key={index}>
          <label className="field-label" htmlFor={`scan-root-${index}`}>
            {rootLabel(index)}
          </label>
          <div className="control-row">
            <Input
              id={`scan-root-${index}`}
              aria-label={`Scan root ${index + 1}`}
              value={root}
              spellCheck={false}
              onChange={(e) => editRoots(roots.map((r, i) => (i === index ? e.target.value : r)))}
            />
            <Button variant="outline" onClick={() => editRoots(removeRootRow(roots, index))}>
              <X aria-hidden="true" />
              Remove Root
            </Button>
          </div>
        </div>
      ))}
    </div>
  );
}
