import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { backgroundTokenizerFor, linesPerStep, ShownLinesTokenizer, wholeDocumentLines, type TokenizedModel } from './shownLinesTokenizer'

/** A model whose lines are exact from the top down to `exactBelow` - 1, as the component keeps them. */
function fakeModel(lineCount: number, exactBelow = 1) {
  const forced: number[] = []
  const model = {
    disposed: false,
    forced,
    exactBelow,
    getLineCount: () => lineCount,
    isDisposed: () => model.disposed,
    tokenization: {
      hasAccurateTokensForLine: (line: number) => line < model.exactBelow,
      forceTokenization: (line: number) => {
        forced.push(line)
        model.exactBelow = Math.max(model.exactBelow, line + 1)
      },
    },
  }
  return model satisfies TokenizedModel
}

describe('ShownLinesTokenizer', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('catches the exact colours up from the first inexact line to the line asked for, a step per task', () => {
    const model = fakeModel(20_000, 101)
    const tokenizer = new ShownLinesTokenizer(model)
    tokenizer.requestTokens(1_000, 1_051)
    expect(model.forced).toEqual([])
    vi.advanceTimersToNextTimer()
    expect(model.forced).toEqual([100 + linesPerStep])
    vi.runAllTimers()
    expect(model.forced).toEqual([500, 900, 1_050])
    expect(model.tokenization.hasAccurateTokensForLine(1_050)).toBe(true)
    expect(model.tokenization.hasAccurateTokensForLine(1_051)).toBe(false)
  })

  it('goes as far as the furthest line asked for, and no further than the last line', () => {
    const model = fakeModel(1_000)
    const tokenizer = new ShownLinesTokenizer(model)
    tokenizer.requestTokens(200, 300)
    tokenizer.requestTokens(900, 1_200)
    tokenizer.requestTokens(100, 150)
    vi.runAllTimers()
    expect(model.forced).toEqual([400, 800, 1_000])
  })

  it('does nothing for lines that are exact already', () => {
    const model = fakeModel(20_000, 5_000)
    new ShownLinesTokenizer(model).requestTokens(10, 60)
    vi.runAllTimers()
    expect(model.forced).toEqual([])
  })

  type Model = ReturnType<typeof fakeModel>
  it.each([
    ['the tokenizer is disposed', (_model: Model, tokenizer: ShownLinesTokenizer) => tokenizer.dispose()],
    ['the model is disposed', (model: Model) => (model.disposed = true)],
  ])('stops when %s', (_name, stop) => {
    const model = fakeModel(20_000)
    const tokenizer = new ShownLinesTokenizer(model)
    tokenizer.requestTokens(5_000, 5_050)
    vi.advanceTimersToNextTimer()
    stop(model, tokenizer)
    vi.runAllTimers()
    expect(model.forced).toEqual([linesPerStep])
  })
})

describe('backgroundTokenizerFor', () => {
  it('leaves a short document to the component and takes a long one', () => {
    expect(backgroundTokenizerFor(fakeModel(wholeDocumentLines))).toBeUndefined()
    expect(backgroundTokenizerFor(fakeModel(wholeDocumentLines + 1))).toBeInstanceOf(ShownLinesTokenizer)
  })
})
