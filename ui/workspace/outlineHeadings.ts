import { shallowRef } from 'vue'
import type { Heading } from '../preview/headings'
import type { MarkdownModel } from '../preview/markdownModel'

type Parser = Pick<MarkdownModel, 'parse'>

export const outlineDelayMs = 300

// The model pulls in the Markdown parser: it is loaded once the outline is first shown.
const loadModel = async (): Promise<Parser> => (await import('../preview/markdownModel')).markdownModel()

/** The headings of the text the outline shows: parsed at once for a newly loaded text, after a pause in typing otherwise. */
export class OutlineHeadings {
  /** Null until the first text is parsed. */
  readonly headings = shallowRef<readonly Heading[] | null>(null)
  private timer: ReturnType<typeof setTimeout> | undefined
  private requested: string | null = null
  private seq = 0

  constructor(
    private readonly load: () => Promise<Parser> = loadModel,
    private readonly delayMs = outlineDelayMs,
  ) {}

  /** A text to show; `typed` when it is an edit of the text shown, which waits for the typing to pause. */
  show(text: string, typed: boolean): void {
    clearTimeout(this.timer)
    if (typed) this.timer = setTimeout(() => void this.parse(text), this.delayMs)
    else void this.parse(text)
  }

  dispose(): void {
    clearTimeout(this.timer)
    this.seq += 1
  }

  private async parse(text: string): Promise<void> {
    if (text === this.requested) return
    this.requested = text
    const seq = ++this.seq
    const document = await (await this.load()).parse(text)
    if (seq !== this.seq) return
    if (document !== null) {
      this.headings.value = document.headings
      return
    }
    // Another reader of the shared model asked for another text meanwhile (the preview may
    // still be on an older one): ask again once it has had its turn.
    this.requested = null
    this.timer = setTimeout(() => void this.parse(text), this.delayMs)
  }
}
