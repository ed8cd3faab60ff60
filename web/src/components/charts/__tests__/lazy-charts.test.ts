import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The chart library is fetched once, when the user heads for something that draws with it.
const imported = vi.fn();

async function watching() {
  const { loadChartsOnIntent } = await import('../lazy-charts');
  return loadChartsOnIntent();
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('loading the charts on intent', () => {
  let stop: () => void = () => undefined;
  beforeEach(() => {
    vi.resetModules();
    imported.mockReset();
    vi.doMock('../charts', () => {
      imported();
      return {};
    });
    document.body.innerHTML = `
      <nav><a href="/">Portfolio</a><a href="/sessions">Sessions</a><a href="/settings">Settings</a></nav>
      <a href="/project/p1"><span id="card">Project</span></a>
      <button role="tab">Overview</button><button role="tab" data-opens-charts=""><span id="charts-label">Charts</span></button>`;
  });
  afterEach(() => {
    stop();
    document.body.innerHTML = '';
  });

  it.each([
    ['a pointer over the session browser link', 'a[href="/sessions"]', 'pointerover'],
    ['the focus on the session browser link', 'a[href="/sessions"]', 'focusin'],
    ["a pointer over the text of a project's Charts tab", '#charts-label', 'pointerover'],
  ])('loads them at %s, once', async (_, selector, type) => {
    stop = await watching();
    const target = document.querySelector(selector)!;
    target.dispatchEvent(new Event(type, { bubbles: true }));
    target.dispatchEvent(new Event(type, { bubbles: true }));
    await vi.waitFor(() => expect(imported).toHaveBeenCalledTimes(1));
  });

  it('leaves them out while the user stays among what does not draw them', async () => {
    stop = await watching();
    for (const selector of ['a[href="/"]', 'a[href="/settings"]', '#card', 'button[role="tab"]:not([data-opens-charts])']) {
      document.querySelector(selector)!.dispatchEvent(new Event('pointerover', { bubbles: true }));
      document.querySelector(selector)!.dispatchEvent(new Event('focusin', { bubbles: true }));
    }
    await settle();
    expect(imported).not.toHaveBeenCalled();
  });
});
