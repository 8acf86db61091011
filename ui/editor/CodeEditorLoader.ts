import type { CodeEditorComponent } from './codeEditorApi'
import { editorThemes } from './editorThemes'

export interface CodeEditorSources {
  /** Installs the component's texts for a locale; must run before the component's code. */
  catalogue(locale: string): Promise<unknown>
  component(): Promise<CodeEditorComponent>
}

const catalogues: Record<string, () => Promise<unknown>> = {
  ja: () => import('monaco-editor/nls/lang/ja.js'),
  'zh-cn': () => import('monaco-editor/nls/lang/zh-cn.js'),
  ko: () => import('monaco-editor/nls/lang/ko.js'),
  es: () => import('monaco-editor/nls/lang/es.js'),
}

const bundledSources: CodeEditorSources = {
  catalogue: (locale) => catalogues[locale]?.() ?? Promise.reject(new Error(`no catalogue for ${locale}`)),
  component: () => import('./codeEditorComponent').then((m) => m.codeEditorComponent),
}

/** Loads the code-editor component once per page, in the interface's locale, with our themes. */
export class CodeEditorLoader {
  private loaded: CodeEditorComponent | null = null
  private pending: Promise<CodeEditorComponent> | null = null
  private locale: string | null = null

  constructor(private readonly sources: CodeEditorSources = bundledSources) {}

  get instance(): CodeEditorComponent | null {
    return this.loaded
  }

  setUiLocale(locale: string | null): void {
    this.locale = locale
  }

  load(): Promise<CodeEditorComponent> {
    if (this.loaded) {
      return Promise.resolve(this.loaded)
    }
    this.pending ??= this.loadOnce().catch((error: unknown) => {
      this.pending = null
      throw new Error('the code editor could not be loaded', { cause: error })
    })
    return this.pending
  }

  /** Starts the load ahead of the first editor; a failure is left for that editor to retry and report. */
  preload(): void {
    this.load().catch((error: unknown) => console.warn('ovek: preloading the code editor failed', error))
  }

  private async loadOnce(): Promise<CodeEditorComponent> {
    const locale = this.locale
    if (locale !== null) {
      try {
        await this.sources.catalogue(locale)
      } catch (error) {
        console.warn(`ovek: code editor texts for "${locale}" not loaded`, error)
      }
    }
    const component = await this.sources.component()
    for (const [name, theme] of Object.entries(editorThemes)) {
      component.defineTheme(name, theme)
    }
    this.loaded = component
    return component
  }
}
