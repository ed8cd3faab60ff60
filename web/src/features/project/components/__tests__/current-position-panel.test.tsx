import { render, screen } from '@testing-library/react';
import { describe, expect, it, test } from 'vitest';
import { CurrentPositionPanel } from '../current-position-panel';

function renderExcerpt(excerpt: string | null) {
  render(<CurrentPositionPanel statePath="/p/.planning/STATE.md" stateExcerpt={excerpt} />);
  const panel = screen.getByRole('region', { name: 'Current Position' });
  // Everything between the label and the overflow bar is the excerpt.
  return [...panel.children].slice(1, -1).map((el) => [el.tagName.toLowerCase(), el.textContent]);
}

describe('CurrentPositionPanel', () => {
  test.each([
    ['## Phase 3', [['h2', 'Phase 3']]],
    ['###### deep', [['h6', 'deep']]],
    ['#\tTabbed title  ', [['h1', 'Tabbed title  ']]],
    ['####### seven', [['p', '####### seven']]],
    ['  ## indented', [['p', '  ## indented']]],
    ['#nospace', [['p', '#nospace']]],
    ['##   ', [['p', '##   ']]],
    ['- [x] **done** [link](http://x)', [['p', '- [x] **done** [link](http://x)']]],
    ['', [['br', '']]],
  ])('renders %j', (excerpt, expected) => {
    expect(renderExcerpt(excerpt)).toEqual(expected);
  });

  it('splits at every line break and drops a carriage return before one', () => {
    expect(renderExcerpt('# Current Position\r\nPhase: 2 of 5\r\n\r\nStatus: executing')).toEqual([
      ['h1', 'Current Position'],
      ['p', 'Phase: 2 of 5'],
      ['br', ''],
      ['p', 'Status: executing'],
    ]);
  });

  it('shows markup from the file as text', () => {
    const rows = renderExcerpt('<img src=x onerror="alert(1)"> <b>bold</b>');
    expect(rows).toEqual([['p', '<img src=x onerror="alert(1)"> <b>bold</b>']]);
    expect(document.querySelector('img, b')).toBeNull();
  });

  it('says so when there is no excerpt', () => {
    expect(renderExcerpt(null)).toEqual([['p', 'Current position is not available.']]);
  });
});
