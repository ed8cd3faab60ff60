import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The entry script is loaded "async": it may run while the body is still being parsed, when
// neither the first view nor the root it starts into exists yet.
const start = vi.fn();
vi.mock('../start/start', () => ({ start }));

function parsing(readyState: DocumentReadyState) {
  return vi.spyOn(document, 'readyState', 'get').mockReturnValue(readyState);
}

describe('the entry script', () => {
  beforeEach(() => {
    vi.resetModules();
    start.mockReset();
    document.body.innerHTML = '';
  });
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('waits for the end of parsing before it looks for the first view and starts', async () => {
    const state = parsing('loading');
    await import('../../main');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(start).not.toHaveBeenCalled();

    // The rest of the body arrives, then parsing ends.
    document.body.innerHTML = '<div id="first-view" inert><div class="project-card">old</div></div><div id="root" hidden></div>';
    state.mockReturnValue('interactive');
    document.dispatchEvent(new Event('DOMContentLoaded'));
    await vi.waitFor(() => expect(start).toHaveBeenCalledTimes(1));
    // The first view was found: it stays until the live page takes it over.
    expect(document.getElementById('first-view')).not.toBeNull();
  });

  it('starts at once when the page has been parsed already, with or without a first view', async () => {
    parsing('interactive');
    document.body.innerHTML = '<div id="root"></div>';
    await import('../../main');
    await vi.waitFor(() => expect(start).toHaveBeenCalledTimes(1));
  });

  it('shows the live root in place of the first view when the app cannot start', async () => {
    parsing('complete');
    start.mockImplementation(() => {
      throw new Error('broken');
    });
    const failures: unknown[] = [];
    const onRejection = (reason: unknown) => failures.push(reason);
    process.on('unhandledRejection', onRejection);
    document.body.innerHTML = '<div id="first-view" inert><p>old</p></div><div id="root" hidden></div>';
    await import('../../main');
    await vi.waitFor(() => expect(document.getElementById('first-view')).toBeNull());
    expect(document.getElementById('root')?.hidden).toBe(false);
    await vi.waitFor(() => expect(failures).toHaveLength(1));
    process.off('unhandledRejection', onRejection);
  });
});
