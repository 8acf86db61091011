import { afterQuiet } from './afterQuiet'
import type { ParsedBlock } from './blockParser'
import type { PreviewTheme } from './CodeHighlighter'
import { fencesOf } from './codeBlocks'
import { type Heading, headingIdPrefix } from './headings'
import type { MarkdownDocument } from './markdownModel'
import type { MarkdownRenderer } from './MarkdownRenderer'
import { type BlockRange, blockAt, blockShape, HeightEstimator, nearReach, nextWindow, topsOf, type View } from './nearWindow'
import type { PreviewDocument } from './PreviewDocument'

/** What stays put while the blocks around the view change: the editor's scroll fraction, or a block in view. */
type Hold = { progress: number } | { block: ParsedBlock; offset: number }

interface ShownDocument extends MarkdownDocument {
  /** The document's number of each block's first fence (copy buttons number all fences in order). */
  codeBase: number[]
  index: Map<ParsedBlock, number>
}

/** The editor's scrolling that follows a jump (its cursor goes to the heading) must not pull the preview away. */
const followPausedAfterJumpMs = 750
/** How long after a jump the editor's first scroll is still taken for its scroll to the heading. */
const editorScrollAwaitedMs = 3000
/** Time a frame spends putting highlighted code in place; the rest waits for the next frame. */
const swapBudgetMs = 8
/** Used before the host is laid out. */
const fallbackViewHeight = 800

function shownDocument(document: MarkdownDocument): ShownDocument {
  const codeBase: number[] = []
  const index = new Map<ParsedBlock, number>()
  let fences = 0
  document.blocks.forEach((block, at) => {
    codeBase.push(fences)
    fences += block.fences
    index.set(block, at)
  })
  return { ...document, codeBase, index }
}

/** Whether document's run range holds the same blocks, numbered the same, as previous's run shown. */
function sameRun(previous: ShownDocument, shown: BlockRange, document: ShownDocument, range: BlockRange): boolean {
  if (range.end - range.start !== shown.end - shown.start) return false
  if (document.codeBase[range.start] !== previous.codeBase[shown.start]) return false
  for (let offset = 0; offset < range.end - range.start; offset++) {
    if (document.blocks[range.start + offset] !== previous.blocks[shown.start + offset]) return false
  }
  return true
}

/**
 * The preview's blocks near the view: only those a few screens above and below the visible part
 * are rendered; spacers stand for the others, as tall as those blocks were when last shown
 * (estimated before). The view stays still while blocks change height, it follows the editor's
 * scroll fraction, and it can be brought to a heading at once.
 */
export class NearView {
  private document: ShownDocument | null = null
  private theme: PreviewTheme = 'light'
  private variant = ''
  private range: BlockRange | null = null
  /** Measured heights (with the gap after each block), valid for one width of the content. */
  private heights = new WeakMap<ParsedBlock, number>()
  private width = -1
  private readonly estimator = new HeightEstimator()
  private tops = topsOf([])
  /** The editor's scroll fraction the view follows, until the reader scrolls the preview. */
  private following: number | null
  private followPausedUntil = -Infinity
  private editorScrollAwaitedUntil = -Infinity
  private pendingJump: string | null = null
  /** Some blocks can be shown better (highlighted, or the width changed): the next frame renders the run again. */
  private stale = false
  private frame: number | null = null
  /** Shown blocks whose code came highlighted: put in place a few per frame, without laying out the run again. */
  private readonly highlighted = new Set<ParsedBlock>()
  private swapFrame: number | null = null
  private quietWait: (() => void) | null = null
  private heightCheck: ReturnType<typeof setTimeout> | undefined
  private scrolledTo = -1
  /** The top of the view in the blocks' coordinates, as of the last pass. */
  private viewTop = 0

  constructor(
    private readonly host: HTMLElement,
    private readonly shown: PreviewDocument,
    private readonly renderer: MarkdownRenderer,
    following = 0,
  ) {
    this.following = following
  }

  /** The text of the document's fenced code block number index (in document order). */
  code(index: number): string | undefined {
    const document = this.document
    if (!document || index < 0) return undefined
    // The last block whose first fence is at or before index.
    let low = 0
    let high = document.blocks.length
    while (low < high) {
      const mid = (low + high) >>> 1
      if ((document.codeBase[mid] ?? 0) <= index) low = mid + 1
      else high = mid
    }
    const at = low - 1
    const block = document.blocks[at]
    return block ? fencesOf(block.tokens)[index - (document.codeBase[at] ?? 0)]?.content : undefined
  }

  /** The heading a "#slug" or "#user-content-slug" link points at. */
  headingOfLink(href: string): Heading | undefined {
    if (!href.startsWith('#')) return undefined
    let fragment: string
    try {
      fragment = decodeURIComponent(href.slice(1))
    } catch {
      return undefined
    }
    const headings = this.document?.headings ?? []
    const named = (slug: string) => headings.find((heading) => heading.slug === slug)
    return named(fragment) ?? (fragment.startsWith(headingIdPrefix) ? named(fragment.slice(headingIdPrefix.length)) : undefined)
  }

  /** Shows document (parsed from the latest text), holding the view where it was or following the editor. */
  show(document: MarkdownDocument, theme: PreviewTheme, variant: string): void {
    this.display(document, theme, variant)
    const jump = this.pendingJump
    this.pendingJump = null
    if (jump !== null) this.jumpNow(jump)
  }

  /**
   * Shows the beginning of a long document while the rest is parsed, when the view is at the top
   * (where a newly opened document starts); the whole document then finds those blocks in place.
   * A jump waits for the whole: its heading may lie beyond.
   */
  showBeginning(beginning: MarkdownDocument, theme: PreviewTheme, variant: string): void {
    if (this.following === 0) this.display(beginning, theme, variant)
  }

  private display(document: MarkdownDocument, theme: PreviewTheme, variant: string): void {
    const hold = this.hold()
    const previous = this.document
    const shownBefore = this.range
    const next = shownDocument(document)
    this.document = next
    const range = previous && shownBefore ? this.sameBlocks(previous, shownBefore) : null
    this.range = range
    // The whole of a long document joining its beginning leaves the run as it was: only the space below it changes.
    const runKept = previous !== null && shownBefore !== null && range !== null && theme === this.theme && variant === this.variant && sameRun(previous, shownBefore, next, range)
    this.theme = theme
    this.variant = variant
    this.layout(hold, !runKept)
  }

  /**
   * Asks for the code of the blocks about where document will be shown and waits up to waitMs for
   * it: an edited code block or a theme switch then shows highlighted code at once, not plain first.
   */
  async prepare(document: MarkdownDocument, theme: PreviewTheme, waitMs: number): Promise<void> {
    if (!this.range) return
    // An edit moves the blocks after it by a few places at most.
    const slack = 5
    const near = document.blocks.slice(Math.max(0, this.range.start - slack), this.range.end + slack)
    const asked = Promise.all(near.map((block) => this.renderer.prefetch(block, theme)))
    let timer: ReturnType<typeof setTimeout> | undefined
    await Promise.race([asked, new Promise((resolve) => (timer = setTimeout(resolve, waitMs)))])
    clearTimeout(timer)
  }

  /** Follows the editor to the same fraction of the preview's scrollable height. */
  follow(progress: number): void {
    if (Date.now() < this.followPausedUntil) return
    // The editor's own scroll to the heading can come late on a busy machine: it is not followed either.
    if (Date.now() < this.editorScrollAwaitedUntil) {
      this.editorScrollAwaitedUntil = -Infinity
      return
    }
    this.following = progress
    if (this.document) this.layout({ progress }, false)
    else this.scrollTo({ progress })
  }

  /**
   * Renders the blocks around the heading with slug and scrolls it to the top, so the next frame
   * shows it, and answers true; a heading not in the document yet is shown with the next document
   * shown, if that has it.
   */
  jumpTo(slug: string): boolean {
    const jumped = this.jumpNow(slug)
    this.pendingJump = jumped ? null : slug
    return jumped
  }

  private jumpNow(slug: string): boolean {
    const heading = this.document?.headings.find((candidate) => candidate.slug === slug)
    const block = heading && this.document?.blocks[heading.block]
    if (!block) return false
    this.following = null
    this.followPausedUntil = Date.now() + followPausedAfterJumpMs
    this.editorScrollAwaitedUntil = Date.now() + editorScrollAwaitedMs
    this.layout({ block, offset: 0 }, false)
    const id = headingIdPrefix + slug
    const element = [...(this.shown.elementOf(block)?.querySelectorAll('[id]') ?? [])].find((candidate) => candidate.id === id)
    if (element) {
      this.scrollBy(element.getBoundingClientRect().top - this.host.getBoundingClientRect().top)
    }
    return true
  }

  /** The reader or the page scrolled: the blocks around the new position come in the next frame. */
  scrolled(): void {
    if (Math.abs(this.host.scrollTop - this.scrolledTo) > 1) this.following = null
    this.schedule()
  }

  /** The blocks may have changed width or height: rendered and measured again in the next frame. */
  remeasure(): void {
    this.stale = true
    this.schedule()
  }

  dispose(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame)
    if (this.swapFrame !== null) cancelAnimationFrame(this.swapFrame)
    this.frame = null
    this.swapFrame = null
    this.quietWait?.()
    this.quietWait = null
    clearTimeout(this.heightCheck)
    this.highlighted.clear()
    this.document = null
  }

  private schedule(): void {
    this.frame ??= requestAnimationFrame(() => {
      this.frame = null
      if (this.document) this.layout(this.hold(), this.stale)
    })
  }

  /** Where the view is now: the fraction followed, else the block at its top and how far into it. */
  private hold(): Hold {
    const blocks = this.document?.blocks ?? []
    if (this.following !== null || blocks.length === 0) return { progress: this.following ?? 0 }
    const y = this.host.scrollTop - this.origin()
    const at = Math.max(0, blockAt(this.tops, y))
    return { block: blocks[at] as ParsedBlock, offset: y - (this.tops[at] ?? 0) }
  }

  /** The run of the previous document, as indexes in the current one, when both of its ends are still there. */
  private sameBlocks(previous: ShownDocument, range: BlockRange): BlockRange | null {
    const first = previous.blocks[range.start]
    const last = previous.blocks[range.end - 1]
    const start = first && this.document?.index.get(first)
    const end = last && this.document?.index.get(last)
    return start !== undefined && end !== undefined && start <= end ? { start, end: end + 1 } : null
  }

  /**
   * Brings the window of rendered blocks to the view held and scrolls there. Blocks shown for the
   * first time are measured, which moves everything below them: the window is checked again, and
   * the view put back, until it stays (in practice one more pass at most).
   */
  private layout(hold: Hold, render: boolean): void {
    const document = this.document
    if (!document) return
    this.tops = this.currentTops(document)
    let shownAgain = false
    for (let pass = 0; pass < 3; pass++) {
      const range = nextWindow(this.tops, this.range, this.view(hold))
      if (range === this.range && !render && !this.stale) break
      shownAgain = true
      // Blocks rendered again in place (highlighted, or another width) bring no new code to ask for.
      const ahead = range !== this.range || render
      this.range = range
      this.stale = false
      render = false
      this.showRun(document, range)
      if (ahead) this.prefetchAround(document, range)
    }
    // The blocks around the run may have changed (a document that grew): so may the space they take.
    if (!shownAgain && this.range) this.setSpacers(document, this.range)
    this.scrollTo(hold)
    this.viewTop = this.host.scrollTop - this.origin()
  }

  private showRun(document: ShownDocument, range: BlockRange): void {
    const run = document.blocks.slice(range.start, range.end).map((block, offset) => {
      const { html, highlighting } = this.renderer.blockHtml(block, this.theme, document.codeBase[range.start + offset] ?? 0)
      if (highlighting) this.awaitHighlighting(block, highlighting)
      return { key: block, html }
    })
    const total = this.tops[document.blocks.length] ?? 0
    this.shown.show(run, this.tops[range.start] ?? 0, total - (this.tops[range.end] ?? 0), this.variant)

    const width = this.host.clientWidth
    if (width !== this.width) {
      this.heights = new WeakMap()
      this.width = width
    }
    this.shown.measure().forEach((height, offset) => {
      const block = document.blocks[range.start + offset]
      if (!block) return
      if (!this.heights.has(block)) {
        const { kind, lines } = blockShape(block)
        this.estimator.learn(kind, lines, height)
      }
      this.heights.set(block, height)
    })
    this.tops = this.currentTops(document)
    this.setSpacers(document, range)
  }

  private setSpacers(document: ShownDocument, range: BlockRange): void {
    this.shown.setSpacers(this.tops[range.start] ?? 0, (this.tops[document.blocks.length] ?? 0) - (this.tops[range.end] ?? 0))
  }

  private awaitHighlighting(block: ParsedBlock, highlighting: Promise<boolean>): void {
    void highlighting.then((highlighted) => {
      if (!highlighted || !this.document?.index.has(block)) return
      this.highlighted.add(block)
      // Not urgent: a frame that also has other work in it would become a long one.
      this.quietWait ??= afterQuiet(() => {
        this.quietWait = null
        this.swapFrame ??= requestAnimationFrame(() => this.swapHighlighted())
      })
    })
  }

  /**
   * Puts the blocks whose code came highlighted in place of their plain rendering, each alone, once
   * the page is quiet: a whole pass over the run would lay out and paint all of it again.
   * Highlighting leaves a block as tall as it was, as a rule; that is checked once the page is laid
   * out. A block above the view goes through a whole pass, which keeps the view still if it did
   * change height.
   */
  private swapHighlighted(): void {
    this.swapFrame = null
    const document = this.document
    const range = this.range
    const placeOf = (block: ParsedBlock) => document?.index.get(block) ?? -1
    const due = [...this.highlighted].filter((block) => range && placeOf(block) >= range.start && placeOf(block) < range.end)
    this.highlighted.clear()
    if (!document || due.length === 0) return
    // Where the last pass left the view: reading it afresh would lay out whatever else changed in the page.
    if (due.some((block) => (this.tops[placeOf(block) + 1] ?? 0) <= this.viewTop)) {
      this.layout(this.hold(), true)
      return
    }
    const started = performance.now()
    for (const block of due) {
      if (performance.now() - started > swapBudgetMs) {
        this.highlighted.add(block)
        continue
      }
      const { html, highlighting } = this.renderer.blockHtml(block, this.theme, document.codeBase[placeOf(block)] ?? 0)
      if (highlighting) this.awaitHighlighting(block, highlighting)
      this.shown.replace(block, html)
    }
    if (this.highlighted.size > 0) this.swapFrame = requestAnimationFrame(() => this.swapHighlighted())
    clearTimeout(this.heightCheck)
    this.heightCheck = setTimeout(() => this.checkHeights())
  }

  /** Blocks put in place alone that came out of another height: the run is laid out again. */
  private checkHeights(): void {
    const document = this.document
    const range = this.range
    if (!document || !range) return
    const changed = this.shown.measure().some((height, offset) => {
      const known = this.heights.get(document.blocks[range.start + offset] as ParsedBlock)
      return known !== undefined && Math.abs(known - height) > 0.5
    })
    if (changed) this.remeasure()
  }

  /** Code in the blocks the next window may bring in is highlighted ahead, so that it does not show plain first. */
  private prefetchAround(document: ShownDocument, range: BlockRange): void {
    const margin = (nearReach.render - nearReach.keep) * this.viewHeight()
    const from = Math.max(0, blockAt(this.tops, (this.tops[range.start] ?? 0) - margin))
    const to = blockAt(this.tops, (this.tops[range.end] ?? 0) + margin) + 1
    for (let at = from; at < to; at++) {
      const block = document.blocks[at]
      if (block && (at < range.start || at >= range.end)) this.renderer.prefetch(block, this.theme)
    }
  }

  private currentTops(document: ShownDocument): Float64Array {
    const heights = new Float64Array(document.blocks.length)
    document.blocks.forEach((block, at) => {
      const measured = this.heights.get(block)
      if (measured !== undefined) heights[at] = measured
      else {
        const { kind, lines } = blockShape(block)
        heights[at] = this.estimator.estimate(kind, lines)
      }
    })
    return topsOf(heights)
  }

  /** How far the first block starts below the top of the scrolled content (the content's padding). */
  private origin(): number {
    return this.shown.runTop() - this.host.getBoundingClientRect().top + this.host.scrollTop
  }

  private viewHeight(): number {
    return this.host.clientHeight || fallbackViewHeight
  }

  /** The view the hold asks for, in the blocks' coordinates. */
  private view(hold: Hold): View {
    const height = this.viewHeight()
    const origin = this.origin()
    const total = this.tops[this.tops.length - 1] ?? 0
    if ('progress' in hold) {
      // The content's padding below the blocks is taken to be as deep as the one above them.
      return { top: hold.progress * Math.max(0, total + 2 * origin - height) - origin, height }
    }
    const at = this.document?.index.get(hold.block)
    const top = at === undefined ? this.host.scrollTop - origin : (this.tops[at] ?? 0) + hold.offset
    return { top, height }
  }

  private scrollTo(hold: Hold): void {
    const { host } = this
    if ('progress' in hold) {
      const range = host.scrollHeight - host.clientHeight
      if (range > 0) this.setScrollTop(hold.progress * range)
    } else if (this.document?.index.has(hold.block)) {
      this.setScrollTop(this.origin() + this.view(hold).top)
    }
  }

  private scrollBy(delta: number): void {
    this.setScrollTop(this.host.scrollTop + delta)
  }

  private setScrollTop(top: number): void {
    this.host.scrollTop = top
    this.scrolledTo = this.host.scrollTop
  }
}
