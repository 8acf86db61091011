import type { ShellBridge } from './DesktopContext'

export const closeRequestedEvent = 'ovek-window://close-requested'

/** The window close guard and Quit; both do nothing outside the desktop shell. */
export class WindowService {
  private allowClose = false
  private deciding = false

  constructor(private readonly shell: ShellBridge) {}

  /** While installed, the page decides every close of the window. Returns the remover. */
  installCloseGuard(handler: () => Promise<boolean>): () => void {
    if (!this.shell.isDesktop) {
      return () => {}
    }
    return this.shell.listen(closeRequestedEvent, () => void this.decide(handler))
  }

  async quitApp(): Promise<void> {
    if (!this.shell.isDesktop) {
      return
    }
    this.allowClose = true
    await this.shell.invoke('quit_app')
  }

  private async decide(handler: () => Promise<boolean>): Promise<void> {
    if (this.deciding) {
      return
    }
    this.deciding = true
    try {
      if (!this.allowClose && !(await handler())) {
        return
      }
      this.allowClose = true
      await this.shell.invoke('plugin:window|destroy')
    } catch (error) {
      console.warn('ovek: window close failed', error)
    } finally {
      this.deciding = false
    }
  }
}
