import { render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { projectCard } from '@/testing/data';
import { FIRST_DRAWING_CARDS, ProjectCardList, WINDOWED_FROM } from '../project-card-list';

// The page's first list is drawn in two steps; this file's first render is the page's first.
describe('ProjectCardList', () => {
  it('draws the first cards at once on the first drawing of cards, and every card once that is on screen', async () => {
    const count = WINDOWED_FROM - 1;
    const projects = Array.from({ length: count }, (_, i) => projectCard({ id: `p-${i}`, name: `project ${i}` }));
    const list = (loading: boolean) => (
      <MemoryRouter>
        <ProjectCardList
          loading={loading}
          projects={loading ? [] : projects}
          scanRoots={[]}
          missingRoots={new Set()}
          scanning={false}
          onScan={vi.fn()}
          onHide={vi.fn(async () => {})}
          hideDisabled={false}
        />
      </MemoryRouter>
    );
    // The loading cards come first and stay for a few frames: the limit is kept for the cards.
    const { rerender } = render(list(true));
    expect(screen.getAllByRole('group', { name: 'Loading project' })).toHaveLength(2);
    await new Promise((shown) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(shown))));
    rerender(list(false));
    const names = () => screen.getAllByRole('article').map((card) => card.querySelector('h2')?.textContent);
    expect(names()).toEqual(projects.slice(0, FIRST_DRAWING_CARDS).map((p) => p.name));
    await screen.findByRole('link', { name: `project ${count - 1}` });
    expect(names()).toEqual(projects.map((p) => p.name));
  });
});
