import { describe, expect, it, test } from 'vitest';
import { installFixtureBridge } from '@/testing/fixture-bridge';
import { copyText, editorNotFoundText, isEditorNotFound, openInVsCode, revealInFinder, vsCodeUrl } from '../desktop-actions';

describe('vsCodeUrl', () => {
  test.each([
    ['/Users/dev/my project', 'vscode://file//Users/dev/my%20project'],
    ['/work/#1 café', 'vscode://file//work/%231%20caf%C3%A9'],
    ['C:\\Users\\dev\\app', 'vscode://file/C%3A/Users/dev/app'],
    ["/a/(x)!~*'-_.", "vscode://file//a/(x)!~*'-_."],
    ['/a//b/', 'vscode://file//a//b/'],
  ])('%s', (path, url) => {
    expect(vsCodeUrl(path)).toBe(url);
  });
});

describe('desktop actions', () => {
  it('call the clipboard and opener services', async () => {
    installFixtureBridge({
      answers: {
        'plugin:clipboard|write_text': { ok: null },
        'plugin:opener|reveal_item_in_dir': { ok: null },
        'plugin:opener|open_url': { ok: null },
      },
    });
    await copyText('/kelpa-next');
    await revealInFinder('/home/dev/a');
    await openInVsCode('/home/dev/a b');
    expect(window.__KELPA_FIXTURE__!.calls).toEqual([
      { cmd: 'plugin:clipboard|write_text', args: { text: '/kelpa-next' } },
      { cmd: 'plugin:opener|reveal_item_in_dir', args: { paths: ['/home/dev/a'] } },
      { cmd: 'plugin:opener|open_url', args: { url: 'vscode://file//home/dev/a%20b' } },
    ]);
  });

  it('reject when the service fails', async () => {
    installFixtureBridge({ answers: { 'plugin:clipboard|write_text': { err: 'Command plugin:clipboard|write_text not allowed by ACL' } } });
    await expect(copyText('x')).rejects.toBe('Command plugin:clipboard|write_text not allowed by ACL');
  });
});

describe('a missing editor', () => {
  test.each<[unknown, boolean]>([
    [{ kind: 'io', message: 'editor not found: no program on this computer opens vscode:// links' }, true],
    ['editor not found: no program on this computer opens vscode:// links', true],
    [{ kind: 'io', message: 'Operation not supported' }, false],
    [null, false],
  ])('%j is recognised: %s', (failure, expected) => {
    expect(isEditorNotFound(failure)).toBe(expected);
  });

  it('says so and names the button that opens the folder instead', () => {
    expect(editorNotFoundText(true)).toBe(
      'VS Code\'s command was not found: no program on this computer opens vscode:// links. Use "Open Folder" to open the folder instead.',
    );
    expect(editorNotFoundText(false)).toContain('Use "Open in Finder"');
  });
});
