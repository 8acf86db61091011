import type { ShellBridge } from './DesktopContext'
import { normaliseSession, type SessionSnapshot } from './sessionSnapshot'

const storeFile = 'session.json'
const key = 'ovek-session'
const debounceMs = 500

/** The last-session snapshot: written 500 ms after the last change, or at once by `flush`. */
export class SessionStore {
  private pending: { snapshot: SessionSnapshot | null } | null = null
  private timer: ReturnType<typeof setTimeout> | null = null
  private opened: Promise<void> | null = null
  // Writes run one after another, and a flush waits for the ones before it.
  private writing: Promise<void> = Promise.resolve()

  constructor(
    private readonly shell: ShellBridge,
    private readonly storage: Pick<Storage, 'getItem' | 'setItem'> = window.localStorage,
  ) {}

  async load(): Promise<SessionSnapshot | null> {
    try {
      return normaliseSession(await this.read())
    } catch (error) {
      console.warn('ovek: failed to load session, starting empty', error)
      return null
    }
  }

  persistDebounced(snapshot: SessionSnapshot | null): void {
    this.pending = { snapshot }
    this.stopTimer()
    this.timer = setTimeout(() => void this.flush(), debounceMs)
  }

  async flush(): Promise<void> {
    this.stopTimer()
    const pending = this.pending
    // Emptied before the write, so a change made meanwhile becomes a pending snapshot of its own.
    this.pending = null
    if (pending !== null) {
      this.writing = this.writing.then(() =>
        this.write(pending.snapshot).catch((error: unknown) => console.warn('ovek: failed to persist session', error)),
      )
    }
    await this.writing
  }

  private stopTimer(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer)
      this.timer = null
    }
  }

  private async read(): Promise<unknown> {
    if (!this.shell.isDesktop) {
      const text = this.storage.getItem(key)
      return text === null ? null : JSON.parse(text)
    }
    await this.open()
    return this.shell.invoke('plugin:store|get', { store: storeFile, key })
  }

  private async write(snapshot: SessionSnapshot | null): Promise<void> {
    if (!this.shell.isDesktop) {
      this.storage.setItem(key, JSON.stringify(snapshot))
      return
    }
    await this.open()
    await this.shell.invoke('plugin:store|set', { store: storeFile, key, value: snapshot })
    await this.shell.invoke('plugin:store|save', { store: storeFile })
  }

  private open(): Promise<void> {
    this.opened ??= this.shell.invoke('plugin:store|load', { store: storeFile, autoSaveMs: 100 }).then(
      () => undefined,
      (error: unknown) => {
        this.opened = null
        throw error
      },
    )
    return this.opened
  }
}
