import { languages } from './Texts'

export type ThemeSetting = 'light' | 'dark'
export type ViewMode = 'editor' | 'split' | 'preview'
export type LanguageSetting = 'system' | (typeof languages)[number]
export const autoSaveModes = ['off', 'afterDelay', 'onFocusLoss'] as const
export type AutoSaveMode = (typeof autoSaveModes)[number]
export const sidebarViews = ['files', 'outline'] as const
export type SidebarView = (typeof sidebarViews)[number]

export interface SettingsRecord {
  theme: ThemeSetting
  viewMode: ViewMode
  sidebarVisible: boolean
  sidebarWidth: number
  sidebarView: SidebarView
  language: LanguageSetting
  checkUpdatesEnabled: boolean
  restoreSession: boolean
  autoSave: AutoSaveMode
  showHiddenFiles: boolean
  recentFiles: string[]
  recentFolders: string[]
}

export const defaultSettings: Readonly<SettingsRecord> = Object.freeze({
  theme: 'light',
  viewMode: 'split',
  sidebarVisible: true,
  sidebarWidth: 240,
  sidebarView: 'files',
  language: 'system',
  checkUpdatesEnabled: false,
  restoreSession: true,
  autoSave: 'off',
  showHiddenFiles: false,
  recentFiles: [],
  recentFolders: [],
})

export const recentLimit = 5

export const minSidebarWidth = 180
export const maxSidebarWidth = 480

export function clampSidebarWidth(px: number): number {
  return Number.isFinite(px) ? Math.min(maxSidebarWidth, Math.max(minSidebarWidth, Math.round(px))) : defaultSettings.sidebarWidth
}

function oneOf<T extends string>(value: unknown, accepted: readonly T[], fallback: T): T {
  return accepted.includes(value as T) ? (value as T) : fallback
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback
}

function recentList(value: unknown): string[] {
  if (!Array.isArray(value) || !value.every((entry) => typeof entry === 'string')) {
    return []
  }
  return [...new Set(value as string[])].slice(0, recentLimit)
}

/** Reads a stored value member by member; anything unusable reads as its default. */
export function validateSettings(stored: unknown): SettingsRecord {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) {
    return { ...defaultSettings, recentFiles: [], recentFolders: [] }
  }
  const s = stored as Record<string, unknown>
  const d = defaultSettings
  return {
    theme: oneOf(s.theme, ['light', 'dark'], d.theme),
    viewMode: oneOf(s.viewMode, ['editor', 'split', 'preview'], d.viewMode),
    sidebarVisible: flag(s.sidebarVisible, d.sidebarVisible),
    sidebarWidth: typeof s.sidebarWidth === 'number' ? clampSidebarWidth(s.sidebarWidth) : d.sidebarWidth,
    sidebarView: oneOf(s.sidebarView, sidebarViews, d.sidebarView),
    language: oneOf(s.language, ['system', ...languages], d.language),
    checkUpdatesEnabled: flag(s.checkUpdatesEnabled, d.checkUpdatesEnabled),
    restoreSession: flag(s.restoreSession, d.restoreSession),
    autoSave: oneOf(s.autoSave, autoSaveModes, d.autoSave),
    showHiddenFiles: flag(s.showHiddenFiles, d.showHiddenFiles),
    recentFiles: recentList(s.recentFiles),
    recentFolders: recentList(s.recentFolders),
  }
}
