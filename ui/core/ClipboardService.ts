import type { ShellBridge } from './DesktopContext'

export class ClipboardService {
  constructor(
    private readonly shell: ShellBridge,
    private readonly browserClipboard: Pick<Clipboard, 'writeText'> | undefined = navigator.clipboard,
  ) {}

  /** Puts plain text on the clipboard; a failure reaches the caller. Silently nothing without any clipboard. */
  async writeText(text: string): Promise<void> {
    if (this.shell.isDesktop) {
      await this.shell.invoke('plugin:clipboard|write_text', { text })
    } else {
      await this.browserClipboard?.writeText(text)
    }
  }
}
