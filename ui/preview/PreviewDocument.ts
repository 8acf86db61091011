import type { Sanitizer } from './sanitizer'

interface ShownBlock {
  html: string
  nodes: ChildNode[]
}

const blockMark = 'data-ovek-block'

/**
 * The rendered blocks shown in the preview's content element. Each showing sanitises and inserts
 * only the blocks whose HTML is new; the others keep their nodes, so an edit costs the blocks it
 * touched rather than the whole document.
 */
export class PreviewDocument {
  private shown: ShownBlock[] = []
  private sanitizedWith: string | null = null

  /**
   * @param sanitize makes the nodes of one or more blocks
   * @param content the element the blocks are shown in, owned by this object
   */
  constructor(
    private readonly content: HTMLElement,
    private readonly sanitize: Sanitizer,
  ) {}

  /**
   * Shows blocks (unsanitised HTML, in order). variant names what else the sanitiser's output
   * depends on (the language of its notices): when it changes, every block is made again. When
   * more than limit blocks would have to be made, only the beginning up to that many is shown and
   * the answer is false: the caller shows the blocks again once the web view has drawn them.
   */
  show(blocks: readonly string[], variant = '', limit = Infinity): boolean {
    const old = this.sanitizedWith === variant ? this.shown : []
    if (old !== this.shown) {
      this.content.replaceChildren()
      this.sanitizedWith = variant
    }
    let head = 0
    while (head < old.length && head < blocks.length && old[head]?.html === blocks[head]) head++
    let tail = 0
    while (tail < old.length - head && tail < blocks.length - head && old[old.length - 1 - tail]?.html === blocks[blocks.length - 1 - tail]) tail++

    // Blocks that only moved (an edit that renumbered code blocks in between) keep their nodes.
    const reusable = new Map<string, ShownBlock[]>()
    for (const block of old.slice(head, old.length - tail)) {
      const same = reusable.get(block.html)
      if (same) same.push(block)
      else reusable.set(block.html, [block])
    }
    const middle: ShownBlock[] = []
    let toMake = 0
    for (const html of blocks.slice(head, blocks.length - tail)) {
      const reused = reusable.get(html)?.shift()
      if (!reused && html !== '' && ++toMake > limit) {
        this.show(blocks.slice(0, head + middle.length), variant)
        return false
      }
      middle.push(reused ?? { html, nodes: [] })
    }
    for (const unused of reusable.values()) {
      for (const block of unused) for (const node of block.nodes) node.remove()
    }
    this.make(middle.filter((block) => block.nodes.length === 0 && block.html !== ''))

    // One insertion for all of them: inserting many siblings one by one costs far more in the web view.
    const batch = this.content.ownerDocument.createDocumentFragment()
    for (const block of middle) batch.append(...block.nodes)
    const before = old.slice(old.length - tail).find((block) => block.nodes.length > 0)?.nodes[0] ?? null
    this.content.insertBefore(batch, before)
    this.shown = [...old.slice(0, head), ...middle, ...old.slice(old.length - tail)]
    return true
  }

  /** Sanitises the blocks in one pass, each wrapped in a marked element to tell their nodes apart. */
  private make(blocks: ShownBlock[]): void {
    if (blocks.length === 0) {
      return
    }
    const wrapped = this.sanitize(blocks.map((block) => `<div ${blockMark}="">${block.html}</div>`).join(''))
    const wrappers = [...wrapped.childNodes]
    const intact = wrappers.length === blocks.length && wrappers.every((node) => node instanceof Element && node.hasAttribute(blockMark))
    blocks.forEach((block, index) => {
      // Markup that broke out of its wrapper cannot be told apart: that block is sanitised alone.
      block.nodes = intact ? [...(wrappers[index]?.childNodes ?? [])] : [...this.sanitize(block.html).childNodes]
    })
  }
}
