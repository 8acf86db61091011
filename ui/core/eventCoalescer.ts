import type { WatchEvent } from './BackendClient'

/** What changed during one burst; overflow means events were lost and anything may have changed. */
export interface ChangeBatch {
  paths: ReadonlySet<string>
  overflow: boolean
}

export interface CoalescerTiming {
  /** The flush comes this long after the last event… */
  quietMs: number
  /** …but no later than this after the first one, however long the burst goes on. */
  maxWaitMs: number
}

export const defaultTiming: CoalescerTiming = { quietMs: 200, maxWaitMs: 1000 }

/**
 * Gathers watch events into one flush per burst. Flushes never overlap: events arriving during
 * one are gathered for the next. Reads of files ("access") change nothing and are dropped.
 */
export class EventCoalescer {
  private paths = new Set<string>()
  private overflow = false
  private firstAt: number | null = null
  private timer: ReturnType<typeof setTimeout> | null = null
  private flushing = false
  private disposed = false

  constructor(
    private readonly flush: (batch: ChangeBatch) => Promise<void>,
    private readonly timing: CoalescerTiming = defaultTiming,
  ) {}

  push(event: WatchEvent): void {
    if (this.disposed || event.kind === 'access') return
    if (event.kind === 'other' && event.paths.length === 0) {
      this.overflow = true
      this.paths.clear()
    } else if (!this.overflow) {
      event.paths.forEach((path) => this.paths.add(path))
    }
    this.firstAt ??= Date.now()
    if (!this.flushing) this.arm()
  }

  /** Drops what is gathered; nothing is flushed afterwards. */
  dispose(): void {
    this.disposed = true
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
  }

  private arm(): void {
    if (this.timer !== null) clearTimeout(this.timer)
    const first = this.firstAt ?? Date.now()
    const delay = Math.min(this.timing.quietMs, first + this.timing.maxWaitMs - Date.now())
    this.timer = setTimeout(() => void this.run(), Math.max(0, delay))
  }

  private async run(): Promise<void> {
    this.timer = null
    const batch: ChangeBatch = { paths: this.paths, overflow: this.overflow }
    this.paths = new Set()
    this.overflow = false
    this.firstAt = null
    this.flushing = true
    try {
      await this.flush(batch)
    } catch (error) {
      console.warn('ovek: handling changes on disk failed', error)
    } finally {
      this.flushing = false
      if (!this.disposed && this.firstAt !== null) this.arm()
    }
  }
}
