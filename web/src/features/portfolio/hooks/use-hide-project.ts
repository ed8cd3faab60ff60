import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { settingsQuery } from '@/lib/queries';
import { settingsSaveMutation } from '@/lib/settings-mutation';

/** Hides a project by saving the whole settings record with its id appended to the hidden list. */
export function useHideProject() {
  const client = useQueryClient();
  const settings = useQuery(settingsQuery());
  const save = useMutation(settingsSaveMutation(client));
  const current = settings.data;
  const { mutateAsync } = save;

  const hideProject = useCallback(
    async (projectId: string) => {
      if (current == null) return;
      const hidden = current.hiddenProjectIds.includes(projectId)
        ? current.hiddenProjectIds
        : [...current.hiddenProjectIds, projectId];
      await mutateAsync({ ...current, hiddenProjectIds: hidden });
    },
    [current, mutateAsync],
  );

  return { hideProject, hideDisabled: current == null || save.isPending };
}
