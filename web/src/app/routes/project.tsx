import { useParams } from 'react-router';
import { ProjectPage } from '@/features/project/components/project-page';

export function ProjectRoute() {
  const { id } = useParams();
  return <ProjectPage projectId={id} />;
}
