// The STATE.md excerpt arrives rendered from markdown by the native side; this is what the
// panel says when the project has none.

export const NO_EXCERPT_TEXT = 'Current position is not available.';
