// Measurements taken inside the page for the review checks: words cut or broken across lines,
// where a text wraps, and how a focused control's ring stands against what is behind it.
// Each function passed to `evaluate` is self-contained, as Playwright sends its source.

import type { Page } from 'playwright-core';

/** Waits for two frames, so a layout change (a resize, a hover) has been drawn. */
export const settle = (page: Page) =>
  page.evaluate(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));

export type CutText = { text: string; why: string };

/**
 * The texts under `selector` that lose letters (cut by their box, or ellipsized) or whose
 * words are broken across lines; empty when every one reads whole.
 */
export function cutTexts(page: Page, selector: string): Promise<CutText[]> {
  return page.evaluate((sel) => {
    const out: { text: string; why: string }[] = [];
    for (const el of document.querySelectorAll<HTMLElement>(sel)) {
      if (el.offsetParent === null) continue;
      const text = el.textContent ?? '';
      if (el.scrollWidth > el.clientWidth + 1) out.push({ text, why: `cut: ${el.scrollWidth}px in ${el.clientWidth}px` });
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const value = node.nodeValue ?? '';
        for (const match of value.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, match.index);
          range.setEnd(node, match.index + match[0].length);
          const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          if (tops.size > 1) out.push({ text, why: `"${match[0]}" broken over ${tops.size} lines` });
        }
      }
    }
    return out;
  }, selector);
}

/**
 * Where the text of the element under `selector` wraps: for each line after the first, the
 * characters before and after the break. A break at white space reads as " |x".
 */
export function lineBreaks(page: Page, selector: string): Promise<string[]> {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel);
    if (el == null) throw new Error(`no ${sel}`);
    const chars: { ch: string; top: number }[] = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const value = node.nodeValue ?? '';
      for (let i = 0; i < value.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const rect = [...range.getClientRects()].find((r) => r.width > 0);
        chars.push({ ch: value[i]!, top: rect ? Math.round(rect.top) : Number.NaN });
      }
    }
    const breaks: string[] = [];
    let lastTop = Number.NaN;
    let before = '';
    for (const { ch, top } of chars) {
      if (Number.isNaN(top)) {
        before = ch;
        continue;
      }
      if (!Number.isNaN(lastTop) && top > lastTop + 2) breaks.push(`${before}|${ch}`);
      lastTop = top;
      before = ch;
    }
    return breaks;
  }, selector);
}

export type FocusRing = {
  what: string;
  style: string;
  width: number;
  contrast: number;
  clippedBy: string | null;
};

/**
 * The ring of the focused element: its outline style and width, its contrast against the
 * colour behind it (the element's own for a ring drawn inside it, else its ancestors'), and
 * the first ancestor whose overflow would cut it, if any.
 */
export function focusRing(page: Page): Promise<FocusRing | null> {
  return page.evaluate(async () => {
    const el = document.activeElement as HTMLElement | null;
    if (el == null || el === document.body) return null;
    // Controls ease into their focused look: read the ring once it has settled.
    await Promise.all(el.getAnimations().map((animation) => animation.finished.catch(() => undefined)));
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
    const rgba = (color: string): [number, number, number, number] => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = '#000';
      ctx.fillStyle = color;
      ctx.fillRect(0, 0, 1, 1);
      const d = ctx.getImageData(0, 0, 1, 1).data;
      return [d[0]!, d[1]!, d[2]!, d[3]! / 255];
    };
    const style = getComputedStyle(el);
    const width = parseFloat(style.outlineWidth) || 0;
    const offset = parseFloat(style.outlineOffset) || 0;
    // The colour behind the ring: layers from the nearest painted box outwards, composited.
    let r = 0;
    let g = 0;
    let b = 0;
    let covered = 0;
    for (let node: Element | null = offset < 0 ? el : el.parentElement; node && covered < 0.999; node = node.parentElement) {
      const [nr, ng, nb, na] = rgba(getComputedStyle(node).backgroundColor);
      if (na === 0) continue;
      const take = (1 - covered) * na;
      r += nr * take;
      g += ng * take;
      b += nb * take;
      covered += take;
    }
    const rest = 1 - covered; // the canvas behind the page: white in light, as the root paints
    const [pr, pg, pb] = rgba(getComputedStyle(document.documentElement).backgroundColor || '#fff');
    r += pr * rest;
    g += pg * rest;
    b += pb * rest;
    const [or, og, ob] = rgba(style.outlineColor);
    const lum = (cr: number, cg: number, cb: number) => {
      const lin = (c: number) => {
        const s = c / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * lin(cr) + 0.7152 * lin(cg) + 0.0722 * lin(cb);
    };
    const l1 = lum(or, og, ob);
    const l2 = lum(r, g, b);
    const contrast = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
    // The ring's outer box, and the first scrolling or clipping ancestor it does not fit in.
    const box = el.getBoundingClientRect();
    const grow = offset + width;
    const ring = { left: box.left - grow, top: box.top - grow, right: box.right + grow, bottom: box.bottom + grow };
    let clippedBy: string | null = null;
    for (let node = el.parentElement; node && node !== document.body && node !== document.documentElement; node = node.parentElement) {
      const s = getComputedStyle(node);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const rect = node.getBoundingClientRect();
      const inner = {
        left: rect.left + node.clientLeft,
        top: rect.top + node.clientTop,
        right: rect.left + node.clientLeft + node.clientWidth,
        bottom: rect.top + node.clientTop + node.clientHeight,
      };
      if (ring.left < inner.left - 0.5 || ring.top < inner.top - 0.5 || ring.right > inner.right + 0.5 || ring.bottom > inner.bottom + 0.5) {
        clippedBy = `${node.tagName.toLowerCase()}.${[...node.classList].join('.')}`;
        break;
      }
    }
    const label = el.getAttribute('aria-label') ?? el.textContent?.trim().slice(0, 40) ?? '';
    return { what: `${el.tagName.toLowerCase()} "${label}"`, style: style.outlineStyle, width, contrast, clippedBy };
  });
}
