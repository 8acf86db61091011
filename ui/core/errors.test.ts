import { describe, expect, it } from 'vitest'
import { loadedTexts, tables } from '../testing/texts'
import { describeError } from './errors'

describe('describeError', async () => {
  const english = await loadedTexts('en')
  const t = english.t.bind(english)

  it.each<[string, unknown, string]>([
    ['a bare code', 'noWorkspace', 'No folder or file is currently open'],
    ['tooLarge with its whole detail', 'tooLarge: 3145728 > 2097152 bytes', 'The file is too large (3145728 > 2097152 bytes)'],
    [
      'a detail that itself holds ": "',
      'readFailed: /w/a: b.md: Permission denied (os error 13)',
      'Failed to read the file: /w/a: b.md: Permission denied (os error 13)',
    ],
    ['an error object by its message', new Error('notAFolder'), 'Not a folder'],
    ['an unknown code, raw', 'TypeError: x is undefined', 'TypeError: x is undefined'],
    ['a value that is neither string nor error', { code: 1 }, 'An unknown error occurred'],
    ['an empty string', '', 'An unknown error occurred'],
    ['a code with a colon but no blank, raw', 'C:\\x', 'C:\\x'],
  ])('%s', (_name, error, text) => {
    expect(describeError(error, t)).toBe(text)
  })

  it('falls back to English for a code the active language lacks', async () => {
    const { notFound: _dropped, ...jaErrors } = tables.ja.errors as Record<string, string>
    const japanese = await loadedTexts('ja', { ja: { ...tables.ja, errors: jaErrors } })
    const t = japanese.t.bind(japanese)
    expect(describeError('notFound', t)).toBe('The file was not found')
    expect(describeError('notAFolder', t)).toBe('フォルダーではありません')
  })
})
