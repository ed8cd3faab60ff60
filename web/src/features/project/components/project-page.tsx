export function ProjectPage({ projectId }: { projectId: string | undefined }) {
  return (
    <div className="page-stack">
      <header className="detail-header">
        <div>
          <h1>Project</h1>
          {projectId ? <p>{projectId}</p> : null}
        </div>
      </header>
    </div>
  );
}
