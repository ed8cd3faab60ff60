import type { ParseIssueDto } from '@/lib/types';

const KIND_LABELS: Record<string, string> = {
  io: 'Could not be read',
  invalidUtf8: 'Not UTF-8 text',
  frontmatter: 'Front matter',
  json: 'Invalid JSON',
};

/** What went wrong, in words: the stored kind of a parse issue. */
export const parseIssueKindLabel = (kind: string) => KIND_LABELS[kind] ?? 'Could not be parsed';

export const PARSE_ISSUES_TITLE = 'Some planning files could not be parsed';
export const READ_ISSUES_TITLE = 'Some planning files could not be read';
export const MIXED_ISSUES_TITLE = 'Some planning files could not be read or parsed';

/** A file that could not be read was never parsed: the title says which happened. */
function issuesTitle(issues: ParseIssueDto[]): string {
  const unread = issues.filter((issue) => issue.kind === 'io').length;
  if (unread === 0) return PARSE_ISSUES_TITLE;
  return unread === issues.length ? READ_ISSUES_TITLE : MIXED_ISSUES_TITLE;
}
export const PARSE_ISSUES_TEXT = 'What this page reads from them shows as "not available" until they are fixed and rescanned.';

/** A file's name inside the planning folder, else the whole path. */
function shortPath(path: string, planningPath: string): string {
  const prefix = planningPath.endsWith('/') ? planningPath : `${planningPath}/`;
  return path.startsWith(prefix) ? path.slice(prefix.length) : path;
}

/** The stored parse issues of the last scan: which file, what kind of problem, and its message. */
export function ParseIssuesAlert({ issues, planningPath }: { issues: ParseIssueDto[]; planningPath: string }) {
  if (issues.length === 0) return null;
  return (
    <div className="parse-error-alert parse-issues" role="alert">
      <p>
        <strong>{issuesTitle(issues)}</strong>
      </p>
      <p>{PARSE_ISSUES_TEXT}</p>
      <ul>
        {issues.map((issue, i) => (
          <li key={i}>
            <code title={issue.filePath}>{shortPath(issue.filePath, planningPath)}</code>
            <span className="parse-issue-kind">{parseIssueKindLabel(issue.kind)}</span>
            <span>{issue.message}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
