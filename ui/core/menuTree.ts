import { basename } from './paths'

/** The operations the menu reaches; each calls one operation of a coordinator or store. */
export interface MenuHandlers {
  newDocument(): unknown
  openFile(): unknown
  openFolder(): unknown
  openRecentFile(path: string): unknown
  openRecentFolder(path: string): unknown
  save(): unknown
  saveAs(): unknown
  saveAll(): unknown
  exportHtml(): unknown
  print(): unknown
  closeFile(): unknown
  closeFolder(): unknown
  searchInFiles(): unknown
  replaceInFiles(): unknown
  checkForUpdates(): unknown
  showThirdPartyLicenses(): unknown
  quit(): unknown
}

export interface RecentLists {
  recentFiles: readonly string[]
  recentFolders: readonly string[]
}

export interface MenuEnabledState {
  hasDocument: boolean
  hasFolder: boolean
  canSave: boolean
  /** A Markdown document is shown: it can be exported and printed. */
  canExport: boolean
}

/** Standard items whose work the system does. */
export type PredefinedItem =
  | 'about'
  | 'hide'
  | 'hideOthers'
  | 'showAll'
  | 'undo'
  | 'redo'
  | 'cut'
  | 'copy'
  | 'paste'
  | 'selectAll'
  | 'minimize'
  | 'fullscreen'
  | 'bringAllToFront'

export type MenuNode =
  | {
      kind: 'item'
      id: string
      text: string
      accelerator?: string
      /** Fixed when absent; otherwise the flag of the enabled state that switches the item. */
      enabledBy?: keyof MenuEnabledState
      enabled?: boolean
      action: () => unknown
    }
  | { kind: 'predefined'; item: PredefinedItem; text: string }
  | { kind: 'separator' }
  | { kind: 'submenu'; text: string; items: MenuNode[] }

export interface MenuTreeOptions {
  /** The application menu's items for hiding and showing applications exist only on macOS. */
  macos: boolean
}

type Translate = (key: string) => string

const separator: MenuNode = { kind: 'separator' }

function openRecent(handlers: MenuHandlers, recent: RecentLists, t: Translate): MenuNode {
  const files: MenuNode[] = recent.recentFiles.map((path, i) => ({
    kind: 'item',
    id: `recent-file-${i}`,
    text: basename(path),
    action: () => handlers.openRecentFile(path),
  }))
  const folders: MenuNode[] = recent.recentFolders.map((path, i) => ({
    kind: 'item',
    id: `recent-folder-${i}`,
    text: basename(path) + t('menu.file.folderSuffix'),
    action: () => handlers.openRecentFolder(path),
  }))
  const items =
    files.length + folders.length === 0
      ? [{ kind: 'item', id: 'recent-empty', text: t('menu.file.recentEmpty'), enabled: false, action: () => {} } as const]
      : [...files, ...(files.length > 0 && folders.length > 0 ? [separator] : []), ...folders]
  return { kind: 'submenu', text: t('menu.file.openRecent'), items }
}

/** The menu bar's menus in order: the application menu, File, Edit, Window. */
export function buildMenuTree(handlers: MenuHandlers, recent: RecentLists, t: Translate, options: MenuTreeOptions): MenuNode[] {
  const macOnly = (...nodes: MenuNode[]) => (options.macos ? nodes : [])
  const app: MenuNode = {
    kind: 'submenu',
    text: 'Ovek',
    items: [
      { kind: 'predefined', item: 'about', text: t('menu.app.about') },
      { kind: 'item', id: 'app-third-party-licenses', text: t('menu.app.thirdPartyLicenses'), action: () => handlers.showThirdPartyLicenses() },
      separator,
      { kind: 'item', id: 'app-check-updates', text: t('menu.app.checkUpdates'), action: () => handlers.checkForUpdates() },
      separator,
      ...macOnly(
        { kind: 'predefined', item: 'hide', text: t('menu.app.hide') },
        { kind: 'predefined', item: 'hideOthers', text: t('menu.app.hideOthers') },
        { kind: 'predefined', item: 'showAll', text: t('menu.app.showAll') },
        separator,
      ),
      { kind: 'item', id: 'app-quit', text: t('menu.app.quit'), accelerator: 'CmdOrCtrl+Q', action: () => handlers.quit() },
    ],
  }
  const file: MenuNode = {
    kind: 'submenu',
    text: t('menu.file.title'),
    items: [
      { kind: 'item', id: 'file-new', text: t('menu.file.new'), accelerator: 'CmdOrCtrl+N', action: () => handlers.newDocument() },
      { kind: 'item', id: 'file-open', text: t('menu.file.open'), accelerator: 'CmdOrCtrl+O', action: () => handlers.openFile() },
      { kind: 'item', id: 'folder-open', text: t('menu.file.openFolder'), accelerator: 'CmdOrCtrl+Shift+O', action: () => handlers.openFolder() },
      openRecent(handlers, recent, t),
      separator,
      { kind: 'item', id: 'file-save', text: t('menu.file.save'), accelerator: 'CmdOrCtrl+S', enabledBy: 'canSave', action: () => handlers.save() },
      { kind: 'item', id: 'file-save-as', text: t('menu.file.saveAs'), accelerator: 'CmdOrCtrl+Shift+S', enabledBy: 'canSave', action: () => handlers.saveAs() },
      { kind: 'item', id: 'file-save-all', text: t('menu.file.saveAll'), accelerator: 'CmdOrCtrl+Alt+S', enabledBy: 'canSave', action: () => handlers.saveAll() },
      separator,
      { kind: 'item', id: 'file-export-html', text: t('menu.file.exportHtml'), enabledBy: 'canExport', action: () => handlers.exportHtml() },
      { kind: 'item', id: 'file-print', text: t('menu.file.print'), accelerator: 'CmdOrCtrl+P', enabledBy: 'canExport', action: () => handlers.print() },
      separator,
      { kind: 'item', id: 'file-close', text: t('menu.file.closeFile'), accelerator: 'CmdOrCtrl+W', enabledBy: 'hasDocument', action: () => handlers.closeFile() },
      { kind: 'item', id: 'folder-close', text: t('menu.file.closeFolder'), enabledBy: 'hasFolder', action: () => handlers.closeFolder() },
    ],
  }
  const edit: MenuNode = {
    kind: 'submenu',
    text: t('menu.edit.title'),
    items: [
      { kind: 'predefined', item: 'undo', text: t('menu.edit.undo') },
      { kind: 'predefined', item: 'redo', text: t('menu.edit.redo') },
      separator,
      { kind: 'predefined', item: 'cut', text: t('menu.edit.cut') },
      { kind: 'predefined', item: 'copy', text: t('menu.edit.copy') },
      { kind: 'predefined', item: 'paste', text: t('menu.edit.paste') },
      { kind: 'predefined', item: 'selectAll', text: t('menu.edit.selectAll') },
      separator,
      { kind: 'item', id: 'edit-search-files', text: t('menu.edit.searchInFiles'), accelerator: 'CmdOrCtrl+Shift+F', enabledBy: 'hasFolder', action: () => handlers.searchInFiles() },
      { kind: 'item', id: 'edit-replace-files', text: t('menu.edit.replaceInFiles'), accelerator: 'CmdOrCtrl+Shift+H', enabledBy: 'hasFolder', action: () => handlers.replaceInFiles() },
    ],
  }
  const window: MenuNode = {
    kind: 'submenu',
    text: t('menu.window.title'),
    items: [
      { kind: 'predefined', item: 'minimize', text: t('menu.window.minimize') },
      { kind: 'predefined', item: 'fullscreen', text: t('menu.window.fullscreen') },
      ...macOnly(separator, { kind: 'predefined', item: 'bringAllToFront', text: t('menu.window.bringAllToFront') }),
    ],
  }
  return [app, file, edit, window]
}

/** Whether the state enables an item that depends on it; items without a rule keep their own flag. */
export function itemEnabled(node: Extract<MenuNode, { kind: 'item' }>, state: MenuEnabledState): boolean {
  return node.enabledBy === undefined ? (node.enabled ?? true) : state[node.enabledBy]
}

/** The enabled state the root view derives from the workspace. */
export function menuEnabledState(ws: { hasDocument: boolean; isFolderOpen: boolean; activeKind: string; supportsPreview: boolean }): MenuEnabledState {
  const canSave = ws.hasDocument && ws.activeKind === 'text'
  return { hasDocument: ws.hasDocument, hasFolder: ws.isFolderOpen, canSave, canExport: canSave && ws.supportsPreview }
}
