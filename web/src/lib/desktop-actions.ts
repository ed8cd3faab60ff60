// The three desktop actions the pages offer. Each rejects when the platform service fails;
// the caller decides what to show.

import { openUrl, revealItemInDir, writeClipboardText } from './api-client';

export async function copyText(text: string): Promise<void> {
  await writeClipboardText(text);
}

export async function revealInFinder(path: string): Promise<void> {
  await revealItemInDir(path);
}

/** The opener accepts only "vscode://file/…" URLs; each path piece is percent-encoded, the "/" kept. */
export function vsCodeUrl(path: string): string {
  const pieces = path.replace(/\\/g, '/').split('/').map(encodeURIComponent);
  return `vscode://file/${pieces.join('/')}`;
}

export async function openInVsCode(path: string): Promise<void> {
  await openUrl(vsCodeUrl(path));
}

/** Linux has no Finder: there the reveal action is named for what it does. */
export function isLinuxDesktop(userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent): boolean {
  return /linux/i.test(userAgent) && !/android/i.test(userAgent);
}

/** The label of the button that runs `revealInFinder`. */
export const revealLabel = (linux = isLinuxDesktop()) => (linux ? 'Open Folder' : 'Open in Finder');
