import i18next, { type i18n } from 'i18next'
import { shallowRef } from 'vue'

export const languages = ['en', 'ja', 'zh', 'ko', 'es'] as const
export type Language = (typeof languages)[number]

/** Each language under its own name, the same in every interface language. */
export const languageNames: Readonly<Record<Language, string>> = { en: 'English', ja: '日本語', zh: '中文', ko: '한국어', es: 'Español' }

export type TextTable = Record<string, unknown>

/** Fetches a text table relative to the document, e.g. `i18n/ja.json`. */
export class TranslationLoader {
  async getTranslation(lang: Language): Promise<TextTable> {
    const response = await fetch(`i18n/${lang}.json`)
    if (!response.ok) {
      throw new Error(`text table ${lang}: HTTP ${response.status}`)
    }
    return (await response.json()) as TextTable
  }
}

/** The translation runtime: English fallback, then the key itself; views re-render on a switch. */
export class Texts {
  private readonly runtime: i18n = i18next.createInstance()
  private readonly loaded = new Set<Language>()
  private readonly active = shallowRef<Language>('en')
  private readonly ready: Promise<unknown>

  constructor(private readonly loader: Pick<TranslationLoader, 'getTranslation'> = new TranslationLoader()) {
    this.ready = this.runtime.init({
      lng: 'en',
      fallbackLng: 'en',
      supportedLngs: [...languages],
      resources: {},
      nsSeparator: false,
      interpolation: { escapeValue: false },
    })
  }

  t(key: string, params?: Record<string, unknown>): string {
    void this.active.value
    return this.runtime.t(key, params ?? {})
  }

  /** Makes lang active after loading its table and the English fallback; a failed load is only logged. */
  async use(lang: Language): Promise<void> {
    await this.ready
    await Promise.all([...new Set<Language>(['en', lang])].map((l) => this.load(l)))
    await this.runtime.changeLanguage(lang)
    this.active.value = lang
  }

  /** The texts of one language, whichever is active; its table is loaded first (a failure falls back to English). */
  async fixedT(lang: Language): Promise<(key: string) => string> {
    await this.ready
    await Promise.all([...new Set<Language>(['en', lang])].map((l) => this.load(l)))
    const t = this.runtime.getFixedT(lang)
    return (key) => t(key)
  }

  private async load(lang: Language): Promise<void> {
    if (this.loaded.has(lang)) {
      return
    }
    try {
      this.runtime.addResourceBundle(lang, 'translation', await this.loader.getTranslation(lang), true, true)
      this.loaded.add(lang)
    } catch (error) {
      console.warn(`ovek: failed to load the ${lang} texts`, error)
    }
  }
}
