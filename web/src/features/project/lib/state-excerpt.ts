// The STATE.md excerpt is shown line by line as plain text: only "#" headings are honoured,
// never any other Markdown and never markup from the file.

export type ExcerptLine =
  | { kind: 'heading'; level: 1 | 2 | 3 | 4 | 5 | 6; text: string }
  | { kind: 'break' }
  | { kind: 'paragraph'; text: string };

export const NO_EXCERPT_TEXT = 'Current position is not available.';

const HEADING = /^(#{1,6})\s+(\S.*)$/;

export function excerptLines(excerpt: string | null): ExcerptLine[] {
  const text = excerpt ?? NO_EXCERPT_TEXT;
  return text.split(/\r?\n/).map((line): ExcerptLine => {
    if (line.trim() === '') return { kind: 'break' };
    const heading = HEADING.exec(line);
    if (heading) return { kind: 'heading', level: heading[1]!.length as 1 | 2 | 3 | 4 | 5 | 6, text: heading[2]! };
    return { kind: 'paragraph', text: line };
  });
}
