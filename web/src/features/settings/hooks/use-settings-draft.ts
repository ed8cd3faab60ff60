import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { portfolioQuery, settingsQuery } from '@/lib/queries';
import { settingsSaveMutation } from '@/lib/settings-mutation';
import type { TrayBarSort } from '@/lib/types';
import {
  DEFAULT_SCAN_ROOT,
  DEFAULT_SETTINGS,
  readScanRootRefusal,
  refusedRootRow,
  settingsInputFromForm,
  type ScanRootRefusal,
} from '../lib/settings-form';

/**
 * The settings form's draft: the edited values, filled once from the first stored record, and the
 * save of the whole record built from them.
 */
export function useSettingsDraft() {
  const client = useQueryClient();
  const settings = useQuery(settingsQuery());
  const portfolio = useQuery(portfolioQuery());
  const save = useMutation(settingsSaveMutation(client));

  const [roots, setRoots] = useState<string[]>(DEFAULT_SETTINGS.scanRoots);
  const [barCount, setBarCount] = useState(DEFAULT_SETTINGS.trayBarMaxProjects);
  const [sort, setSort] = useState<TrayBarSort>(DEFAULT_SETTINGS.trayBarSort);
  const [trayHiddenIds, setTrayHiddenIds] = useState<string[]>(DEFAULT_SETTINGS.trayHiddenProjectIds);
  const [launchAtLogin, setLaunchAtLogin] = useState(DEFAULT_SETTINGS.autostartEnabled);
  const [saved, setSaved] = useState(false);
  // A refused root, held beside the row it was typed in (by that row's text) until the row is
  // removed or changed, or the next save starts; `row` is null when no row could be told.
  const [refusal, setRefusal] = useState<(ScanRootRefusal & { row: string | null }) | null>(null);
  // State, not a ref: saving opens in the same render as the stored values fill the fields.
  const [filled, setFilled] = useState(false);
  const rootsEdited = useRef(false);
  const othersEdited = useRef(false);

  // Fill once from the first stored record; edits made before it arrived are kept.
  useEffect(() => {
    const stored = settings.data;
    if (stored == null || filled) return;
    setFilled(true);
    if (!rootsEdited.current) setRoots(stored.scanRoots.length > 0 ? [...stored.scanRoots] : [DEFAULT_SCAN_ROOT]);
    if (!othersEdited.current) {
      setBarCount(stored.trayBarMaxProjects);
      setSort(stored.trayBarSort);
      setTrayHiddenIds([...stored.trayHiddenProjectIds]);
      setLaunchAtLogin(stored.autostartEnabled);
    }
  }, [settings.data, filled]);

  const editRoots = (next: string[]) => {
    rootsEdited.current = true;
    setSaved(false);
    setRoots(next);
    if (refusal != null && (refusal.row == null || !next.some((root) => root.trim() === refusal.row))) setRefusal(null);
  };
  const editOther = (apply: () => void) => {
    othersEdited.current = true;
    setSaved(false);
    apply();
  };

  // Saving waits for the stored record and for the fields it fills: without it the keys this
  // form does not edit would go out as defaults and wipe, for one, the hidden projects, and a
  // save in the one frame between the record's arrival and the fill would send the defaults
  // of the fields themselves.
  const canSave = filled && settings.data != null && !save.isPending;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSave) return;
    const form = { roots, barCount, sort, trayHiddenIds, launchAtLogin };
    setSaved(false);
    setRefusal(null);
    save.mutate((latest) => settingsInputFromForm(latest, form), {
      onSuccess: () => setSaved(true),
      onError: (failure) => {
        const refused = readScanRootRefusal(failure);
        if (refused == null) return;
        const index = refusedRootRow(roots, refused.path);
        setRefusal({ ...refused, row: index >= 0 ? roots[index]!.trim() : null });
      },
    });
  };

  return {
    roots,
    editRoots,
    launchAtLogin,
    setLaunchAtLogin: (on: boolean) => editOther(() => setLaunchAtLogin(on)),
    barCount,
    setBarCount: (count: number) => editOther(() => setBarCount(count)),
    sort,
    setSort: (next: TrayBarSort) => editOther(() => setSort(next)),
    trayHiddenIds,
    updateTrayHiddenIds: (update: (ids: string[]) => string[]) => editOther(() => setTrayHiddenIds(update)),
    projects: portfolio.data?.projects ?? [],
    canSave,
    submit,
    saved: saved && !save.isError,
    // A refused root is said beside its field; every other failure under the Save button.
    saveError: save.isError && readScanRootRefusal(save.error) == null ? save.error : null,
    refusal,
  };
}

export type SettingsDraft = ReturnType<typeof useSettingsDraft>;
