import type { Sanitizer } from './sanitizer'

/** A block to show: its HTML, not yet sanitised, and what it was rendered from (one object per block). */
export interface BlockToShow {
  key: object
  html: string
}

interface ShownBlock extends BlockToShow {
  element: HTMLElement
}

const blockMark = 'data-ovek-block'

/** Told of each block element as it is shown and as it goes (the images it loads live as long). */
export interface BlockLifetimes {
  attach(block: Element): void
  detach(block: Element): void
}

const noLifetimes: BlockLifetimes = { attach: () => {}, detach: () => {} }

function spacer(document: Document): HTMLElement {
  const element = document.createElement('div')
  element.className = 'ovek-spacer'
  element.setAttribute('aria-hidden', 'true')
  return element
}

/**
 * A run of rendered blocks in the preview's content element, between a spacer that stands for the
 * blocks above it and one for those below. Each block is a wrapper element of its own (a plain
 * block, so margins still collapse through it as between the blocks themselves). Each showing
 * sanitises and inserts only the blocks whose HTML is new; the others keep their nodes, so an edit
 * or a scroll costs the blocks it brought rather than the whole run.
 */
export class PreviewDocument {
  private shown: ShownBlock[] = []
  private sanitizedWith: string | null = null
  private readonly above: HTMLElement
  private readonly below: HTMLElement

  /**
   * @param content the element the blocks are shown in, owned by this object
   * @param sanitize makes the nodes of one or more blocks
   * @param lifetimes told of each block as it is shown and as it goes
   */
  constructor(
    private readonly content: HTMLElement,
    private readonly sanitize: Sanitizer,
    private readonly lifetimes: BlockLifetimes = noLifetimes,
  ) {
    this.above = spacer(content.ownerDocument)
    this.below = spacer(content.ownerDocument)
    content.replaceChildren(this.above, this.below)
  }

  /**
   * Shows run (in order) between spacers of the heights given in pixels, and answers how many
   * blocks it made. variant names what else the sanitiser's output depends on (the language of its
   * notices): when it changes, every block is made again.
   */
  show(run: readonly BlockToShow[], above: number, below: number, variant = ''): number {
    // Blocks that go are let go once their successors are in, so what they share stays loaded.
    const gone: HTMLElement[] = []
    if (this.sanitizedWith !== variant) {
      for (const block of this.shown) {
        block.element.remove()
        gone.push(block.element)
      }
      this.shown = []
      this.sanitizedWith = variant
    }
    const reusable = new Map(this.shown.map((block) => [block.key, block]))
    const next: (ShownBlock | BlockToShow)[] = run.map((block) => {
      const kept = reusable.get(block.key)
      if (kept?.html !== block.html) return block
      reusable.delete(block.key)
      return kept
    })
    for (const unused of reusable.values()) {
      unused.element.remove()
      gone.push(unused.element)
    }
    const fresh = next.filter((block) => !('element' in block))
    const made = this.make(fresh)

    // Kept blocks stay where they are; new ones go in together, as inserting many siblings one by
    // one costs far more in the web view.
    let cursor = this.above.nextSibling
    const shown: ShownBlock[] = []
    let batch: DocumentFragment | null = null
    for (const block of next) {
      const element = 'element' in block ? block.element : made.get(block)
      if (!element) continue
      shown.push({ key: block.key, html: block.html, element })
      if ('element' in block) {
        if (batch) this.content.insertBefore(batch, cursor)
        batch = null
        if (element === cursor) cursor = element.nextSibling
        else this.content.insertBefore(element, cursor)
      } else {
        batch ??= this.content.ownerDocument.createDocumentFragment()
        batch.append(element)
      }
    }
    if (batch) this.content.insertBefore(batch, cursor)
    this.shown = shown
    this.setSpacers(above, below)
    for (const element of made.values()) this.lifetimes.attach(element)
    for (const element of gone) this.lifetimes.detach(element)
    return fresh.length
  }

  /** Shows html in place of the shown block key's, when that is another; answers whether it did. */
  replace(key: object, html: string): boolean {
    const shown = this.shown.find((block) => block.key === key)
    if (!shown || shown.html === html) return false
    const element = this.make([{ key, html }]).values().next().value
    if (!element) return false
    shown.element.replaceWith(element)
    this.lifetimes.attach(element)
    this.lifetimes.detach(shown.element)
    shown.element = element
    shown.html = html
    return true
  }

  setSpacers(above: number, below: number): void {
    this.above.style.height = `${above}px`
    this.below.style.height = `${below}px`
  }

  /** Where the blocks start on the screen (the top of the first one, shown or not). */
  runTop(): number {
    return this.above.getBoundingClientRect().top
  }

  /** Each shown block's height with the gap after it (from its top to the next one's), in order. */
  measure(): number[] {
    const tops = [...this.shown.map((block) => block.element), this.below].map((element) => element.getBoundingClientRect().top)
    return this.shown.map((_, index) => (tops[index + 1] ?? 0) - (tops[index] ?? 0))
  }

  /** The shown element of a block. */
  elementOf(key: object): HTMLElement | undefined {
    return this.shown.find((block) => block.key === key)?.element
  }

  /** Sanitises the blocks in one pass, each in its wrapper, which also tells their nodes apart. */
  private make(blocks: readonly BlockToShow[]): Map<BlockToShow, HTMLElement> {
    const made = new Map<BlockToShow, HTMLElement>()
    if (blocks.length === 0) {
      return made
    }
    const wrap = (html: string) => `<div ${blockMark}="">${html}</div>`
    const wrappers = [...this.sanitize(blocks.map((block) => wrap(block.html)).join('')).childNodes]
    const intact = wrappers.length === blocks.length && wrappers.every((node) => node instanceof HTMLElement && node.hasAttribute(blockMark))
    blocks.forEach((block, index) => {
      // Markup that broke out of its wrapper cannot be told apart: that block is sanitised alone.
      const own = intact ? wrappers[index] : this.alone(block.html)
      if (own instanceof HTMLElement) made.set(block, own)
    })
    return made
  }

  private alone(html: string): HTMLElement {
    const element = this.content.ownerDocument.createElement('div')
    element.setAttribute(blockMark, '')
    element.append(this.sanitize(html))
    return element
  }
}
