import type { HighlighterCore, LanguageRegistration } from 'shiki/core'

export type PreviewTheme = 'light' | 'dark'

type LanguageModule = { default: LanguageRegistration[] }

/** First word of a fence's info string, lower-cased -> highlighter language id. */
const fenceLanguages: Readonly<Record<string, string>> = {
  ts: 'typescript',
  typescript: 'typescript',
  tsx: 'tsx',
  js: 'javascript',
  javascript: 'javascript',
  jsx: 'jsx',
  py: 'python',
  python: 'python',
  rs: 'rust',
  rust: 'rust',
  json: 'json',
  sh: 'shellscript',
  bash: 'shellscript',
  zsh: 'shellscript',
  shell: 'shellscript',
  shellscript: 'shellscript',
  md: 'markdown',
  markdown: 'markdown',
  html: 'html',
  css: 'css',
}

// Spelled out one by one so the bundle holds a chunk for these grammars only.
const grammarLoaders: Readonly<Record<string, () => Promise<LanguageModule>>> = {
  typescript: () => import('shiki/langs/typescript.mjs'),
  tsx: () => import('shiki/langs/tsx.mjs'),
  javascript: () => import('shiki/langs/javascript.mjs'),
  jsx: () => import('shiki/langs/jsx.mjs'),
  python: () => import('shiki/langs/python.mjs'),
  rust: () => import('shiki/langs/rust.mjs'),
  json: () => import('shiki/langs/json.mjs'),
  shellscript: () => import('shiki/langs/shellscript.mjs'),
  markdown: () => import('shiki/langs/markdown.mjs'),
  html: () => import('shiki/langs/html.mjs'),
  css: () => import('shiki/langs/css.mjs'),
}

// The first line highlighted in a language pays for compiling its grammar, a second or more: under
// the library's default half-second limit per line, that line would come out partly uncoloured.
// Very long lines (minified code) are left plain rather than holding up the blocks after them.
const tokenizeLimits = { tokenizeTimeLimit: 5000, tokenizeMaxLineLength: 20_000 }

/** The highlighter language for a fence's info word, if it is one we highlight. */
export function fenceLanguage(infoWord: string): string | undefined {
  return Object.hasOwn(fenceLanguages, infoWord) ? fenceLanguages[infoWord] : undefined
}

export function highlighterTheme(theme: PreviewTheme): string {
  return theme === 'dark' ? 'github-dark' : 'github-light'
}

async function createCore(): Promise<HighlighterCore> {
  const [{ createHighlighterCore }, { createJavaScriptRegexEngine }, light, dark] = await Promise.all([
    import('shiki/core'),
    import('shiki/engine/javascript'),
    import('shiki/themes/github-light.mjs'),
    import('shiki/themes/github-dark.mjs'),
  ])
  return createHighlighterCore({
    themes: [light.default, dark.default],
    langs: [],
    // Expressions for the `u` flag: the web view compiles a class joining Unicode properties (as in
    // most grammars' [$_\p{Alpha}\p{Nd}]) about ten times slower under `v`, seconds per grammar.
    engine: createJavaScriptRegexEngine({ forgiving: true, target: 'ES2018' }),
  })
}

export interface HighlighterParts {
  createCore: () => Promise<HighlighterCore>
  grammars: Readonly<Record<string, () => Promise<LanguageModule>>>
}

/** Asks the highlighting worker for code's HTML, answered with the same id. */
export interface HighlightRequest {
  id: number
  code: string
  language: string
  theme: PreviewTheme
}

/** html is null when the code stays plain (no such grammar, or it or the highlighter failed to load). */
export interface HighlightAnswer {
  id: number
  html: string | null
}

/**
 * Syntax highlighting of code blocks, run in a worker (compiling a grammar takes up to a second or
 * more); the highlighter and each grammar load on first use and stay.
 */
export class CodeHighlighter {
  private core: Promise<HighlighterCore | null> | null = null
  private readonly languages = new Map<string, Promise<boolean>>()

  constructor(private readonly parts: HighlighterParts = { createCore, grammars: grammarLoaders }) {}

  /** The highlighter, or null for good once it failed to load. */
  load(): Promise<HighlighterCore | null> {
    this.core ??= this.parts.createCore().catch((error: unknown) => {
      console.warn('ovek: failed to load syntax highlighter', error)
      return null
    })
    return this.core
  }

  /** Highlighted HTML for code, or null when it cannot be highlighted (see HighlightAnswer). */
  async highlight(code: string, language: string, theme: PreviewTheme): Promise<string | null> {
    const core = await this.load()
    if (!core || !(await this.loadLanguage(core, language))) return null
    try {
      return core.codeToHtml(code, { lang: language, theme: highlighterTheme(theme), ...tokenizeLimits })
    } catch (error) {
      console.warn(`ovek: failed to highlight ${language}`, error)
      return null
    }
  }

  private loadLanguage(core: HighlighterCore, language: string): Promise<boolean> {
    let loading = this.languages.get(language)
    if (!loading) {
      const grammar = Object.hasOwn(this.parts.grammars, language) ? this.parts.grammars[language] : undefined
      loading = grammar
        ? grammar()
            .then((module) => core.loadLanguage(module.default))
            .then(() => true)
        : Promise.resolve(false)
      // A failed load is forgotten, so a later request may try again.
      loading = loading.catch((error: unknown) => {
        console.warn(`ovek: failed to load the ${language} grammar`, error)
        this.languages.delete(language)
        return false
      })
      this.languages.set(language, loading)
    }
    return loading
  }
}
