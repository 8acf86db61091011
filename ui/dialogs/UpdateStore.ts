import { reactive } from 'vue'
import type { UpdateService } from '../core/UpdateService'

export type UpdatePhase = 'checking' | 'available' | 'upToDate' | 'downloading' | 'installed' | 'error'

interface UpdateState {
  open: boolean
  phase: UpdatePhase
  version: string | null
  currentVersion: string | null
  notes: string | null
  downloaded: number
  total: number | null
  error: string | null
  /** A check asked for from the menu is under way (the phase alone starts out as checking). */
  checkRunning: boolean
}

const initialState = (): UpdateState => ({
  open: false,
  phase: 'checking',
  version: null,
  currentVersion: null,
  notes: null,
  downloaded: 0,
  total: null,
  error: null,
  checkRunning: false,
})

/** The text of a failure: the error's message when it is a text or an error object, else empty. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') {
    return error
  }
  return error instanceof Error ? error.message : ''
}

export interface UpdateStoreDeps {
  service: Pick<UpdateService, 'check' | 'downloadAndInstall' | 'relaunch' | 'clear'>
  isDesktop: boolean
  /** Asks about unsaved work before the application ends for the restart; false keeps it running. */
  canRestart: () => Promise<boolean>
}

/** The software update dialog's state machine. */
export class UpdateStore {
  private readonly s = reactive<UpdateState>(initialState())
  /** Counts checks, so that an outcome overtaken by a later check is dropped. */
  private checks = 0

  constructor(private readonly deps: UpdateStoreDeps) {}

  get open(): boolean { return this.s.open }
  get phase(): UpdatePhase { return this.s.phase }
  get version(): string | null { return this.s.version }
  get currentVersion(): string | null { return this.s.currentVersion }
  get notes(): string | null { return this.s.notes }
  get downloaded(): number { return this.s.downloaded }
  get total(): number | null { return this.s.total }
  get error(): string | null { return this.s.error }

  get progressPercent(): number | null {
    const { downloaded, total } = this.s
    return total === null || total <= 0 ? null : Math.min(100, Math.round((100 * downloaded) / total))
  }

  get busy(): boolean {
    return (this.s.phase === 'checking' && this.s.checkRunning) || this.s.phase === 'downloading'
  }

  async checkInteractive(): Promise<void> {
    if (!this.deps.isDesktop || this.busy) {
      return
    }
    const check = ++this.checks
    Object.assign(this.s, initialState(), { open: true, phase: 'checking', checkRunning: true })
    try {
      const offer = await this.deps.service.check()
      if (check !== this.checks) {
        return
      }
      if (offer === null) {
        this.s.phase = 'upToDate'
      } else {
        Object.assign(this.s, { phase: 'available', ...offer })
      }
    } catch (error) {
      if (check === this.checks) {
        Object.assign(this.s, { phase: 'error', error: failureText(error) })
      }
    } finally {
      if (check === this.checks) {
        this.s.checkRunning = false
      }
    }
  }

  /** Silent: only an offer shows the dialog, and only if nothing opened it meanwhile. */
  async checkOnStartup(): Promise<void> {
    if (!this.deps.isDesktop || this.s.open) {
      return
    }
    const check = ++this.checks
    try {
      const offer = await this.deps.service.check()
      if (offer !== null && check === this.checks && !this.s.open) {
        Object.assign(this.s, initialState(), { open: true, phase: 'available', ...offer })
      }
    } catch (error) {
      console.warn('ovek: startup update check failed', error)
    }
  }

  async download(): Promise<void> {
    if (this.s.phase !== 'available') {
      return
    }
    Object.assign(this.s, { phase: 'downloading', downloaded: 0, total: null })
    try {
      await this.deps.service.downloadAndInstall(({ downloaded, total }) => Object.assign(this.s, { downloaded, total }))
      this.s.phase = 'installed'
    } catch (error) {
      Object.assign(this.s, { phase: 'error', error: failureText(error) })
      this.deps.service.clear()
    }
  }

  async restart(): Promise<void> {
    if (this.s.phase !== 'installed' || !(await this.deps.canRestart())) {
      return
    }
    try {
      await this.deps.service.relaunch()
    } catch (error) {
      Object.assign(this.s, { phase: 'error', error: failureText(error) })
    }
  }

  dismiss(): void {
    if (this.s.phase === 'downloading') {
      return
    }
    this.s.open = false
    this.deps.service.clear()
  }
}
