import type { ShellBridge } from './DesktopContext'

/** Launch at login, through the shell's login-item facility. */
export class AutostartService {
  constructor(private readonly shell: ShellBridge) {}

  get available(): boolean {
    return this.shell.isDesktop
  }

  async readEnabled(): Promise<boolean> {
    if (!this.shell.isDesktop) {
      return false
    }
    try {
      return (await this.shell.invoke<boolean>('plugin:autostart|is_enabled')) === true
    } catch (error) {
      console.warn('ovek: failed to read autostart state', error)
      return false
    }
  }

  async setEnabled(flag: boolean): Promise<boolean> {
    if (!this.shell.isDesktop) {
      return false
    }
    try {
      await this.shell.invoke(flag ? 'plugin:autostart|enable' : 'plugin:autostart|disable')
    } catch (error) {
      console.warn('ovek: failed to update autostart state', error)
    }
    return this.readEnabled()
  }
}
