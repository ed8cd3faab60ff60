import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { settingsQuery } from '@/lib/queries';
import { settingsSaveMutation } from '@/lib/settings-mutation';

/**
 * Hides a project by saving the whole settings record with its id appended to the hidden list.
 * The record is built when the save's turn comes, so a settings save still in flight when the
 * button is pressed (the settings form's, say) is not written back over.
 */
export function useHideProject() {
  const client = useQueryClient();
  const settings = useQuery(settingsQuery());
  const save = useMutation(settingsSaveMutation(client));
  const loaded = settings.data != null;
  const { mutateAsync } = save;

  const hideProject = useCallback(
    async (projectId: string) => {
      if (!loaded) return;
      await mutateAsync((latest) => ({
        ...latest,
        hiddenProjectIds: latest.hiddenProjectIds.includes(projectId)
          ? latest.hiddenProjectIds
          : [...latest.hiddenProjectIds, projectId],
      }));
    },
    [loaded, mutateAsync],
  );

  return { hideProject, hideDisabled: !loaded || save.isPending };
}
