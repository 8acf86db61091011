import type { ShellBridge } from './DesktopContext'
import { type SettingsRecord, validateSettings } from './settingsRecord'

const storeFile = 'settings.json'
const key = 'ovek-settings'

/** Reads and writes the settings record: the shell's key-value store, or local storage in a browser. */
export class SettingsPersistence {
  private opened: Promise<void> | null = null

  constructor(
    private readonly shell: ShellBridge,
    private readonly storage: Pick<Storage, 'getItem' | 'setItem'> = window.localStorage,
  ) {}

  async load(): Promise<SettingsRecord> {
    try {
      return validateSettings(await this.read())
    } catch (error) {
      console.warn('ovek: failed to load settings, using defaults', error)
      return validateSettings(undefined)
    }
  }

  async persist(record: SettingsRecord): Promise<void> {
    try {
      if (this.shell.isDesktop) {
        await this.open()
        await this.shell.invoke('plugin:store|set', { store: storeFile, key, value: record })
      } else {
        this.storage.setItem(key, JSON.stringify(record))
      }
    } catch (error) {
      console.warn('ovek: failed to persist settings', error)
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
