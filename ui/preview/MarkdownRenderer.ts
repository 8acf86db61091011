import type { MarkdownIt, Token } from 'markdown-it'
import { IncrementalBlockParser, type ParsedBlock } from './blockParser'
import { type CodeHighlighter, fenceLanguage, type PreviewTheme, sharedHighlighter } from './CodeHighlighter'
import { fenceInfoWord, type PreviewEnv } from './codeBlocks'
import { createMarkdownParser } from './markdownModel'

export interface RenderResult {
  /** HTML of each top-level block in document order, not yet sanitised (`PreviewDocument` does that). */
  blocks: string[]
  /** Raw text of each fenced code block, in document order (the copy buttons' indexes). */
  codes: string[]
}

export interface RenderStep extends RenderResult {
  /** Whether the step holds the whole document (earlier steps hold its first blocks). */
  complete: boolean
}

export type Translate = (key: string, params?: Record<string, unknown>) => string

/** A block's HTML and what it was made with; only fences depend on the theme, the language and their position. */
interface RenderedBlock {
  html: string
  codes: string[]
  theme: PreviewTheme
  codeBase: number
  copyText: string
  /** A grammar failed to load: the next rendering tries again. */
  retry: boolean
}

const highlightKey = (theme: PreviewTheme, language: string, code: string) => `${theme}\0${language}\0${code}`

/**
 * Markdown to HTML, block by block: after an edit only the blocks around it are parsed and
 * rendered again, and code is highlighted again only when its text, language or theme changed.
 */
export class MarkdownRenderer {
  private readonly md: MarkdownIt
  private readonly parser: IncrementalBlockParser
  private readonly rendered = new WeakMap<ParsedBlock, RenderedBlock>()
  /** Highlighted code of the latest rendering, by theme, language and text. */
  private highlights = new Map<string, string>()

  constructor(
    private readonly translate: Translate,
    private readonly highlighter: CodeHighlighter = sharedHighlighter,
  ) {
    this.md = createMarkdownParser()
    this.parser = new IncrementalBlockParser(this.md)
  }

  /** The whole rendering at once. */
  async render(source: string, theme: PreviewTheme): Promise<RenderResult> {
    let last: RenderResult = { blocks: [], codes: [] }
    for await (const step of this.renderInSteps(source, theme, Infinity)) last = step
    return last
  }

  /**
   * The rendering in steps of about stepMs of work each, so that a long document shows from its
   * beginning while the rest follows; each step holds the blocks so far, the last one all of them.
   */
  async *renderInSteps(source: string, theme: PreviewTheme, stepMs = 40): AsyncGenerator<RenderStep> {
    const copyText = this.translate('preview.copy')
    const highlights = new Map<string, string>()
    const html: string[] = []
    const codes: string[] = []
    let stepStart = performance.now()
    for (const batch of this.parser.parseInBatches(source)) {
      for (const block of batch) {
        let out = this.rendered.get(block)
        if (!out || (out.codes.length > 0 && (out.retry || out.theme !== theme || out.codeBase !== codes.length || out.copyText !== copyText))) {
          out = await this.renderBlock(block.tokens, theme, codes.length, copyText, highlights)
          this.rendered.set(block, out)
        }
        html.push(out.html)
        codes.push(...out.codes)
        if (performance.now() - stepStart > stepMs) {
          yield { blocks: html.slice(), codes: codes.slice(), complete: false }
          stepStart = performance.now()
        }
      }
    }
    this.highlights = highlights
    yield { blocks: html, codes, complete: true }
  }

  private async renderBlock(
    tokens: Token[],
    theme: PreviewTheme,
    codeBase: number,
    copyText: string,
    highlights: Map<string, string>,
  ): Promise<RenderedBlock> {
    const env: PreviewEnv = { codes: [], codeBase, copyText, highlighted: new Map() }
    let retry = false
    const fences = tokens.filter((token) => token.type === 'fence')
    const core = fences.length > 0 ? await this.highlighter.load() : null
    for (const fence of core ? fences : []) {
      const language = fenceLanguage(fenceInfoWord(this.md, fence))
      if (!language) {
        continue
      }
      const code = fence.content.replace(/\n$/, '')
      const key = highlightKey(theme, language, code)
      const html = highlights.get(key) ?? this.highlights.get(key) ?? (core && (await this.highlighter.highlight(core, code, language, theme)))
      if (html) {
        highlights.set(key, html)
        env.highlighted.set(fence, html)
      } else {
        retry = true
      }
    }
    const html = this.md.renderer.render(tokens, this.md.options, env)
    return { html, codes: env.codes, theme, codeBase, copyText, retry }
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
