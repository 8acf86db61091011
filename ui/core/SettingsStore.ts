import { reactive } from 'vue'
import type { AutostartService } from './AutostartService'
import type { SettingsPersistence } from './SettingsPersistence'
import {
  type AutoSaveMode,
  clampSidebarWidth,
  defaultSettings,
  type LanguageSetting,
  recentLimit,
  type SettingsRecord,
  type SidebarView,
  type ThemeSetting,
  type ViewMode,
} from './settingsRecord'

interface SettingsState extends SettingsRecord {
  initialized: boolean
  dialogOpen: boolean
  autostartEnabled: boolean
}

function withFront(list: readonly string[], path: string): string[] {
  return [path, ...list.filter((entry) => entry !== path)].slice(0, recentLimit)
}

/** The user's preferences; every change of a persisted member writes the whole record. */
export class SettingsStore {
  private readonly s = reactive<SettingsState>({
    ...defaultSettings,
    recentFiles: [],
    recentFolders: [],
    initialized: false,
    dialogOpen: false,
    autostartEnabled: false,
  })

  constructor(
    private readonly persistence: Pick<SettingsPersistence, 'load' | 'persist'>,
    private readonly autostart: Pick<AutostartService, 'readEnabled' | 'setEnabled'>,
  ) {}

  get theme(): ThemeSetting { return this.s.theme }
  get viewMode(): ViewMode { return this.s.viewMode }
  get sidebarVisible(): boolean { return this.s.sidebarVisible }
  get sidebarWidth(): number { return this.s.sidebarWidth }
  get sidebarView(): SidebarView { return this.s.sidebarView }
  get language(): LanguageSetting { return this.s.language }
  get checkUpdatesEnabled(): boolean { return this.s.checkUpdatesEnabled }
  get restoreSession(): boolean { return this.s.restoreSession }
  get autoSave(): AutoSaveMode { return this.s.autoSave }
  get showHiddenFiles(): boolean { return this.s.showHiddenFiles }
  get recentFiles(): readonly string[] { return this.s.recentFiles }
  get recentFolders(): readonly string[] { return this.s.recentFolders }
  get initialized(): boolean { return this.s.initialized }
  get dialogOpen(): boolean { return this.s.dialogOpen }
  get autostartEnabled(): boolean { return this.s.autostartEnabled }

  async initialize(): Promise<void> {
    if (this.s.initialized) {
      return
    }
    Object.assign(this.s, await this.persistence.load(), { initialized: true })
  }

  setTheme(theme: ThemeSetting): void { this.change({ theme }) }
  setViewMode(viewMode: ViewMode): void { this.change({ viewMode }) }
  toggleSidebar(): void { this.change({ sidebarVisible: !this.s.sidebarVisible }) }
  setSidebarWidth(px: number): void { this.s.sidebarWidth = clampSidebarWidth(px) }
  persistSidebarWidth(): void { void this.write() }
  resetSidebarWidth(): void { this.change({ sidebarWidth: defaultSettings.sidebarWidth }) }
  setSidebarView(sidebarView: SidebarView): void { this.change({ sidebarView }) }
  setCheckUpdatesEnabled(flag: boolean): void { this.change({ checkUpdatesEnabled: flag }) }
  setRestoreSession(flag: boolean): void { this.change({ restoreSession: flag }) }
  setAutoSave(mode: AutoSaveMode): void { this.change({ autoSave: mode }) }
  setShowHiddenFiles(flag: boolean): void { this.change({ showHiddenFiles: flag }) }
  addRecentFile(path: string): void { this.change({ recentFiles: withFront(this.s.recentFiles, path) }) }
  addRecentFolder(path: string): void { this.change({ recentFolders: withFront(this.s.recentFolders, path) }) }
  removeRecentFile(path: string): void { this.change({ recentFiles: this.s.recentFiles.filter((p) => p !== path) }) }
  removeRecentFolder(path: string): void { this.change({ recentFolders: this.s.recentFolders.filter((p) => p !== path) }) }

  /** Resolves once the record carrying the new language is written. */
  setLanguage(language: LanguageSetting): Promise<void> {
    Object.assign(this.s, { language })
    return this.write()
  }

  async openDialog(): Promise<void> {
    this.s.dialogOpen = true
    this.s.autostartEnabled = await this.autostart.readEnabled()
  }

  closeDialog(): void {
    this.s.dialogOpen = false
  }

  async setAutostart(flag: boolean): Promise<void> {
    this.s.autostartEnabled = await this.autostart.setEnabled(flag)
  }

  /** The persisted members only, as a plain copy. */
  record(): SettingsRecord {
    const s = this.s
    return {
      theme: s.theme,
      viewMode: s.viewMode,
      sidebarVisible: s.sidebarVisible,
      sidebarWidth: s.sidebarWidth,
      sidebarView: s.sidebarView,
      language: s.language,
      checkUpdatesEnabled: s.checkUpdatesEnabled,
      restoreSession: s.restoreSession,
      autoSave: s.autoSave,
      showHiddenFiles: s.showHiddenFiles,
      recentFiles: [...s.recentFiles],
      recentFolders: [...s.recentFolders],
    }
  }

  private change(patch: Partial<SettingsRecord>): void {
    Object.assign(this.s, patch)
    void this.write()
  }

  private write(): Promise<void> {
    return this.persistence.persist(this.record())
  }
}
