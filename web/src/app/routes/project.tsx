import { useParams } from 'react-router';
import { lazyPage } from './lazy-page';

export const projectPage = lazyPage(
  () => import('@/features/project/components/project-page'),
  (module) => module.ProjectPage,
);

export function ProjectRoute() {
  const { id } = useParams();
  return <projectPage.Page projectId={id} />;
}
