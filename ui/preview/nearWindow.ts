import type { ParsedBlock } from './blockParser'

/** The blocks from start up to (not including) end. */
export interface BlockRange {
  readonly start: number
  readonly end: number
}

/** The visible part, in the coordinates of the blocks (0 is where the first block starts). */
export interface View {
  top: number
  height: number
}

/** How far around the view blocks are rendered, in screens. */
export interface Reach {
  /** A new window holds this many screens above and below the view. */
  render: number
  /** The window stays while at least this many screens are rendered above and below the view. */
  keep: number
}

export const nearReach: Reach = { render: 3, keep: 1 }

/** Where each block starts, and at the end the total height: tops[i] is block i's top, tops[n] the end of the last. */
export function topsOf(heights: ArrayLike<number>): Float64Array {
  const tops = new Float64Array(heights.length + 1)
  for (let i = 0; i < heights.length; i++) tops[i + 1] = (tops[i] ?? 0) + (heights[i] ?? 0)
  return tops
}

/** The block that holds y, clamped to the first and the last block; -1 when there are none. */
export function blockAt(tops: ArrayLike<number>, y: number): number {
  const count = tops.length - 1
  if (count <= 0) return -1
  let low = 0
  let high = count - 1
  while (low < high) {
    const mid = (low + high + 1) >>> 1
    if ((tops[mid] ?? 0) <= y) low = mid
    else high = mid - 1
  }
  return low
}

/** The blocks that overlap the stretch from..to. */
function blocksOver(tops: ArrayLike<number>, from: number, to: number): BlockRange {
  const count = tops.length - 1
  if (count <= 0) return { start: 0, end: 0 }
  return { start: blockAt(tops, from), end: blockAt(tops, to) + 1 }
}

/** The blocks to render for view: those within reach screens above and below it. */
function windowFor(tops: ArrayLike<number>, view: View, screens: number): BlockRange {
  return blocksOver(tops, view.top - screens * view.height, view.top + view.height + screens * view.height)
}

/**
 * The window to render for view: current while it still holds the view with reach.keep screens to
 * spare on both sides (so that small scrolls do no work), otherwise a new one reach.render screens
 * around the view.
 */
export function nextWindow(tops: ArrayLike<number>, current: BlockRange | null, view: View, reach: Reach = nearReach): BlockRange {
  const count = tops.length - 1
  if (current && current.end <= count && (current.start < current.end || count === 0)) {
    const needed = windowFor(tops, view, reach.keep)
    if (current.start <= needed.start && needed.end <= current.end) return current
  }
  return windowFor(tops, view, reach.render)
}

/** Characters of running text on one line of the preview at its usual width. */
const charsPerLine = 90

/**
 * What the estimate of a block's height goes by: its kind (an h1 is not an h3) and its lines,
 * counting a long source line of running text as the lines it wraps into.
 */
export function blockShape(block: ParsedBlock): { kind: string; lines: number } {
  return { kind: block.kind, lines: Math.max(1, block.lines, Math.ceil(block.chars / charsPerLine)) }
}

/** Pixels per source line by default: the preview's text line (0.9375rem × 1.75) and some of the gap between blocks. */
const defaultLineHeight = 30

/** Heights of blocks not shown yet, from the heights per source line of the blocks of their kind shown so far. */
export class HeightEstimator {
  private readonly learnt = new Map<string, { height: number; lines: number }>()

  learn(kind: string, lines: number, height: number): void {
    const sums = this.learnt.get(kind) ?? { height: 0, lines: 0 }
    sums.height += height
    sums.lines += lines
    this.learnt.set(kind, sums)
  }

  estimate(kind: string, lines: number): number {
    const sums = this.learnt.get(kind)
    return sums && sums.lines > 0 ? (sums.height / sums.lines) * lines : defaultLineHeight * lines
  }
}
