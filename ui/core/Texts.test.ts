import { describe, expect, it, vi } from 'vitest'
import { tables } from '../testing/texts'
import { languages, Texts } from './Texts'

function keys(table: unknown, prefix = ''): string[] {
  return Object.entries(table as Record<string, unknown>).flatMap(([k, v]) =>
    typeof v === 'object' && v !== null ? keys(v, `${prefix}${k}.`) : [`${prefix}${k}`],
  )
}

function parameters(text: string): string[] {
  return [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1] ?? '').sort()
}

describe('the text tables', () => {
  const english = keys(tables.en).sort()

  it.each(languages.filter((l) => l !== 'en'))('%s has exactly the English keys, each a non-empty text with the same parameters', (lang) => {
    expect(keys(tables[lang]).sort()).toEqual(english)
    for (const key of english) {
      const path = key.split('.')
      const text = path.reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], tables[lang])
      const source = path.reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], tables.en)
      expect(typeof text === 'string' && text.length > 0, key).toBe(true)
      expect(parameters(text as string), key).toEqual(parameters(source as string))
    }
  })
})

describe('Texts', () => {
  it('shows the key when no table has it, and English when the active table fails to load', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const texts = new Texts({
      getTranslation: async (lang) => {
        if (lang === 'ko') throw new Error('offline')
        return tables[lang]
      },
    })
    await texts.use('ko')
    expect(texts.t('app.close')).toBe('Close')
    expect(texts.t('no.such.key')).toBe('no.such.key')
  })

  it('fills parameters without escaping them (the views escape)', async () => {
    const texts = new Texts({ getTranslation: async (lang) => tables[lang] })
    await texts.use('en')
    expect(texts.t('unsaved.message', { name: 'a&b <c>.md' })).toBe('"a&b <c>.md" has unsaved changes. Do you want to save them?')
  })
})
