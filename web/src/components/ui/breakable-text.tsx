import { Fragment } from 'react';

/** The pieces of a name or path, each ending after its run of separators ("/", "_", "-"). */
export function breakablePieces(text: string): string[] {
  return text.match(/[^/_-]*[/_-]+|[^/_-]+$/g) ?? [text];
}

/**
 * A text that may wrap after each separator and nowhere else unless one piece is wider than the
 * line: "parthspatel__glyph" breaks as "parthspatel__" / "glyph", never inside "glyph".
 */
export function BreakableText({ text }: { text: string }) {
  const pieces = breakablePieces(text);
  return (
    <>
      {pieces.map((piece, i) => (
        <Fragment key={i}>
          {piece}
          {i < pieces.length - 1 ? <wbr /> : null}
        </Fragment>
      ))}
    </>
  );
}
