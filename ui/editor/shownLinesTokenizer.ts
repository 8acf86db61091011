/** A document with more lines than this is coloured only as far down as it has been shown. */
export const wholeDocumentLines = 5_000

/** Lines coloured in one step of catching up: a few milliseconds of the page's time. */
export const linesPerStep = 400

/** The part of a text model's tokenization the tokenizer drives. */
export interface TokenizedModel {
  getLineCount(): number
  isDisposed(): boolean
  tokenization: {
    hasAccurateTokensForLine(lineNumber: number): boolean
    forceTokenization(lineNumber: number): void
  }
}

/**
 * The component colours a document in the background from its first line to its last as soon as
 * it opens: seconds of the page's time for a long one, mostly for lines nobody looks at. This one
 * takes its place in a long document. The lines in view are coloured as they are shown (the
 * component guesses the state they start in); when a guess was made, the exact colours are caught
 * up from the top to there, a step at a time between other work.
 */
export class ShownLinesTokenizer {
  private target = 0
  private timer: ReturnType<typeof setTimeout> | undefined
  private disposed = false

  constructor(private readonly model: TokenizedModel) {}

  /** Called by the component for lines it coloured from a guess. */
  requestTokens(_startLineNumber: number, endLineNumberExclusive: number): void {
    this.target = Math.max(this.target, endLineNumberExclusive - 1)
    this.schedule()
  }

  dispose(): void {
    this.disposed = true
    clearTimeout(this.timer)
  }

  private schedule(): void {
    if (this.timer === undefined && !this.disposed) this.timer = setTimeout(() => this.step())
  }

  private step(): void {
    this.timer = undefined
    if (this.disposed || this.model.isDisposed()) return
    const target = Math.min(this.target, this.model.getLineCount())
    const exactUntil = this.firstInexactLine(target)
    if (exactUntil > target) return
    this.model.tokenization.forceTokenization(Math.min(target, exactUntil + linesPerStep - 1))
    this.schedule()
  }

  /** The first line up to limit whose colours are not exact (limit + 1 when all are): exact lines come first. */
  private firstInexactLine(limit: number): number {
    const { tokenization } = this.model
    let low = 1
    let high = limit + 1
    while (low < high) {
      const middle = Math.floor((low + high) / 2)
      if (tokenization.hasAccurateTokensForLine(middle)) low = middle + 1
      else high = middle
    }
    return low
  }
}

/** The background tokenizer for a model: ours for a long document, the component's own (undefined) otherwise. */
export function backgroundTokenizerFor(model: TokenizedModel): ShownLinesTokenizer | undefined {
  return model.getLineCount() > wholeDocumentLines ? new ShownLinesTokenizer(model) : undefined
}
