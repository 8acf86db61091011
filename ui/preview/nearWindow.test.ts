import { describe, expect, it } from 'vitest'
import { createMarkdownParser } from './markdownModel'
import { IncrementalBlockParser } from './blockParser'
import { type BlockRange, blockAt, blockShape, HeightEstimator, nextWindow, topsOf } from './nearWindow'

const even = Array(10).fill(100) as number[]

describe('near-view window', () => {
  it.each([
    ['y at the first top', even, 0, 0],
    ['y inside a block', even, 199, 1],
    ['y on a block boundary', even, 200, 2],
    ['y above the document', even, -50, 0],
    ['y below the document', even, 5000, 9],
    ['y inside a tall block', [100, 5000, 100], 3000, 1],
    ['y past a zero-height block', [100, 0, 100], 100, 2],
    ['no blocks', [], 10, -1],
  ])('the block at %s', (_, heights, y, block) => {
    expect(blockAt(topsOf(heights), y)).toBe(block)
  })

  // A view of 100 px; a new window reaches 3 screens each way, and stays while 1 screen is spare.
  it.each<[string, number[], BlockRange | null, number, BlockRange]>([
    ['first showing at the top', even, null, 0, { start: 0, end: 5 }],
    ['a small scroll keeps the window', even, { start: 0, end: 5 }, 50, { start: 0, end: 5 }],
    ['a scroll that still leaves a screen spare keeps it', even, { start: 0, end: 5 }, 250, { start: 0, end: 5 }],
    ['a scroll near its edge moves it around the view', even, { start: 0, end: 5 }, 350, { start: 0, end: 8 }],
    ['a jump far away', even, { start: 0, end: 5 }, 900, { start: 6, end: 10 }],
    ['scrolling up past its top edge', even, { start: 5, end: 10 }, 550, { start: 2, end: 10 }],
    ['an edit that removed blocks it held', [100, 100, 100, 100], { start: 2, end: 8 }, 300, { start: 0, end: 4 }],
    ['an edit that added blocks below it', [...even, ...even], { start: 0, end: 5 }, 50, { start: 0, end: 5 }],
    ['a tall block fills the view', [100, 5000, 100, 100], null, 2000, { start: 1, end: 2 }],
    ['an empty window while blocks exist', even, { start: 3, end: 3 }, 300, { start: 0, end: 8 }],
    ['an empty document', [], null, 0, { start: 0, end: 0 }],
    ['an empty document stays empty', [], { start: 0, end: 0 }, 0, { start: 0, end: 0 }],
  ])('%s', (_, heights, current, top, expected) => {
    const next = nextWindow(topsOf(heights), current, { top, height: 100 })
    expect(next).toEqual(expected)
    // A kept window is the same object, so the caller can tell that nothing is to be done.
    if (current && next.start === current.start && next.end === current.end && current.end <= heights.length) expect(next).toBe(current)
  })
})

describe('block height estimates', () => {
  const long = 'word '.repeat(100).trim()
  const blocks = new IncrementalBlockParser(createMarkdownParser()).parse(`# Title\n\npara\ngraph\n\n\`\`\`js\na\n\`\`\`\n\n### Small\n\n${long}\n\n- ${long}\n`)

  it('tells blocks apart by kind and lines, a long line of text counting as the lines it wraps into', () => {
    expect(blocks.map(blockShape)).toEqual([
      { kind: 'heading_open h1', lines: 1 },
      { kind: 'paragraph_open p', lines: 2 },
      { kind: 'fence code', lines: 3 },
      { kind: 'heading_open h3', lines: 1 },
      { kind: 'paragraph_open p', lines: 6 },
      { kind: 'bullet_list_open ul', lines: 6 },
    ])
  })

  it('learns pixels per line per kind, and guesses from the line count for a kind not seen yet', () => {
    const estimator = new HeightEstimator()
    const guess = estimator.estimate('paragraph_open p', 4)
    expect(guess).toBeGreaterThan(estimator.estimate('paragraph_open p', 1))
    estimator.learn('paragraph_open p', 2, 100)
    estimator.learn('paragraph_open p', 3, 200)
    expect(estimator.estimate('paragraph_open p', 4)).toBe(240)
    expect(estimator.estimate('fence code', 4)).toBe(guess)
  })
})
