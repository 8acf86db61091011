import { computed, watch, type WatchStopHandle } from 'vue'
import type { SettingsStore } from './SettingsStore'
import type { LanguageSetting } from './settingsRecord'
import { type Language, languages, type Texts } from './Texts'

/** The language in effect: a concrete setting, or the browser's tag matched by prefix, else English. */
export function resolveLanguage(setting: LanguageSetting, browserLanguage: string | undefined): Language {
  if (setting !== 'system') {
    return setting
  }
  const tag = (browserLanguage || 'en').toLowerCase()
  return languages.find((lang) => tag === lang || tag.startsWith(`${lang}-`)) ?? 'en'
}

const editorLocales: Record<Language, string | null> = { en: null, ja: 'ja', zh: 'zh-cn', ko: 'ko', es: 'es' }

/** The code editor's message locale; null means its built-in English. */
export function codeEditorLocale(lang: Language): string | null {
  return editorLocales[lang]
}

export class LanguageService {
  private readonly active = computed(() => resolveLanguage(this.settings.language, this.browserLanguage()))
  private current: Promise<void> = Promise.resolve()
  private stopWatching: WatchStopHandle | null = null

  constructor(
    private readonly settings: Pick<SettingsStore, 'language'>,
    private readonly texts: Pick<Texts, 'use'>,
    private readonly codeEditor: { setUiLocale(locale: string | null): void } = { setUiLocale: () => {} },
    private readonly browserLanguage: () => string | undefined = () => navigator.language,
  ) {}

  /** Applies the active language now and whenever it changes; resolves when its texts are in use. */
  start(): Promise<void> {
    this.stopWatching ??= watch(this.active, (lang) => {
      this.current = this.apply(lang)
    }, { immediate: true })
    return this.current
  }

  stop(): void {
    this.stopWatching?.()
    this.stopWatching = null
  }

  get activeLanguage(): Language {
    return this.active.value
  }

  get codeEditorLocale(): string | null {
    return codeEditorLocale(this.active.value)
  }

  private async apply(lang: Language): Promise<void> {
    document.documentElement.lang = lang
    this.codeEditor.setUiLocale(codeEditorLocale(lang))
    await this.texts.use(lang)
  }
}
