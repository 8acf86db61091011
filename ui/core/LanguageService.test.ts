import { describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import type { LanguageSetting } from './settingsRecord'
import { codeEditorLocale, LanguageService, resolveLanguage } from './LanguageService'

describe('resolveLanguage', () => {
  it.each<[LanguageSetting, string | undefined, string]>([
    ['system', 'zh-TW', 'zh'],
    ['system', 'zh-Hans-CN', 'zh'],
    ['system', 'es-419', 'es'],
    ['system', 'pt-BR', 'en'],
    ['system', 'JA-JP', 'ja'],
    ['system', 'kok', 'en'],
    ['system', '', 'en'],
    ['system', undefined, 'en'],
    ['ko', 'ja-JP', 'ko'],
  ])('%s with the browser tag %j gives %s', (setting, tag, lang) => {
    expect(resolveLanguage(setting, tag)).toBe(lang)
  })
})

describe('codeEditorLocale', () => {
  it('maps Chinese to zh-cn and English to the built-in messages', () => {
    expect([codeEditorLocale('zh'), codeEditorLocale('en'), codeEditorLocale('ja')]).toEqual(['zh-cn', null, 'ja'])
  })
})

describe('LanguageService', () => {
  it('loads and activates the texts of the active language whenever it changes, and tells the code editor its locale', async () => {
    const settings = reactive({ language: 'system' as LanguageSetting })
    const use = vi.fn(async () => {})
    const setUiLocale = vi.fn()
    const service = new LanguageService(settings, { use }, { setUiLocale }, () => 'zh-TW')
    expect(use).not.toHaveBeenCalled()
    await service.start()
    expect([service.activeLanguage, service.codeEditorLocale, document.documentElement.lang]).toEqual(['zh', 'zh-cn', 'zh'])

    settings.language = 'zh'
    await nextTick()
    settings.language = 'es'
    await nextTick()
    expect(use.mock.calls).toEqual([['zh'], ['es']])
    expect(setUiLocale.mock.calls).toEqual([['zh-cn'], ['es']])
    service.stop()
  })
})
