import { shallowRef } from 'vue'
import type { ShellBridge } from './DesktopContext'

/** The user's home folder as the desktop shell reports it; null in a browser and until it is known. */
export class HomeFolder {
  private readonly known = shallowRef<string | null>(null)
  private asked = false

  constructor(private readonly shell: Pick<ShellBridge, 'isDesktop' | 'invoke'>) {}

  get path(): string | null {
    return this.known.value
  }

  /** Asks the shell once; a failure leaves the folder unknown. */
  async load(): Promise<void> {
    if (this.asked || !this.shell.isDesktop) {
      return
    }
    this.asked = true
    try {
      this.known.value = await this.shell.invoke<string>('fs_home_dir')
    } catch (error) {
      console.warn('ovek: failed to read the home folder', error)
    }
  }
}
