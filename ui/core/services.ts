import type { App } from 'vue'
import { LicensesStore } from '../dialogs/LicensesStore'
import { UpdateStore } from '../dialogs/UpdateStore'
import type { EditorViewState, HostedModel } from '../editor/codeEditorApi'
import { CodeEditorEditing } from '../editor/codeEditorEditing'
import { CodeEditorLoader } from '../editor/CodeEditorLoader'
import { EditorModelRegistry } from '../editor/EditorModelRegistry'
import { EditorStore } from '../editor/EditorStore'
import { ViewerStore } from '../editor/ViewerStore'
import { SearchCoordinator } from '../search/SearchCoordinator'
import { SearchStore } from '../search/SearchStore'
import { AutoSave } from './AutoSave'
import { AutostartService } from './AutostartService'
import { BackendClient } from './BackendClient'
import { BackupService } from './BackupService'
import { ClipboardService } from './ClipboardService'
import { CrashRecovery } from './CrashRecovery'
import { DesktopContext } from './DesktopContext'
import { describeError } from './errors'
import { DiskChanges } from './DiskChanges'
import { DiskState } from './DiskState'
import { DocumentExport } from './DocumentExport'
import { FileDialogs } from './FileDialogs'
import { FolderWatch } from './FolderWatch'
import { HomeFolder } from './HomeFolder'
import * as keys from './injection'
import { LanguageService } from './LanguageService'
import { LinkFollower } from './LinkFollower'
import { MemoryRelease } from './MemoryRelease'
import { NativeMenuService } from './NativeMenuService'
import { PreviewFiles } from './PreviewFiles'
import { SettingsPersistence } from './SettingsPersistence'
import { SessionStore } from './SessionStore'
import { SettingsStore } from './SettingsStore'
import { SystemOpenService } from './SystemOpenService'
import { Texts, TranslationLoader } from './Texts'
import { ThemeService } from './ThemeService'
import { UpdateService } from './UpdateService'
import { WindowService } from './WindowService'
import { WindowTitle } from './WindowTitle'
import { type ObjectUrls, WorkspaceCoordinator } from './WorkspaceCoordinator'
import { WorkspaceStore } from './WorkspaceStore'

export type Services = ReturnType<typeof createServices>

const objectUrls: ObjectUrls = { create: (blob) => URL.createObjectURL(blob), revoke: (url) => URL.revokeObjectURL(url) }

/** The one place where every service and store of the interface is created. */
export function createServices(desktop = new DesktopContext(), loader: Pick<TranslationLoader, 'getTranslation'> = new TranslationLoader()) {
  const texts = new Texts(loader)
  const settings = new SettingsStore(new SettingsPersistence(desktop), new AutostartService(desktop))
  // Created before the settings are read, so the document has a theme from the first instant.
  const theme = new ThemeService(settings)
  const codeEditorLoader = new CodeEditorLoader()
  const language = new LanguageService(settings, texts, codeEditorLoader)
  const workspace = new WorkspaceStore()
  const editor = new EditorStore()
  const viewer = new ViewerStore(objectUrls.revoke)
  const modelRegistry = new EditorModelRegistry<HostedModel, EditorViewState>()
  const clipboard = new ClipboardService(desktop)
  const backend = new BackendClient(desktop)
  const search = new SearchStore()
  const session = new SessionStore(desktop)
  const windowService = new WindowService(desktop)
  const disk = new DiskState()
  const backups = new BackupService({
    backend,
    workspace,
    editor,
    baseVersion: (path) => disk.version(path) ?? null,
    describeError: (error) => describeError(error, (key, params) => texts.t(key, params)),
  })
  const dialogs = new FileDialogs(desktop)
  const coordinator = new WorkspaceCoordinator({
    backend,
    workspace,
    editor,
    viewer,
    settings,
    modelRegistry,
    dialogs,
    texts,
    clipboard,
    isDesktop: desktop.isDesktop,
    objectUrls,
    reload: () => location.reload(),
    search,
    session,
    quit: () => windowService.quitApp(),
    backups,
    disk,
  })
  const diskChanges = new DiskChanges({ backend, workspace, editor, viewer, disk, coordinator, objectUrls })
  const searchCoordinator = new SearchCoordinator({ backend, store: search, workspace, editor, settings, coordinator })
  const previewFiles = new PreviewFiles(backend)
  return {
    desktop,
    texts,
    settings,
    theme,
    language,
    workspace,
    editor,
    viewer,
    modelRegistry,
    codeEditorLoader,
    coordinator,
    disk,
    diskChanges,
    folderWatch: new FolderWatch({ backend, workspace, settings, disk, documents: diskChanges, previewFiles }),
    previewFiles,
    exports: new DocumentExport({
      shell: desktop,
      backend,
      dialogs,
      workspace,
      editor,
      texts,
      files: previewFiles,
      theme: () => theme.resolvedTheme,
      language: () => language.activeLanguage,
      describeError: (error) => coordinator.describeError(error),
    }),
    links: new LinkFollower({ shell: desktop, coordinator, workspace, editor, describeError: (error) => coordinator.describeError(error) }),
    windowTitle: new WindowTitle(desktop, workspace, editor),
    memoryRelease: new MemoryRelease(desktop, workspace),
    search,
    searchCoordinator,
    session,
    recovery: new CrashRecovery(coordinator, { backend, workspace, editor, viewer, backups, disk }),
    autoSave: new AutoSave({ settings, workspace, editor, coordinator }),
    menu: new NativeMenuService(desktop, texts, new CodeEditorEditing(codeEditorLoader)),
    window: windowService,
    systemOpen: new SystemOpenService(desktop),
    licenses: new LicensesStore(),
    updates: new UpdateStore({
      service: new UpdateService(desktop),
      isDesktop: desktop.isDesktop,
      canRestart: () => coordinator.handleWindowCloseRequest(),
    }),
    home: new HomeFolder(desktop),
    clipboard,
  }
}

export function provideServices(app: App, s: Services): void {
  app.provide(keys.desktopKey, s.desktop)
  app.provide(keys.textsKey, s.texts)
  app.provide(keys.settingsKey, s.settings)
  app.provide(keys.themeKey, s.theme)
  app.provide(keys.languageKey, s.language)
  app.provide(keys.workspaceKey, s.workspace)
  app.provide(keys.editorKey, s.editor)
  app.provide(keys.viewerKey, s.viewer)
  app.provide(keys.modelRegistryKey, s.modelRegistry)
  app.provide(keys.codeEditorLoaderKey, s.codeEditorLoader)
  app.provide(keys.coordinatorKey, s.coordinator)
  app.provide(keys.diskKey, s.disk)
  app.provide(keys.diskChangesKey, s.diskChanges)
  app.provide(keys.folderWatchKey, s.folderWatch)
  app.provide(keys.previewFilesKey, s.previewFiles)
  app.provide(keys.linksKey, s.links)
  app.provide(keys.exportsKey, s.exports)
  app.provide(keys.windowTitleKey, s.windowTitle)
  app.provide(keys.memoryReleaseKey, s.memoryRelease)
  app.provide(keys.searchKey, s.search)
  app.provide(keys.searchCoordinatorKey, s.searchCoordinator)
  app.provide(keys.sessionKey, s.session)
  app.provide(keys.recoveryKey, s.recovery)
  app.provide(keys.autoSaveKey, s.autoSave)
  app.provide(keys.menuKey, s.menu)
  app.provide(keys.windowKey, s.window)
  app.provide(keys.systemOpenKey, s.systemOpen)
  app.provide(keys.clipboardKey, s.clipboard)
  app.provide(keys.licensesKey, s.licenses)
  app.provide(keys.updatesKey, s.updates)
  app.provide(keys.homeKey, s.home)
}

/** Runs before the first render: settings read, then the texts of the active language. */
export async function startUp(s: Pick<Services, 'settings' | 'language'>): Promise<void> {
  await s.settings.initialize()
  await s.language.start()
}
