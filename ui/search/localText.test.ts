import { describe, expect, it } from 'vitest'
import cases from '../../tests/fixtures/search_parity.json'
import type { SearchLine } from '../core/BackendClient'
import { buildLocalPattern, type LocalPattern, type PatternOptions } from './localPattern'
import { replaceInText, searchText, splitLines } from './localText'

// The core's own answers on the same texts (its parity test checks them against the core).
interface ParityCase extends PatternOptions {
  text: string
  rejected?: boolean
  lines?: SearchLine[]
  replacement?: string
  occurrences?: number[] | null
  replaced?: string
  replacedCount?: number
}

const table = cases as ParityCase[]

function patternOf(options: PatternOptions): LocalPattern {
  const built = buildLocalPattern(options)
  if ('error' in built) throw new Error(`${options.query}: ${built.error}`)
  return built.pattern
}

function label(c: ParityCase): string {
  return `${JSON.stringify(c.query)} in ${JSON.stringify(c.text)}${c.replacement === undefined ? '' : ` → ${JSON.stringify(c.replacement)}`}`
}

describe('local search and replace against the core', () => {
  for (const c of table) {
    if (c.rejected) {
      it(`refuses ${JSON.stringify(c.query)} as the core does`, () => {
        expect(buildLocalPattern(c)).toEqual({ error: expect.any(String) })
      })
      continue
    }
    it(label(c), () => {
      const pattern = patternOf(c)
      expect(searchText(c.text, pattern)).toEqual(c.lines)
      if (c.replacement !== undefined) {
        expect(replaceInText(c.text, pattern, c.replacement, c.isRegex, c.occurrences ?? null)).toEqual({
          text: c.replaced,
          count: c.replacedCount,
        })
      }
    })
  }
})

describe('buildLocalPattern', () => {
  it('numbers named groups with the others, the first of a name winning', () => {
    const pattern = patternOf({ query: '(?P<a>x)(y)(?<a>z)(?<b>w)', caseSensitive: true, wholeWord: false, isRegex: true })
    expect(pattern.groupCount).toBe(5)
    expect([...pattern.names]).toEqual([
      ['a', 1],
      ['b', 4],
    ])
  })

  it('cannot keep case flags that change inside one pattern without inline flag groups, and says so', () => {
    const built = buildLocalPattern({ query: 'a(?i)b', caseSensitive: true, wholeWord: false, isRegex: true })
    let modifiers = true
    try {
      new RegExp('(?i:a)', 'v')
    } catch {
      modifiers = false
    }
    if (modifiers) {
      expect(searchText('aB AB', (built as { pattern: LocalPattern }).pattern)).toEqual([{ line: 1, text: 'aB AB', ranges: [[0, 2]] }])
    } else {
      expect(built).toEqual({ error: expect.stringContaining('case flags') })
    }
  })
})

describe('splitLines', () => {
  it.each([
    ['', []],
    ['a', ['a']],
    ['a\n', ['a']],
    ['a\n\n', ['a', '']],
    ['a\r\nb\r\n', ['a', 'b']],
    ['a\rb\r', ['a\rb\r']],
  ])('%j', (text, lines) => {
    expect(splitLines(text)).toEqual(lines)
  })
})
