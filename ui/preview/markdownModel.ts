import markdownIt, { type MarkdownIt } from 'markdown-it'
import { IncrementalBlockParser, type ParsedBlock } from './blockParser'
import { codeBlocks } from './codeBlocks'
import { type Heading, headingsOf } from './headings'
import { taskLists } from './taskLists'

/** The CommonMark parser as the preview configures it. */
export function createMarkdownParser(): MarkdownIt {
  const md = markdownIt('default', {
    html: false,
    linkify: true,
    typographer: false,
    breaks: false,
    xhtmlOut: false,
    maxNesting: 100,
  })
  // Only addresses with a scheme (or "//") and bare e-mail addresses become links.
  md.linkify.set({ fuzzyLink: false, fuzzyEmail: true })
  md.use(taskLists)
  md.use(codeBlocks)
  return md
}

/** A Markdown document as the preview and the outline see it. */
export interface MarkdownDocument {
  /** Top-level blocks in order; a block unchanged by an edit stays the same object. */
  blocks: ParsedBlock[]
  headings: Heading[]
}

type Pause = () => Promise<void>

const nextTask: Pause = () => new Promise((resolve) => setTimeout(resolve))

/** Lines parsed between two pauses: a few tens of milliseconds of work in the web view. */
const batchLines = 250

/**
 * The one parse of the active Markdown text: the preview and the outline read the same blocks and
 * headings, and a text already parsed costs nothing the second time. A long text is parsed in
 * batches with a pause for the page between them.
 */
export class MarkdownModel {
  readonly md: MarkdownIt
  private readonly parser: IncrementalBlockParser
  private latest: { text: string; document: Promise<MarkdownDocument | null> } | null = null
  private generation = 0

  constructor(
    md: MarkdownIt = createMarkdownParser(),
    private readonly pause: Pause = nextTask,
  ) {
    this.md = md
    this.parser = new IncrementalBlockParser(md)
  }

  /** The document of source, or null when a call with another text came meanwhile. */
  parse(source: string): Promise<MarkdownDocument | null> {
    if (this.latest?.text !== source) {
      this.latest = { text: source, document: this.parseLatest(source, ++this.generation) }
    }
    return this.latest.document
  }

  private async parseLatest(source: string, generation: number): Promise<MarkdownDocument | null> {
    const blocks: ParsedBlock[] = []
    const batches = this.parser.parseInBatches(source, batchLines)
    for (let batch = batches.next(); !batch.done; batch = batches.next()) {
      blocks.push(...batch.value)
      // The text was one batch (unchanged, edited or short): nothing to wait for.
      if (blocks.length === batch.value.length && this.parser.holds(source)) break
      await this.pause()
      // A newer text restarts the parse; the unfinished generator keeps nothing of this one.
      if (generation !== this.generation) return null
    }
    return { blocks, headings: headingsOf(blocks) }
  }
}

let shared: MarkdownModel | null = null

/** The page's model, made on first use. */
export function markdownModel(): MarkdownModel {
  shared ??= new MarkdownModel()
  return shared
}
