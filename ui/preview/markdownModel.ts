import markdownIt, { type MarkdownIt } from 'markdown-it'
import { IncrementalBlockParser, type ParsedBlock } from './blockParser'
import { codeBlocks } from './codeBlocks'
import { type Heading, HeadingCollector } from './headings'
import { mathSyntax } from './math'
import { renderMath } from './mathRenderer'
import { taskLists } from './taskLists'

/** A scheme the link finder knows, a protocol-relative address or an e-mail address. */
const mayHoldLink = /https?:|ftp:|mailto:|\/\/|@/i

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
  // The link finder's own test scans every text with patterns the web view runs slowly; every link
  // it can find then holds one of these, so most texts are passed over at once.
  const test = md.linkify.test.bind(md.linkify)
  md.linkify.test = (text) => mayHoldLink.test(text) && test(text)
  md.use(taskLists)
  md.use(mathSyntax, renderMath)
  md.use(codeBlocks, renderMath)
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

/** Lines in the first batch of a long text; the later ones are sized to take about batchMs each. */
const firstBatchLines = 100
const batchMs = 6

/** The lines of the next batch, from how long the last one took: a task of a few milliseconds in the web view. */
function nextBatchLines(lines: number, tookMs: number): number {
  return Math.round(Math.min(2000, Math.max(25, (lines * batchMs) / Math.max(tookMs, 1))))
}

type BeginningListener = (beginning: MarkdownDocument) => void

interface Parse {
  text: string
  document: Promise<MarkdownDocument | null>
  /** Readers of the beginning of a long text, which is shown while the rest is parsed. */
  beginningListeners: Set<BeginningListener>
  /** Set while the rest of a long text is parsed. */
  beginning: MarkdownDocument | null
}

/**
 * The one parse of the active Markdown text: the preview and the outline read the same blocks and
 * headings, and a text already parsed costs nothing the second time. A long text is parsed in
 * batches with a pause for the page between them.
 */
export class MarkdownModel {
  readonly md: MarkdownIt
  private readonly parser: IncrementalBlockParser
  private latest: Parse | null = null
  private generation = 0

  constructor(
    md: MarkdownIt = createMarkdownParser(),
    private readonly pause: Pause = nextTask,
  ) {
    this.md = md
    this.parser = new IncrementalBlockParser(md)
  }

  /**
   * The document of source, or null when a call with another text came meanwhile. A text parsed in
   * batches first hands onBeginning the document of its first batch (its headings final), also to
   * a reader that comes later, while the rest is parsed.
   */
  parse(source: string, onBeginning?: BeginningListener): Promise<MarkdownDocument | null> {
    let latest = this.latest
    if (latest?.text !== source) {
      latest = { text: source, document: Promise.resolve(null), beginningListeners: new Set(), beginning: null }
      latest.document = this.parseLatest(latest, ++this.generation)
      this.latest = latest
    }
    if (onBeginning) {
      latest.beginningListeners.add(onBeginning)
      if (latest.beginning) onBeginning(latest.beginning)
    }
    return latest.document
  }

  private async parseLatest(parse: Parse, generation: number): Promise<MarkdownDocument | null> {
    const blocks: ParsedBlock[] = []
    const headings = new HeadingCollector()
    let lines = firstBatchLines
    const batches = this.parser.parseInBatches(parse.text, lines)
    for (let started = performance.now(), batch = batches.next(); !batch.done; started = performance.now(), batch = batches.next(lines)) {
      blocks.push(...batch.value)
      headings.add(batch.value)
      const first = blocks.length === batch.value.length
      // The text was one batch (unchanged, edited or short): nothing to wait for.
      if (first && this.parser.holds(parse.text)) break
      lines = nextBatchLines(lines, performance.now() - started)
      // A newer text restarts the parse; the unfinished generator keeps nothing of this one.
      if (!(await this.paused(generation))) return null
      if (first) {
        parse.beginning = { blocks: blocks.slice(), headings: headings.headings.slice() }
        for (const listener of parse.beginningListeners) listener(parse.beginning)
        if (!(await this.paused(generation))) return null
      }
    }
    parse.beginning = null
    parse.beginningListeners.clear()
    return { blocks, headings: headings.headings }
  }

  /** Pauses for the page, and answers whether the text of generation is still the latest. */
  private async paused(generation: number): Promise<boolean> {
    await this.pause()
    return generation === this.generation
  }
}

let shared: MarkdownModel | null = null

/** The page's model, made on first use. */
export function markdownModel(): MarkdownModel {
  shared ??= new MarkdownModel()
  return shared
}
