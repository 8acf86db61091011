import type { WindowLike } from 'dompurify'
import markdownIt, { type MarkdownIt } from 'markdown-it'
import { type CodeHighlighter, fenceLanguage, type PreviewTheme, sharedHighlighter } from './CodeHighlighter'
import { codeBlocks, fenceInfoWord, type PreviewEnv } from './codeBlocks'
import { createSanitizer } from './sanitizer'
import { taskLists } from './taskLists'

export interface RenderResult {
  /** Sanitised HTML. */
  html: string
  /** Raw text of each fenced code block, in document order (the copy buttons' indexes). */
  codes: string[]
}

export type Translate = (key: string, params?: Record<string, unknown>) => string

/** The CommonMark parser as the preview configures it. */
function createParser(translate: Translate): MarkdownIt {
  const md = markdownIt('default', {
    html: false,
    linkify: true,
    typographer: false,
    breaks: false,
    xhtmlOut: false,
    maxNesting: 100,
  })
  // Only addresses with a scheme (or "//") and bare e-mail addresses become links.
  md.linkify.set({ fuzzyLink: false, fuzzyEmail: true })
  md.use(taskLists)
  md.use(codeBlocks, () => translate('preview.copy'))
  return md
}

/** Markdown to safe HTML: parse, highlight the fenced code, render, sanitise. */
export class MarkdownRenderer {
  private readonly md: MarkdownIt
  private readonly sanitize: (html: string) => string

  constructor(
    translate: Translate,
    private readonly highlighter: CodeHighlighter = sharedHighlighter,
    window?: WindowLike,
  ) {
    this.md = createParser(translate)
    this.sanitize = createSanitizer((alt) => translate('preview.imageBlocked', { alt }), window)
  }

  async render(source: string, theme: PreviewTheme): Promise<RenderResult> {
    const env: PreviewEnv = { codes: [], highlighted: new Map() }
    const tokens = this.md.parse(source, env)
    const fences = tokens.flatMap((token, index) => (token.type === 'fence' ? [{ token, index }] : []))
    const core = fences.length > 0 ? await this.highlighter.load() : null
    if (core) {
      for (const { token, index } of fences) {
        const language = fenceLanguage(fenceInfoWord(this.md, token))
        const html = language && (await this.highlighter.highlight(core, token.content.replace(/\n$/, ''), language, theme))
        if (html) {
          env.highlighted.set(index, html)
        }
      }
    }
    const html = this.md.renderer.render(tokens, this.md.options, env)
    return { html: this.sanitize(html), codes: env.codes }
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
