import { inject, type InjectionKey } from 'vue'
import type { LicensesStore } from '../dialogs/LicensesStore'
import type { UpdateStore } from '../dialogs/UpdateStore'
import type { EditorViewState, HostedModel } from '../editor/codeEditorApi'
import type { CodeEditorLoader } from '../editor/CodeEditorLoader'
import type { EditorModelRegistry } from '../editor/EditorModelRegistry'
import type { EditorStore } from '../editor/EditorStore'
import type { ViewerStore } from '../editor/ViewerStore'
import type { SearchCoordinator } from '../search/SearchCoordinator'
import type { SearchStore } from '../search/SearchStore'
import type { AutoSave } from './AutoSave'
import type { ClipboardService } from './ClipboardService'
import type { CrashRecovery } from './CrashRecovery'
import type { DesktopContext } from './DesktopContext'
import type { DiskChanges } from './DiskChanges'
import type { DiskState } from './DiskState'
import type { DocumentExport } from './DocumentExport'
import type { FolderWatch } from './FolderWatch'
import type { HomeFolder } from './HomeFolder'
import type { LanguageService } from './LanguageService'
import type { LinkFollower } from './LinkFollower'
import type { MemoryRelease } from './MemoryRelease'
import type { NativeMenuService } from './NativeMenuService'
import type { PreviewImageFiles } from './PreviewFiles'
import type { SessionStore } from './SessionStore'
import type { SettingsStore } from './SettingsStore'
import type { Texts } from './Texts'
import type { SystemOpenService } from './SystemOpenService'
import type { ThemeService } from './ThemeService'
import type { WindowService } from './WindowService'
import type { WindowTitle } from './WindowTitle'
import type { WorkspaceCoordinator } from './WorkspaceCoordinator'
import type { WorkspaceStore } from './WorkspaceStore'

export const workspaceKey: InjectionKey<WorkspaceStore> = Symbol('workspace')
export const coordinatorKey: InjectionKey<WorkspaceCoordinator> = Symbol('coordinator')
export const editorKey: InjectionKey<EditorStore> = Symbol('editor')
export const viewerKey: InjectionKey<ViewerStore> = Symbol('viewer')
export const searchKey: InjectionKey<SearchStore> = Symbol('search')
export const searchCoordinatorKey: InjectionKey<SearchCoordinator> = Symbol('searchCoordinator')
export const settingsKey: InjectionKey<SettingsStore> = Symbol('settings')
export const themeKey: InjectionKey<ThemeService> = Symbol('theme')
export const modelRegistryKey: InjectionKey<EditorModelRegistry<HostedModel, EditorViewState>> = Symbol('modelRegistry')
export const codeEditorLoaderKey: InjectionKey<CodeEditorLoader> = Symbol('codeEditorLoader')
export const languageKey: InjectionKey<LanguageService> = Symbol('language')
export const textsKey: InjectionKey<Texts> = Symbol('texts')
export const desktopKey: InjectionKey<DesktopContext> = Symbol('desktop')
export const menuKey: InjectionKey<NativeMenuService> = Symbol('menu')
export const sessionKey: InjectionKey<SessionStore> = Symbol('session')
export const recoveryKey: InjectionKey<CrashRecovery> = Symbol('recovery')
export const autoSaveKey: InjectionKey<AutoSave> = Symbol('autoSave')
export const windowKey: InjectionKey<WindowService> = Symbol('window')
export const systemOpenKey: InjectionKey<SystemOpenService> = Symbol('systemOpen')
export const clipboardKey: InjectionKey<ClipboardService> = Symbol('clipboard')
export const licensesKey: InjectionKey<LicensesStore> = Symbol('licenses')
export const updatesKey: InjectionKey<UpdateStore> = Symbol('updates')
export const homeKey: InjectionKey<HomeFolder> = Symbol('home')
export const diskKey: InjectionKey<DiskState> = Symbol('disk')
export const diskChangesKey: InjectionKey<DiskChanges> = Symbol('diskChanges')
export const folderWatchKey: InjectionKey<FolderWatch> = Symbol('folderWatch')
export const windowTitleKey: InjectionKey<WindowTitle> = Symbol('windowTitle')
export const previewFilesKey: InjectionKey<PreviewImageFiles> = Symbol('previewFiles')
export const linksKey: InjectionKey<LinkFollower> = Symbol('links')
export const exportsKey: InjectionKey<DocumentExport> = Symbol('exports')
export const memoryReleaseKey: InjectionKey<MemoryRelease> = Symbol('memoryRelease')

/** Injects a service that the application root always provides. */
export function use<T>(key: InjectionKey<T>): T {
  const service = inject(key)
  if (service === undefined) {
    throw new Error(`${String(key.description)} is not provided`)
  }
  return service
}

/** The translation function for templates; re-renders when the language changes. */
export function useTexts(): Texts['t'] {
  const texts = use(textsKey)
  return (key, params) => texts.t(key, params)
}
