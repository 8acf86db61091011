import { onBeforeUnmount, watch } from 'vue'
import { coordinatorKey, desktopKey, exportsKey, languageKey, licensesKey, menuKey, searchCoordinatorKey, settingsKey, updatesKey, use, workspaceKey } from './injection'
import { type MenuHandlers, menuEnabledState } from './menuTree'

/**
 * The root view's native menu: built once the settings are read, rebuilt when the recent lists or
 * the language change, its items switched as the workspace changes. Only in the desktop shell.
 */
export function useNativeMenu(): void {
  const desktop = use(desktopKey)
  const menu = use(menuKey)
  const settings = use(settingsKey)
  const language = use(languageKey)
  const workspace = use(workspaceKey)
  const coordinator = use(coordinatorKey)
  const search = use(searchCoordinatorKey)
  const updates = use(updatesKey)
  const licenses = use(licensesKey)
  const exports = use(exportsKey)
  if (!desktop.isDesktop) {
    return
  }

  const handlers: MenuHandlers = {
    newDocument: () => coordinator.newDocument(),
    openFile: () => coordinator.openFile(),
    openFolder: () => coordinator.openFolder(),
    openRecentFile: (path) => coordinator.openRecentFile(path),
    openRecentFolder: (path) => coordinator.openRecentFolder(path),
    save: () => coordinator.save(),
    saveAs: () => coordinator.saveAs(),
    saveAll: () => coordinator.saveAll(),
    exportHtml: () => exports.exportHtml(),
    print: () => exports.print(),
    closeFile: () => coordinator.closeActiveTab(),
    closeFolder: () => coordinator.closeFolder(),
    searchInFiles: () => search.open(),
    replaceInFiles: () => search.openReplace(),
    checkForUpdates: () => updates.checkInteractive(),
    showThirdPartyLicenses: () => licenses.show(),
    quit: () => coordinator.quitApplication(),
  }

  // Keyed by content: writing an unchanged list again does not rebuild the menu.
  watch(
    () => (settings.initialized ? JSON.stringify([language.activeLanguage, settings.recentFiles, settings.recentFolders]) : null),
    (key) => {
      if (key === null) return
      const recent = { recentFiles: [...settings.recentFiles], recentFolders: [...settings.recentFolders] }
      menu.install(handlers, recent, language.activeLanguage).catch((error: unknown) => console.warn('ovek: failed to build the menu', error))
    },
    { immediate: true },
  )
  watch(
    [() => workspace.hasDocument, () => workspace.isFolderOpen, () => workspace.activeKind, () => workspace.supportsPreview],
    () => void menu.syncEnabled(menuEnabledState(workspace)),
    { immediate: true },
  )
  onBeforeUnmount(() => void menu.dispose())
}
