import { useQuery } from '@tanstack/react-query';
import { Check, Clipboard, ExternalLink, FolderOpen } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { BreakableText } from '@/components/ui/breakable-text';
import { Button } from '@/components/ui/button';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { paths } from '@/config/paths';
import {
  copyText,
  editorNotFoundText,
  isEditorNotFound,
  isLinuxDesktop,
  openInVsCode,
  revealInFinder,
  revealLabel,
} from '@/lib/desktop-actions';
import { isProjectNotFound, projectMilestonesQuery, projectPhasePanelQuery, projectQuery } from '@/lib/queries';
import type { ProjectDetailDto } from '@/lib/types';
import { shownPercent } from '../lib/milestones';
import { ParseIssuesAlert } from './parse-issues-alert';
import { ProjectChartsTab } from './project-charts-tab';
import { ProjectOverviewTab } from './project-overview-tab';
import { ProjectSessionsTab } from './project-sessions-tab';
import { currentPhaseText, shownName } from '@/lib/format';

type ProjectTab = 'overview' | 'sessions' | 'charts';

export const ACTION_FAILED_TEXT = 'Action failed. Check the configured project path and try again.';
/** On Linux a failed reveal means no file manager answered; the message says so. */
export const revealFailedText = (path: string) => `No file manager could open ${path}.`;

export const NOT_IN_CACHE_TITLE = 'This project is no longer in the cache';
export const NOT_IN_CACHE_TEXT =
  'Its planning folder may have moved or been removed since the last scan. Scan Projects on the portfolio finds it again if it still exists.';

function BackToPortfolio() {
  return (
    <div className="empty-state-actions project-state-actions">
      <Button asChild>
        <Link to={paths.portfolio.href()}>Back to Portfolio</Link>
      </Button>
    </div>
  );
}

function NotFound() {
  return (
    <section className="settings-panel project-state-panel">
      <h2>Project not found</h2>
      <BackToPortfolio />
    </section>
  );
}

/** An id the cache does not hold: answered at once, for there is nothing to wait for. */
function NotInCache() {
  return (
    <section className="settings-panel project-state-panel" role="alert">
      <h2>{NOT_IN_CACHE_TITLE}</h2>
      <p className="muted-copy">{NOT_IN_CACHE_TEXT}</p>
      <BackToPortfolio />
    </section>
  );
}

export function ProjectPage({ projectId }: { projectId: string | undefined }) {
  const id = projectId ?? '';
  const enabled = id !== '';
  const detail = useQuery({ ...projectQuery(id), enabled });
  const milestones = useQuery({ ...projectMilestonesQuery(id), enabled });
  const phasePanel = useQuery({ ...projectPhasePanelQuery(id), enabled });
  const [tab, setTab] = useState<ProjectTab>('overview');
  const [actionMessage, setActionMessage] = useState<string | null>(null);

  if (!enabled) return <NotFound />;
  if (detail.isError && isProjectNotFound(detail.error)) return <NotInCache />;
  if (detail.isError) {
    return (
      <section className="settings-panel project-state-panel" role="alert">
        <h2>Project failed to load</h2>
        <p className="muted-copy">Check the project cache and try again.</p>
        <BackToPortfolio />
      </section>
    );
  }
  const project: ProjectDetailDto | null | undefined = detail.data;
  if (!detail.isPending && project == null) return <NotFound />;

  const linux = isLinuxDesktop();
  /** True when the action went through; a failure is shown as the page's action message. */
  const runProjectAction = async (action: () => Promise<void>, failedText = ACTION_FAILED_TEXT): Promise<boolean> => {
    setActionMessage(null);
    try {
      await action();
      return true;
    } catch (failure) {
      setActionMessage(isEditorNotFound(failure) ? editorNotFoundText(linux) : failedText);
      return false;
    }
  };
  // The overview's "Open PLAN.md" and "Open STATE.md" report a missing editor the same way.
  const openInEditor = (path: string) => {
    void runProjectAction(() => openInVsCode(path));
  };

  // While another project loads, the tabs stay mounted (hidden), so the chosen tab, the table's
  // sort and page, the chart range and the opened timeline rows outlive the load.
  const tabs = (
    <Tabs value={tab} onValueChange={(value) => setTab(value as ProjectTab)} aria-label="Project detail sections">
      <TabsList aria-label="Project detail sections">
        <TabsTrigger value="overview">Overview</TabsTrigger>
        <TabsTrigger value="sessions">Sessions</TabsTrigger>
        <TabsTrigger value="charts" data-opens-charts="">
          Charts
        </TabsTrigger>
      </TabsList>
      <TabsContent value="overview" className="tab-panel">
        <ProjectOverviewTab
          milestones={milestones.data ?? []}
          phasePanel={phasePanel.data}
          loading={milestones.isPending || phasePanel.isPending}
          error={milestones.isError || phasePanel.isError}
          parseIssues={project?.parseIssues ?? []}
          onOpen={openInEditor}
        />
      </TabsContent>
      <TabsContent value="sessions" className="tab-panel">
        <ProjectSessionsTab projectId={id} />
      </TabsContent>
      <TabsContent value="charts" className="tab-panel">
        <ProjectChartsTab projectId={id} />
      </TabsContent>
    </Tabs>
  );

  // One tree in both states, so React keeps the tabs (and everything under them) mounted.
  return (
    <>
      {project == null ? (
        <section className="settings-panel">
          <p>Loading project</p>
        </section>
      ) : null}
      <div className="page-stack" hidden={project == null}>
        {project != null ? (
          <Button asChild variant="outline" className="back-link w-fit justify-self-start">
            <Link to={paths.portfolio.href()}>Portfolio</Link>
          </Button>
        ) : null}
        <section className="detail-panel" aria-label={project != null ? shownName(project.name) : undefined}>
          {project != null ? (
            <>
              <header className="detail-header">
                <div>
                  <h1 title={shownName(project.name)}>
                    <BreakableText text={shownName(project.name)} />
                  </h1>
                  <p title={project.rootPath}>
                    <BreakableText text={project.rootPath} />
                  </p>
                </div>
                <div className="detail-actions">
                  <Button
                    variant="outline"
                    onClick={() =>
                      runProjectAction(
                        () => revealInFinder(project.rootPath),
                        linux ? revealFailedText(project.rootPath) : ACTION_FAILED_TEXT,
                      )
                    }
                  >
                    <FolderOpen size={16} strokeWidth={2} aria-hidden="true" />
                    {revealLabel(linux)}
                  </Button>
                  <Button variant="outline" onClick={() => runProjectAction(() => openInVsCode(project.rootPath))}>
                    <ExternalLink size={16} strokeWidth={2} aria-hidden="true" />
                    Open in VS Code
                  </Button>
                  <CopyNextCommandButton
                    command={project.nextCommand}
                    onCopy={(command) => runProjectAction(() => copyText(command))}
                  />
                </div>
              </header>
              {actionMessage ? (
                <div className="parse-error-alert" role="alert">
                  <p>{actionMessage}</p>
                </div>
              ) : null}
              <ParseIssuesAlert issues={project.parseIssues ?? []} planningPath={project.planningPath} />
              <ProjectSummary project={project} />
            </>
          ) : null}
          {tabs}
        </section>
      </div>
    </>
  );
}

const COPIED_FOR_MS = 1600;

/**
 * Says "Copied" with a check for a moment once the command is on the clipboard; a failure is
 * the page's action message. Its width is that of its longest label, so the change moves nothing.
 */
function CopyNextCommandButton({ command, onCopy }: { command: string; onCopy: (command: string) => Promise<boolean> }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), COPIED_FOR_MS);
    return () => window.clearTimeout(timer);
  }, [copied]);
  return (
    <Button variant="outline" title={command} onClick={async () => setCopied(await onCopy(command))}>
      {copied ? <Check size={16} strokeWidth={2} aria-hidden="true" /> : <Clipboard size={16} strokeWidth={2} aria-hidden="true" />}
      <span className="copy-command-label" data-widest="Copy next command" aria-live="polite">
        {copied ? 'Copied' : 'Copy next command'}
      </span>
    </Button>
  );
}

function ProjectSummary({ project }: { project: ProjectDetailDto }) {
  const percent = shownPercent(project.milestoneProgressPct);
  const phase = currentPhaseText(project);
  return (
    <div className="detail-summary">
      <div>
        <p className="label-text">Current milestone</p>
        <h2>{project.currentMilestoneName ?? 'Milestone not available'}</h2>
      </div>
      <div>
        <p className="label-text">Current phase</p>
        <h2>{phase}</h2>
        <p className="detail-next-command">
          Next command <code>{project.nextCommand}</code>
        </p>
      </div>
      <div>
        <p className="label-text">Progress</p>
        <div className="milestone-progress-row">
          <div className="scan-progress-track" aria-hidden="true">
            <div className="scan-progress-fill" style={{ width: `${percent}%` }} />
          </div>
          <span>{percent}%</span>
        </div>
      </div>
    </div>
  );
}
