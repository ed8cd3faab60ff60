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

/**
 * The native opener's failure when no program on the machine opens "vscode://" links, or the one
 * registered for them names a command that is not installed. Its message starts with this text.
 */
export const EDITOR_NOT_FOUND = 'editor not found';

export function isEditorNotFound(failure: unknown): boolean {
  const message = typeof failure === 'object' && failure != null ? (failure as { message?: unknown }).message : failure;
  return typeof message === 'string' && message.startsWith(EDITOR_NOT_FOUND);
}

/** What the page says when VS Code cannot be started, and what opens the folder instead. */
export const editorNotFoundText = (linux = isLinuxDesktop()) =>
  `VS Code's command was not found: no program on this computer opens vscode:// links. Use "${revealLabel(linux)}" to open the folder instead.`;
