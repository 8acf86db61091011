import type { ShellBridge } from './DesktopContext'

/** A newer release than the running one. */
export interface UpdateOffer {
  version: string
  currentVersion: string
  notes: string | null
}

export interface ProgressReport {
  downloaded: number
  total: number | null
}

/** What the shell's updater answers to a check: the offer and the handle that holds it. */
interface CheckAnswer extends UpdateOffer {
  rid: number
}

type UpdaterEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

/** A thin wrapper of the shell's updater and process service. */
export class UpdateService {
  /** The updater's handle of the offered update. */
  private current: number | null = null
  /** Counts checks, so that only the latest one's handle is kept. */
  private checks = 0

  constructor(private readonly shell: ShellBridge) {}

  async check(): Promise<UpdateOffer | null> {
    this.clear()
    const check = ++this.checks
    const answer = await this.shell.invoke<CheckAnswer | null>('plugin:updater|check')
    if (answer === null) {
      return null
    }
    if (check === this.checks) {
      this.current = answer.rid
    } else {
      // A later check was started meanwhile: its handle is the one kept.
      this.release(answer.rid)
    }
    return { version: answer.version, currentVersion: answer.currentVersion, notes: answer.notes ?? null }
  }

  /** Resolves once the package is verified and installed. */
  async downloadAndInstall(onProgress: (report: ProgressReport) => void): Promise<void> {
    if (this.current === null) {
      throw 'updateNotFound'
    }
    let downloaded = 0
    let total: number | null = null
    const channel = this.shell.channel<UpdaterEvent>((message) => {
      switch (message.event) {
        case 'Started':
          total = message.data.contentLength ?? null
          onProgress({ downloaded: 0, total })
          break
        case 'Progress':
          downloaded += message.data.chunkLength
          onProgress({ downloaded, total })
          break
        case 'Finished':
          onProgress({ downloaded: total ?? downloaded, total })
          break
      }
    })
    try {
      await this.shell.invoke('plugin:updater|download_and_install', { rid: this.current, onEvent: channel.id })
    } finally {
      channel.close()
    }
  }

  relaunch(): Promise<void> {
    return this.shell.invoke('plugin:process|relaunch')
  }

  /** Forgets the offer and releases its handle; a failed release does not matter. */
  clear(): void {
    const rid = this.current
    this.current = null
    if (rid !== null) {
      this.release(rid)
    }
  }

  private release(rid: number): void {
    this.shell.invoke('plugin:resources|close', { rid }).catch(() => {})
  }
}
