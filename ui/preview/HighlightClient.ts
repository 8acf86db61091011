import { fenceLanguage, type HighlightAnswer, type HighlightRequest, type PreviewTheme } from './CodeHighlighter'
import HighlightWorker from './highlightWorker?worker'
import { joinMemoryRelease } from '../core/MemoryRelease'

/** The part of a Worker the client uses. */
export interface HighlightPort {
  postMessage(message: HighlightRequest): void
  addEventListener(type: 'message' | 'error' | 'messageerror', listener: (event: Event) => void): void
  terminate(): void
}

/** Highlighted HTML kept, in characters: enough for the blocks around the view, bounded over a long session. */
const defaultCapacity = 8_000_000

/**
 * A worker with nothing to do is stopped after this long: its compiled grammars hold tens of
 * megabytes, and the answers it gave stay in the cache. The next request starts a new one, which
 * takes a fraction of a second, so the wait is short: once a document's first screens are coloured.
 */
const defaultIdleMs = 3_000

interface Pending {
  key: string
  resolve: (highlighted: boolean) => void
}

/**
 * The page's side of code highlighting: asks the highlighting worker and keeps its answers, so that
 * a block can be rendered with the HTML already made without waiting. A worker that cannot start or
 * fails leaves all code plain.
 */
export class HighlightClient {
  private port: HighlightPort | null = null
  private failed = false
  private nextId = 1
  private readonly pending = new Map<number, Pending>()
  private readonly asked = new Map<string, Promise<boolean>>()
  /** Oldest first: a hit moves an entry to the end. */
  private readonly cache = new Map<string, string>()
  private cached = 0
  private idleTimer: ReturnType<typeof setTimeout> | undefined

  constructor(
    private readonly startWorker: () => HighlightPort = () => new HighlightWorker(),
    private readonly capacity = defaultCapacity,
    private readonly idleMs = defaultIdleMs,
  ) {}

  /**
   * The highlighted HTML of code in a fence whose info word is word: null when it shows plain
   * for good (a language we never highlight, or no highlighter), undefined until it was requested
   * and answered.
   */
  lookup(code: string, word: string, theme: PreviewTheme): string | null | undefined {
    const language = fenceLanguage(word)
    if (language === undefined || this.failed) return null
    const key = keyOf(code, language, theme)
    const html = this.cache.get(key)
    if (html !== undefined) {
      this.cache.delete(key)
      this.cache.set(key, html)
    }
    return html
  }

  /**
   * Asks for the highlighting of code (see lookup): true once lookup has it, false when it stays
   * plain this time (a grammar that failed to load is tried again by a later request); null for a
   * language we never highlight.
   */
  request(code: string, word: string, theme: PreviewTheme): Promise<boolean> | null {
    const language = fenceLanguage(word)
    if (language === undefined) return null
    const key = keyOf(code, language, theme)
    if (this.cache.has(key)) return Promise.resolve(true)
    let asking = this.asked.get(key)
    if (!asking) {
      const port = this.open()
      if (!port) return Promise.resolve(false)
      const id = this.nextId++
      asking = new Promise<boolean>((resolve) => this.pending.set(id, { key, resolve }))
      this.asked.set(key, asking)
      clearTimeout(this.idleTimer)
      port.postMessage({ id, code, language, theme })
    }
    return asking
  }

  /** Whether the worker has requests to answer. */
  get working(): boolean {
    return this.pending.size > 0
  }

  /** Stops the worker now when it has nothing to do. */
  stopIfIdle(): void {
    if (this.working) return
    clearTimeout(this.idleTimer)
    this.port?.terminate()
    this.port = null
  }

  private stopWhenIdle(): void {
    clearTimeout(this.idleTimer)
    this.idleTimer = setTimeout(() => this.stopIfIdle(), this.idleMs)
  }

  private open(): HighlightPort | null {
    if (this.failed) return null
    if (this.port) return this.port
    try {
      const port = this.startWorker()
      port.addEventListener('message', (event) => this.answered((event as MessageEvent<HighlightAnswer>).data))
      port.addEventListener('error', (event) => this.fail(event))
      port.addEventListener('messageerror', (event) => this.fail(event))
      this.port = port
    } catch (error) {
      this.fail(error)
    }
    return this.port
  }

  private answered({ id, html }: HighlightAnswer): void {
    const pending = this.pending.get(id)
    if (!pending) return
    this.pending.delete(id)
    this.asked.delete(pending.key)
    if (html !== null) this.keep(pending.key, html)
    pending.resolve(html !== null)
    if (this.pending.size === 0) this.stopWhenIdle()
  }

  private keep(key: string, html: string): void {
    this.cache.set(key, html)
    this.cached += key.length + html.length
    // The newest entry stays even when it alone is over the capacity: it was asked for to be shown.
    for (const [oldKey, oldHtml] of this.cache) {
      if (this.cached <= this.capacity || oldKey === key) break
      this.cache.delete(oldKey)
      this.cached -= oldKey.length + oldHtml.length
    }
  }

  private fail(reason: unknown): void {
    if (this.failed) return
    this.failed = true
    clearTimeout(this.idleTimer)
    this.port?.terminate()
    this.port = null
    console.warn('ovek: the syntax highlighter stopped; code shows plain', reason)
    for (const { resolve } of this.pending.values()) resolve(false)
    this.pending.clear()
    this.asked.clear()
  }
}

function keyOf(code: string, language: string, theme: PreviewTheme): string {
  return `${theme}\n${language}\n${code}`
}

/** The page's one highlighting client. */
export const sharedHighlights = new HighlightClient()
joinMemoryRelease({ busy: () => sharedHighlights.working, drop: () => sharedHighlights.stopIfIdle() })
