import type { Token } from 'markdown-it'

/** A heading of a Markdown document. */
export interface Heading {
  /** 1 to 6. */
  level: number
  /** Its text as the reader sees it (markup removed). */
  text: string
  /** Unique in the document; the element's id is `headingIdPrefix` + slug. */
  slug: string
  /** 0-based source line the heading starts on. */
  line: number
  /** Index of the top-level block that holds it. */
  block: number
}

/** Keeps heading ids clear of the sanitiser's named-property protection and of page globals. */
export const headingIdPrefix = 'user-content-'

const removed = /[^\p{L}\p{M}\p{Nd}\-_ ]/gu

/** A heading text as an anchor name (before repeats are told apart). */
export function slugOf(text: string): string {
  return text.toLowerCase().replace(removed, '').replace(/ /g, '-') || 'section'
}

/** Hands out slugs in document order, numbering repeats ("a", "a-1", "a-2", …). */
export class Slugger {
  private readonly taken = new Set<string>()
  private readonly repeats = new Map<string, number>()

  next(text: string): string {
    const base = slugOf(text)
    let slug = base
    // A heading literally named like a numbered repeat ("a-1") must not collide with one.
    for (let n = this.repeats.get(base) ?? 0; this.taken.has(slug); ) {
      n += 1
      this.repeats.set(base, n)
      slug = `${base}-${n}`
    }
    this.taken.add(slug)
    return slug
  }
}

/** The reader's text of an inline token: what its children show, without markup. */
export function inlineText(inline: Token | undefined): string {
  let text = ''
  for (const child of inline?.children ?? []) {
    if (child.type === 'text' || child.type === 'code_inline') text += child.content
    else if (child.type === 'softbreak' || child.type === 'hardbreak') text += ' '
    else if (child.type === 'image') text += inlineText(child)
  }
  return text
}

/**
 * Collects the headings of top-level blocks (ATX and setext, also inside quotes and lists; never
 * inside code) with their slugs, in document order, as the blocks come in. Each heading's opening
 * token gets its element id.
 */
export class HeadingCollector {
  readonly headings: Heading[] = []
  private readonly slugger = new Slugger()
  private blocks = 0

  /** Adds the blocks that follow those added so far. */
  add(blocks: readonly { tokens: Token[]; startLine: number }[]): void {
    for (const block of blocks) {
      const index = this.blocks++
      const first = block.tokens[0]?.map?.[0] ?? 0
      block.tokens.forEach((token, at) => {
        if (token.type !== 'heading_open') return
        const text = inlineText(block.tokens[at + 1])
        const slug = this.slugger.next(text)
        token.attrSet('id', headingIdPrefix + slug)
        this.headings.push({ level: Number(token.tag.slice(1)), text, slug, line: block.startLine + (token.map?.[0] ?? first) - first, block: index })
      })
    }
  }
}

/** A heading with the headings under it. */
export interface OutlineNode {
  heading: Heading
  children: OutlineNode[]
}

/** Nests headings by level: each heading holds the following deeper ones until one as high or higher. */
export function outlineTree(headings: readonly Heading[]): OutlineNode[] {
  const roots: OutlineNode[] = []
  const open: OutlineNode[] = []
  for (const heading of headings) {
    const node: OutlineNode = { heading, children: [] }
    while (open.length > 0 && (open.at(-1)?.heading.level ?? 0) >= heading.level) open.pop()
    const parent = open.at(-1)
    if (parent) parent.children.push(node)
    else roots.push(node)
    open.push(node)
  }
  return roots
}

/** The heading the given 0-based line falls under: the last one starting at or before it. */
export function headingAt(headings: readonly Heading[], line: number): Heading | undefined {
  let low = 0
  let high = headings.length
  while (low < high) {
    const mid = (low + high) >>> 1
    if ((headings[mid]?.line ?? 0) <= line) low = mid + 1
    else high = mid
  }
  return headings[low - 1]
}
