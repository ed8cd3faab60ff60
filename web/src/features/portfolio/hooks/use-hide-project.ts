import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { settingsQuery } from '@/lib/queries';
import { settingsSaveMutation } from '@/lib/settings-mutation';

/**
 * Hides a project by saving the whole settings record with its id appended to the hidden list,
 * and brings one back by saving it with the id removed.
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

  // Unhiding from the side panel saves the same way, with every occurrence of the id removed.
  const [unhideFailed, setUnhideFailed] = useState(false);
  const unhideProject = useCallback(
    async (projectId: string) => {
      if (!loaded) return;
      setUnhideFailed(false);
      try {
        await mutateAsync((latest) => ({
          ...latest,
          hiddenProjectIds: latest.hiddenProjectIds.filter((id) => id !== projectId),
        }));
      } catch (failure) {
        console.error('Unhide project failed', failure);
        setUnhideFailed(true);
      }
    },
    [loaded, mutateAsync],
  );

  const busy = !loaded || save.isPending;
  return { hideProject, hideDisabled: busy, unhideProject, unhideDisabled: busy, unhideFailed };
}
