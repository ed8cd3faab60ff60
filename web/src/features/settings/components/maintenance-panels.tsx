import { Database, LoaderCircle, Trash2 } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';

type RebuildCachePanelProps = {
  confirmed: boolean;
  rebuilding: boolean;
  onConfirmedChange: (confirmed: boolean) => void;
  onRebuild: () => void;
};

export function RebuildCachePanel({ confirmed, rebuilding, onConfirmedChange, onRebuild }: RebuildCachePanelProps) {
  return (
    <section className="settings-panel" aria-labelledby="rebuild-cache-title">
      <div className="panel-heading">
        <Database size={20} aria-hidden="true" />
        <div>
          <span className="label-text">Derived cache</span>
          <h2 id="rebuild-cache-title">Rebuild Cache</h2>
        </div>
      </div>
      <p className="confirmation-copy">
        Rebuild cache: This clears the derived project cache and runs a full rescan. Source <code>.planning/</code> files
        will not be changed.
      </p>
      <label className="checkbox-row">
        <Checkbox checked={confirmed} onCheckedChange={(checked) => onConfirmedChange(checked === true)} />
        Confirm rebuild cache
      </label>
      <Button variant="destructive" disabled={!confirmed || rebuilding} onClick={onRebuild}>
        {rebuilding ? <LoaderCircle aria-hidden="true" className="animate-spin" /> : <Database aria-hidden="true" />}
        Rebuild Cache
      </Button>
    </section>
  );
}

/** Why the two options stay off: the index holds what the sessions are, never what was said. */
export const INDEX_TOOL_USAGE_REASON =
  'Off in this version: the index keeps each session\'s times, models and token counts, not the tools it called.';
export const INDEX_MESSAGE_CONTENT_REASON =
  'Off in this version: message text stays in the session logs and is never copied into the cache.';

type SessionIndexPanelProps = {
  error: string | null;
  confirmed: boolean;
  clearing: boolean;
  onClear: () => void;
  onConfirmedChange: (confirmed: boolean) => void;
};

export function SessionIndexPanel({ error, confirmed, clearing, onClear, onConfirmedChange }: SessionIndexPanelProps) {
  return (
    <section className="settings-panel" aria-labelledby="indexing-title">
      <h2 id="indexing-title">Indexing</h2>
      <p className="confirmation-copy">
        Clear session index: This removes derived Claude/Codex session rows and index offsets. Source session files will
        not be changed.
      </p>
      <label className="checkbox-row">
        <Checkbox checked={confirmed} onCheckedChange={(checked) => onConfirmedChange(checked === true)} />
        Confirm clear session index
      </label>
      <Button variant="destructive" disabled={!confirmed || clearing} onClick={onClear}>
        {clearing ? <LoaderCircle aria-hidden="true" className="animate-spin" /> : <Trash2 aria-hidden="true" />}
        Clear Session Index
      </Button>
      {error != null ? (
        <div className="parse-error-alert" role="alert">
          <p>{error}</p>
        </div>
      ) : null}
      <label className="checkbox-row disabled-row">
        <Checkbox checked={false} disabled aria-describedby="index-tool-usage-reason" />
        Index tool usage
      </label>
      <p className="disabled-reason" id="index-tool-usage-reason">
        {INDEX_TOOL_USAGE_REASON}
      </p>
      <label className="checkbox-row disabled-row">
        <Checkbox checked={false} disabled aria-describedby="index-message-content-reason" />
        Index message content
      </label>
      <p className="disabled-reason" id="index-message-content-reason">
        {INDEX_MESSAGE_CONTENT_REASON}
      </p>
    </section>
  );
}
