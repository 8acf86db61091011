import type { MarkdownIt, Token } from 'markdown-it'
import type { ParsedBlock } from './blockParser'
import { type CodeHighlighter, fenceLanguage, type PreviewTheme, sharedHighlighter } from './CodeHighlighter'
import { fenceInfoWord, type PreviewEnv } from './codeBlocks'
import { markdownModel } from './markdownModel'

export type Translate = (key: string, params?: Record<string, unknown>) => string

export interface BlockHtml {
  /** Not yet sanitised (`PreviewDocument` does that). */
  html: string
  /**
   * Set when some of the block's code shows plain because its grammar is still loading: true once
   * the block renders highlighted, false when nothing more could be loaded.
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
  /** Some code waited for its grammar: the block is rendered again next time. */
  plain: boolean
}

function anchorsOf(tokens: readonly Token[]): string {
  let anchors = ''
  for (const token of tokens) if (token.type === 'heading_open') anchors += `${token.attrGet('id') ?? ''} `
  return anchors
}

/**
 * Markdown blocks to HTML, one block at a time as the preview needs them: a block is rendered again
 * only when it, its heading ids, the theme, the language or its fences' numbering changed, and code
 * is highlighted once per theme.
 */
export class MarkdownRenderer {
  private readonly rendered = new WeakMap<ParsedBlock, RenderedBlock>()
  private readonly highlighted = new WeakMap<Token, { theme: PreviewTheme; html: string }>()

  /**
   * @param md the parser the blocks come from (its rules render them)
   */
  constructor(
    private readonly translate: Translate,
    private readonly highlighter: CodeHighlighter = sharedHighlighter,
    readonly md: MarkdownIt = markdownModel().md,
  ) {}

  /**
   * The HTML of block, whose first fenced code is the document's fence number codeBase (the copy
   * buttons number all fences in order). Code whose grammar is loaded is highlighted at once; other
   * code shows plain until `highlighting` says the block can be rendered again.
   */
  blockHtml(block: ParsedBlock, theme: PreviewTheme, codeBase: number): BlockHtml {
    const copyText = this.translate('preview.copy')
    const anchors = anchorsOf(block.tokens)
    const fences = block.tokens.filter((token) => token.type === 'fence')
    const known = this.rendered.get(block)
    if (
      known &&
      !known.plain &&
      known.anchors === anchors &&
      (fences.length === 0 || (known.theme === theme && known.codeBase === codeBase && known.copyText === copyText))
    ) {
      return { html: known.html, highlighting: null }
    }
    const env: PreviewEnv = { codes: [], codeBase, copyText, highlighted: new Map() }
    const waiting = new Set<string>()
    for (const fence of fences) {
      const language = fenceLanguage(fenceInfoWord(this.md, fence))
      if (!language) continue
      const done = this.highlighted.get(fence)
      if (done?.theme === theme) {
        env.highlighted.set(fence, done.html)
        continue
      }
      const html = this.highlighter.highlightLoaded(fence.content.replace(/\n$/, ''), language, theme)
      if (html) {
        this.highlighted.set(fence, { theme, html })
        env.highlighted.set(fence, html)
      } else if (html === undefined) {
        waiting.add(language)
      }
    }
    const html = this.md.renderer.render(block.tokens, this.md.options, env)
    this.rendered.set(block, { html, theme, codeBase, copyText, anchors, plain: waiting.size > 0 })
    const highlighting =
      waiting.size > 0 ? Promise.all([...waiting].map((language) => this.highlighter.prepare(language))).then((loaded) => loaded.some(Boolean)) : null
    return { html, highlighting }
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
