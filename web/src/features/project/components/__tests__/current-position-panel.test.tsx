import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { CurrentPositionPanel, type CurrentPositionPanelProps } from '../current-position-panel';

function renderPanel(props: Partial<CurrentPositionPanelProps>) {
  const onOpen = vi.fn();
  render(
    <CurrentPositionPanel statePath="/p/.planning/STATE.md" stateExcerptHtml={null} stateFileExists onOpen={onOpen} {...props} />,
  );
  return { panel: screen.getByRole('region', { name: 'Current Position' }), onOpen };
}

describe('CurrentPositionPanel', () => {
  it('shows the rendered excerpt and opens STATE.md', () => {
    const { panel, onOpen } = renderPanel({
      stateExcerptHtml: '<h2>Current Position</h2>\n<p><strong>Phase:</strong> 3 of 5 &lt;b&gt;</p>',
    });
    expect(panel.querySelector('h2')?.textContent).toBe('Current Position');
    expect(panel.querySelector('strong')?.textContent).toBe('Phase:');
    expect(panel.querySelector('b')).toBeNull();
    expect(panel.textContent).toContain('3 of 5 <b>');
    fireEvent.click(screen.getByRole('button', { name: 'Open STATE.md' }));
    expect(onOpen).toHaveBeenCalledWith('/p/.planning/STATE.md');
  });

  it('says so when there is no excerpt, and offers no file that is not there', () => {
    renderPanel({ stateExcerptHtml: null });
    expect(screen.getByText('Current position is not available.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Open STATE.md' })).toBeInTheDocument();
    cleanup();
    renderPanel({ stateExcerptHtml: '<p>old</p>', stateFileExists: false });
    expect(screen.getByText('The planning folder holds no STATE.md.')).toBeInTheDocument();
    expect(screen.queryByText('old')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Open STATE.md' })).toBeNull();
  });
});
