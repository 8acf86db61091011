import en from '../public/i18n/en.json'
import es from '../public/i18n/es.json'
import ja from '../public/i18n/ja.json'
import ko from '../public/i18n/ko.json'
import zh from '../public/i18n/zh.json'
import { type Language, type TextTable, Texts } from '../core/Texts'

export const tables: Record<Language, TextTable> = { en, ja, zh, ko, es }

/** The runtime with the shipped tables, optionally altered, already switched to lang. */
export async function loadedTexts(lang: Language = 'en', override: Partial<Record<Language, TextTable>> = {}) {
  const texts = new Texts({ getTranslation: async (l) => override[l] ?? tables[l] })
  await texts.use(lang)
  return texts
}
