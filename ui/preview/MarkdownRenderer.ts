import type { MarkdownIt, Token } from 'markdown-it'
import { type ParsedBlock, withInline } from './blockParser'
import type { PreviewTheme } from './CodeHighlighter'
import { drawnFences, fenceInfoWord, fencesOf, type PreviewEnv } from './codeBlocks'
import { type Diagrams, sharedDiagrams } from './diagrams'
import { type HighlightClient, sharedHighlights } from './HighlightClient'
import { holdsMath } from './math'
import { loadMath, mathLoaded } from './mathRenderer'
import { markdownModel } from './markdownModel'

export type Translate = (key: string, params?: Record<string, unknown>) => string

/** Where highlighted code comes from (see HighlightClient). */
export type Highlights = Pick<HighlightClient, 'lookup' | 'request'>

/** Where drawn diagrams come from (see Diagrams). */
export type DiagramSource = Pick<Diagrams, 'lookup' | 'request'>

/** The math renderer: whether it is loaded, and its loading. */
export interface MathLoader {
  loaded(): boolean
  load(): Promise<boolean>
}

export interface BlockHtml {
  /** Not yet sanitised (`PreviewDocument` does that). */
  html: string
  /**
   * Set when some of the block's code shows plain because its highlighting is on its way (or its
   * formulas and diagrams as source while they are drawn): true once the block renders highlighted,
   * false when nothing more could be highlighted.
   */
  highlighting: Promise<boolean> | null
}

/** A block's HTML and what it was made with; only fences depend on the theme, the language and their position. */
interface RenderedBlock {
  html: string
  theme: PreviewTheme
  codeBase: number
  copyText: string
  /** The heading ids it carries: a heading elsewhere can renumber a repeated slug in an unchanged block. */
  anchors: string
  /** Some code waited for its highlighting: the block is rendered again next time. */
  plain: boolean
}

function anchorsOf(tokens: readonly Token[]): string {
  let anchors = ''
  for (const token of tokens) if (token.type === 'heading_open') anchors += `${token.attrGet('id') ?? ''} `
  return anchors
}

/**
 * Markdown blocks to HTML, one block at a time as the preview needs them: a block is rendered again
 * only when it, its heading ids, the theme, the language or its fences' numbering changed, or when
 * its code's highlighting came.
 */
export class MarkdownRenderer {
  private readonly rendered = new WeakMap<ParsedBlock, RenderedBlock>()

  /**
   * @param md the parser the blocks come from (its rules render them)
   */
  constructor(
    private readonly translate: Translate,
    private readonly highlights: Highlights = sharedHighlights,
    readonly md: MarkdownIt = markdownModel().md,
    private readonly diagrams: DiagramSource = sharedDiagrams,
    private readonly math: MathLoader = { loaded: mathLoaded, load: loadMath },
  ) {}

  /**
   * The HTML of block, whose first fenced code is the document's fence number codeBase (the copy
   * buttons number all fences in order). Code already highlighted is shown so at once; other code
   * shows plain until `highlighting` says the block can be rendered again.
   */
  blockHtml(block: ParsedBlock, theme: PreviewTheme, codeBase: number): BlockHtml {
    const copyText = this.translate('preview.copy')
    const anchors = anchorsOf(block.tokens)
    const fences = fencesOf(block.tokens)
    const known = this.rendered.get(block)
    if (
      known &&
      !known.plain &&
      known.anchors === anchors &&
      (fences.length === 0 || (known.theme === theme && known.codeBase === codeBase && known.copyText === copyText))
    ) {
      return { html: known.html, highlighting: null }
    }
    const env: PreviewEnv = { fencesRendered: 0, codeBase, copyText, highlighted: new Map(), diagrams: new Map() }
    const waiting: Promise<boolean>[] = []
    const tokens = withInline(this.md, block)
    let math = holdsMath(tokens)
    for (const fence of fences) {
      const { code, word } = this.codeOf(fence)
      if (word === 'math') {
        math = true
        continue
      }
      if (word === 'mermaid') {
        const diagram = this.diagrams.lookup(code, theme)
        if (diagram) env.diagrams.set(fence, diagram)
        else waiting.push(this.diagrams.request(code, theme))
        continue
      }
      const html = this.highlights.lookup(code, word, theme)
      if (html) {
        env.highlighted.set(fence, html)
      } else if (html === undefined) {
        const asking = this.highlights.request(code, word, theme)
        if (asking) waiting.push(asking)
      }
    }
    if (math && !this.math.loaded()) waiting.push(this.math.load())
    const html = this.md.renderer.render(tokens, this.md.options, env)
    this.rendered.set(block, { html, theme, codeBase, copyText, anchors, plain: waiting.length > 0 })
    const highlighting = waiting.length > 0 ? Promise.all(waiting).then((highlighted) => highlighted.some(Boolean)) : null
    return { html, highlighting }
  }

  /**
   * Asks for the highlighting of block's code ahead of its rendering, so that it shows highlighted
   * at once; settles when the answers are in.
   */
  prefetch(block: ParsedBlock, theme: PreviewTheme): Promise<unknown> {
    const asked: Promise<boolean>[] = []
    for (const fence of fencesOf(block.tokens)) {
      const { code, word } = this.codeOf(fence)
      if (drawnFences.has(word)) continue
      const request = this.highlights.lookup(code, word, theme) === undefined ? this.highlights.request(code, word, theme) : null
      if (request) asked.push(request)
    }
    return Promise.all(asked)
  }

  private codeOf(fence: Token): { code: string; word: string } {
    return { code: fence.content.replace(/\n$/, ''), word: fenceInfoWord(this.md, fence) }
  }
}

const renderers = new WeakMap<object, MarkdownRenderer>()

/** The application's renderer, made on first use, translating with texts. */
export function markdownRenderer(texts: { t: Translate }): MarkdownRenderer {
  let renderer = renderers.get(texts)
  if (!renderer) {
    renderer = new MarkdownRenderer((key, params) => texts.t(key, params))
    renderers.set(texts, renderer)
  }
  return renderer
}
