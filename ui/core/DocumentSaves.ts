import { shallowRef } from 'vue'
import type { BackendClient, FileVersion } from './BackendClient'
import type { DiskState } from './DiskState'
import { errorMessage } from './errors'
import { basename } from './paths'

export type OverwriteChoice = 'overwrite' | 'cancel'

export interface OverwritePrompt {
  fileName: string
}

interface Deps {
  backend: Pick<BackendClient, 'writeFile' | 'fileVersion'>
  disk: DiskState
}

/**
 * Writes documents against the version their text was based on, so a change made by another
 * program is never overwritten unasked; the answered version becomes the document's.
 */
export class DocumentSaves {
  private readonly prompt = shallowRef<OverwritePrompt | null>(null)
  private answerPrompt: ((choice: OverwriteChoice) => void) | null = null

  constructor(private readonly deps: Deps) {}

  get overwritePrompt(): OverwritePrompt | null {
    return this.prompt.value
  }

  resolveOverwritePrompt(choice: OverwriteChoice): void {
    const answer = this.answerPrompt
    this.answerPrompt = null
    this.prompt.value = null
    answer?.(choice)
  }

  /** True when written; false when the user kept the file on disk. Failures are thrown as error values. */
  async write(path: string, content: string): Promise<boolean> {
    const { backend, disk } = this.deps
    // A deleted file is written back; one whose version was never learnt cannot be checked.
    const base = disk.isDeleted(path) ? null : (disk.version(path) ?? null)
    let version: FileVersion
    try {
      version = await backend.writeFile(path, content, base)
    } catch (error) {
      if (errorMessage(error) !== 'changedOnDisk') throw error
      if ((await this.ask(basename(path))) !== 'overwrite') return false
      version = await backend.writeFile(path, content, null)
    }
    disk.setVersion(path, version)
    return true
  }

  /** Records the version of a file whose text the document now holds, e.g. one just saved under a new name. */
  async learnVersion(path: string): Promise<void> {
    try {
      const version = await this.deps.backend.fileVersion(path)
      if (version !== null) this.deps.disk.setVersion(path, version)
    } catch (error) {
      console.warn('ovek: reading the version of a file failed', error)
    }
  }

  private ask(fileName: string): Promise<OverwriteChoice> {
    this.prompt.value = { fileName }
    return new Promise((resolve) => (this.answerPrompt = resolve))
  }
}
