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
// Very long lines (minified code) are left plain rather than holding up the page.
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
    engine: createJavaScriptRegexEngine({ forgiving: true }),
  })
}

export interface HighlighterParts {
  createCore: () => Promise<HighlighterCore>
  grammars: Readonly<Record<string, () => Promise<LanguageModule>>>
}

/**
 * Syntax highlighting of code blocks; the highlighter and each grammar load on first use and stay.
 * Once loaded, code is highlighted at once, so a block can be shown highlighted in the frame it is
 * first needed in.
 */
export class CodeHighlighter {
  private core: Promise<HighlighterCore | null> | null = null
  /** The loaded highlighter: undefined until it loaded, null for good once it failed. */
  private loadedCore: HighlighterCore | null | undefined
  private readonly languages = new Map<string, Promise<boolean>>()
  private readonly loadedLanguages = new Set<string>()

  constructor(private readonly parts: HighlighterParts = { createCore, grammars: grammarLoaders }) {}

  /** The highlighter, or null for good once it failed to load. */
  load(): Promise<HighlighterCore | null> {
    this.core ??= this.parts
      .createCore()
      .catch((error: unknown) => {
        console.warn('ovek: failed to load syntax highlighter', error)
        return null
      })
      .then((core) => (this.loadedCore = core))
    return this.core
  }

  /** Loads the highlighter and the grammar of language; true once code in it can be highlighted. */
  async prepare(language: string): Promise<boolean> {
    const core = await this.load()
    return core !== null && (await this.loadLanguage(core, language))
  }

  /**
   * Highlighted HTML for code now: null when it cannot be highlighted (no such grammar, or the
   * highlighter or the highlighting failed), undefined while its grammar is not loaded (see prepare).
   */
  highlightLoaded(code: string, language: string, theme: PreviewTheme): string | null | undefined {
    if (this.loadedCore === null || !Object.hasOwn(this.parts.grammars, language)) {
      return null
    }
    if (!this.loadedCore || !this.loadedLanguages.has(language)) {
      return undefined
    }
    try {
      return this.loadedCore.codeToHtml(code, { lang: language, theme: highlighterTheme(theme), ...tokenizeLimits })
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
            .then(() => {
              this.loadedLanguages.add(language)
              return true
            })
        : Promise.resolve(false)
      // A failed load is forgotten, so a later rendering may try again.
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

/** The one highlighter of the page, shared by the renderer and the idle warm-up. */
export const sharedHighlighter = new CodeHighlighter()
