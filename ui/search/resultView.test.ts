import { describe, expect, it } from 'vitest'
import { blocksOf, displayPath, estimatedSectionHeight, segmentsOf } from './resultView'

describe('blocksOf', () => {
  it('starts a block at each gap in the line numbers, so blocks that come to touch become one', () => {
    const lines = (numbers: number[]) => numbers.map((line) => ({ line, text: '', ranges: [] }))
    expect(blocksOf(lines([1, 2, 3, 7, 8])).map((b) => [b.first, b.last, b.lines.length])).toEqual([
      [1, 3, 3],
      [7, 8, 2],
    ])
    expect(blocksOf(lines([1, 2, 3, 4, 5, 6, 7, 8])).map((b) => [b.first, b.last])).toEqual([[1, 8]])
  })
})

describe('segmentsOf', () => {
  it('cuts the text at its ranges in UTF-16 units; a dismissed range reads as plain text', () => {
    const record = { line: 1, text: 'a😀b cat cat!', ranges: [[3, 4], [5, 8], [9, 12]] as [number, number][] }
    expect(segmentsOf(record, (r) => r === 1, 2)).toEqual([
      { text: 'a😀', kind: 'plain' },
      { text: 'b', kind: 'match' },
      { text: ' cat ', kind: 'plain' },
      { text: 'cat', kind: 'active' },
      { text: '!', kind: 'plain' },
    ])
    expect(segmentsOf({ line: 2, text: '', ranges: [] }, () => false, null)).toEqual([{ text: '', kind: 'plain' }])
  })
})

describe('displayPath', () => {
  it.each([
    ['/w/docs/a.md', '/w', 'docs/a.md'],
    ['/w/docs/a.md', '/w/', 'docs/a.md'],
    ['/elsewhere/a.md', '/w', 'a.md'],
    ['/w2/a.md', '/w', 'a.md'],
  ])('%s under %s is %s', (path, root, shown) => {
    expect(displayPath(path, root)).toBe(shown)
  })
})

describe('estimatedSectionHeight', () => {
  const lines = (numbers: number[]) => numbers.map((line) => ({ line, text: '', ranges: [] }))
  const file = { path: '/w/a.md', lines: lines([1, 2, 3, 9, 10]) }
  it.each([
    ['folded: the header alone', true, undefined, 29 + 1],
    ['line count unknown: "more below" under both blocks', false, undefined, 29 + 1 + (4 + 16 + 60) + 1 + (4 + 16 + 16 + 40)],
    ['the second block ends the file', false, 10, 29 + 1 + (4 + 16 + 60) + 1 + (4 + 16 + 40)],
  ])('%s', (_what, collapsed, lineCount, height) => {
    expect(estimatedSectionHeight(file, collapsed, lineCount)).toBe(height)
  })
})
