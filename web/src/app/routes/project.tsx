import { useParams } from 'react-router';
import { lazyPage } from './lazy-page';

export const projectPage = lazyPage(
  () => import('@/features/project/components/project-page'),
  (module) => module.ProjectPage,
);

export function ProjectRoute() {
  const { id } = useParams();
  // A page of its own per project: the timeline rows the user opened on one project must not
  // carry over when the tray or history moves to another.
  return <projectPage.Page key={id} projectId={id} />;
}
