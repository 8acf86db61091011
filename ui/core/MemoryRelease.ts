import { watch } from 'vue'
import type { ShellBridge } from './DesktopContext'
import type { WorkspaceStore } from './WorkspaceStore'

/** How the wait for a quiet page is paced. */
export interface QuietTiming {
  tickMs: number
  /** The page is quiet after this many ticks in a row that each ran on time. */
  quietTicks: number
  /** A tick this much later than asked for means the page was busy in between. */
  lateMs: number
  /** A page that is never quiet this long after the change is left alone until the next one. */
  giveUpMs: number
}

export const defaultQuietTiming: QuietTiming = { tickMs: 250, quietTicks: 4, lateMs: 50, giveUpMs: 60_000 }

/** Something that works off the page's thread and holds memory while idle (a worker). */
export interface ReleaseParticipant {
  /** Work is under way: the page is not quiet yet, though its own thread may be. */
  busy(): boolean
  /** Lets go of what it holds idle, just before the collection. */
  drop(): void
}

const participants = new Set<ReleaseParticipant>()

/**
 * Has the release wait for participant's work and take what it holds idle at the same moment and
 * with the same collection, not in a pause of its own later. Answers the remover.
 */
export function joinMemoryRelease(participant: ReleaseParticipant): () => void {
  participants.add(participant)
  return () => participants.delete(participant)
}

const participantsBusy = () => [...participants].some((p) => p.busy())

// Any of these restarts the wait: the collection stops the page for tens of milliseconds, which
// should not fall into the user's typing or scrolling.
const inputEvents = ['keydown', 'pointerdown', 'wheel'] as const

/**
 * Once what the window shows has changed (the welcome page, a folder, a document) and the page has
 * then been quiet for a while, with no input from the user, has the web view's process collect the
 * page's garbage. The engine's own timer would do it seconds later, in the middle of whatever
 * happens then, and wake an idle window to do it.
 */
export class MemoryRelease {
  private timer: ReturnType<typeof setTimeout> | null = null
  private userActed = false
  private readonly onInput = () => (this.userActed = true)

  constructor(
    private readonly shell: ShellBridge,
    private readonly ws: Pick<WorkspaceStore, 'rootPath' | 'activePath'>,
    private readonly timing: QuietTiming = defaultQuietTiming,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** Follows the workspace until the returned stopper is called; nothing outside the desktop shell. */
  start(): () => void {
    if (!this.shell.isDesktop) return () => {}
    const stopWatching = watch(
      () => [this.ws.rootPath, this.ws.activePath],
      () => this.waitForQuiet(),
      { immediate: true },
    )
    return () => {
      stopWatching()
      this.cancel()
    }
  }

  private waitForQuiet(): void {
    this.cancel()
    const { tickMs, quietTicks, lateMs, giveUpMs } = this.timing
    const started = this.now()
    let due = started + tickMs
    let onTime = 0
    this.userActed = false
    for (const type of inputEvents) window.addEventListener(type, this.onInput, { capture: true, passive: true })
    const tick = () => {
      const at = this.now()
      onTime = at - due > lateMs || this.userActed || participantsBusy() ? 0 : onTime + 1
      this.userActed = false
      this.timer = null
      if (onTime >= quietTicks) {
        this.cancel()
        void this.release()
      } else if (at - started >= giveUpMs) {
        this.cancel()
      } else {
        due = at + tickMs
        this.timer = setTimeout(tick, tickMs)
      }
    }
    this.timer = setTimeout(tick, tickMs)
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
    for (const type of inputEvents) window.removeEventListener(type, this.onInput, { capture: true })
  }

  private async release(): Promise<void> {
    for (const participant of participants) participant.drop()
    try {
      await this.shell.invoke('plugin:window|release_memory')
    } catch (error) {
      console.warn('ovek: the page memory was not released', error)
    }
  }
}
