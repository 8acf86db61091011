import { describe, expect, it, vi } from 'vitest'
import { loadedTexts } from '../testing/texts'
import { buildMenuTree, itemEnabled, type MenuHandlers, type MenuNode, menuEnabledState, type RecentLists } from './menuTree'
import { WorkspaceStore } from './WorkspaceStore'

function handlers(): MenuHandlers {
  const names = ['newDocument', 'openFile', 'openFolder', 'openRecentFile', 'openRecentFolder', 'save', 'saveAs', 'saveAll', 'exportHtml', 'print', 'closeFile', 'closeFolder', 'searchInFiles', 'replaceInFiles', 'checkForUpdates', 'showThirdPartyLicenses', 'quit'] as const
  return Object.fromEntries(names.map((name) => [name, vi.fn()])) as unknown as MenuHandlers
}

async function tree(recent: RecentLists = { recentFiles: [], recentFolders: [] }, macos = false, lang: 'en' | 'ja' = 'en') {
  const texts = await loadedTexts(lang)
  const h = handlers()
  return { h, menus: buildMenuTree(h, recent, (key) => texts.t(key), { macos }) }
}

/** What a user reads in a menu: texts, with "—" for separators. */
function labels(nodes: readonly MenuNode[]): string[] {
  return nodes.map((node) => (node.kind === 'separator' ? '—' : node.text))
}

function submenu(nodes: readonly MenuNode[], text: string): MenuNode[] {
  const found = nodes.find((node) => node.kind === 'submenu' && node.text === text)
  if (found?.kind !== 'submenu') throw new Error(`no submenu ${text}`)
  return found.items
}

describe('the menu tree', () => {
  it('holds the application menu, File, Edit and Window, without macOS-only items elsewhere', async () => {
    const { menus } = await tree()
    expect(labels(menus)).toEqual(['Ovek', 'File', 'Edit', 'Window'])
    expect(labels(submenu(menus, 'Ovek'))).toEqual(['About Ovek', 'Third-Party Licenses', '—', 'Check for Updates…', '—', 'Quit Ovek'])
    expect(labels(submenu(menus, 'File'))).toEqual(['New File', 'Open File…', 'Open Folder…', 'Open Recent', '—', 'Save', 'Save As…', 'Save All', '—', 'Export as HTML…', 'Print…', '—', 'Close File', 'Close Folder'])
    expect(labels(submenu(menus, 'Edit'))).toEqual(['Undo', 'Redo', '—', 'Cut', 'Copy', 'Paste', 'Select All', '—', 'Search in Files', 'Replace in Files'])
    expect(labels(submenu(menus, 'Window'))).toEqual(['Minimize', 'Full Screen'])
  })

  it('carries the hide, show and bring-to-front items on macOS', async () => {
    const { menus } = await tree(undefined, true)
    expect(labels(submenu(menus, 'Ovek'))).toEqual(['About Ovek', 'Third-Party Licenses', '—', 'Check for Updates…', '—', 'Hide Ovek', 'Hide Others', 'Show All', '—', 'Quit Ovek'])
    expect(labels(submenu(menus, 'Window'))).toEqual(['Minimize', 'Full Screen', '—', 'Bring All to Front'])
  })

  it('gives each item of its own its id and accelerator, and calls its handler', async () => {
    const { h, menus } = await tree()
    const items = menus.flatMap((menu) => (menu.kind === 'submenu' ? menu.items : [])).filter((node) => node.kind === 'item')
    expect(items.map((item) => [item.id, item.accelerator ?? null])).toEqual([
      ['app-third-party-licenses', null],
      ['app-check-updates', null],
      ['app-quit', 'CmdOrCtrl+Q'],
      ['file-new', 'CmdOrCtrl+N'],
      ['file-open', 'CmdOrCtrl+O'],
      ['folder-open', 'CmdOrCtrl+Shift+O'],
      ['file-save', 'CmdOrCtrl+S'],
      ['file-save-as', 'CmdOrCtrl+Shift+S'],
      ['file-save-all', 'CmdOrCtrl+Alt+S'],
      ['file-export-html', null],
      ['file-print', 'CmdOrCtrl+P'],
      ['file-close', 'CmdOrCtrl+W'],
      ['folder-close', null],
      ['edit-search-files', 'CmdOrCtrl+Shift+F'],
      ['edit-replace-files', 'CmdOrCtrl+Shift+H'],
    ])
    const reached = items.map((item) => {
      vi.clearAllMocks()
      item.action()
      return Object.entries(h).find(([, handler]) => vi.mocked(handler).mock.calls.length > 0)?.[0]
    })
    expect(reached).toEqual(['showThirdPartyLicenses', 'checkForUpdates', 'quit', 'newDocument', 'openFile', 'openFolder', 'save', 'saveAs', 'saveAll', 'exportHtml', 'print', 'closeFile', 'closeFolder', 'searchInFiles', 'replaceInFiles'])
  })

  it('shows one disabled "No Recent Items" when both recent lists are empty', async () => {
    const recent = submenu(submenu((await tree()).menus, 'File'), 'Open Recent')
    expect(recent).toEqual([expect.objectContaining({ kind: 'item', id: 'recent-empty', text: 'No Recent Items', enabled: false })])
  })

  it.each([
    [{ recentFiles: ['/d/a.md', '/e/b.txt'], recentFolders: ['/w/notes'] }, ['a.md', 'b.txt', '—', 'notes — Folder']],
    [{ recentFiles: ['/d/a.md'], recentFolders: [] }, ['a.md']],
    [{ recentFiles: [], recentFolders: ['/w/notes', '/x/notes'] }, ['notes — Folder', 'notes — Folder']],
  ])('lists the recent entries %j by name, most recent first', async (recent, expected) => {
    const { h, menus } = await tree(recent)
    const items = submenu(submenu(menus, 'File'), 'Open Recent')
    expect(labels(items)).toEqual(expected)
    for (const item of items) if (item.kind === 'item') item.action()
    expect([...vi.mocked(h.openRecentFile).mock.calls, ...vi.mocked(h.openRecentFolder).mock.calls].map((c) => c[0])).toEqual([
      ...recent.recentFiles,
      ...recent.recentFolders,
    ])
    expect(items.filter((item) => item.kind === 'item').map((item) => item.kind === 'item' && item.id)).toEqual([
      ...recent.recentFiles.map((_, i) => `recent-file-${i}`),
      ...recent.recentFolders.map((_, i) => `recent-folder-${i}`),
    ])
  })

  it('takes its texts from the given language', async () => {
    const { menus } = await tree({ recentFiles: [], recentFolders: ['/w/notes'] }, false, 'ja')
    expect(labels(menus)).toEqual(['Ovek', 'ファイル', '編集', 'ウインドウ'])
    expect(labels(submenu(submenu(menus, 'ファイル'), '最近使った項目を開く'))).toEqual(['notes — フォルダー'])
  })
})

describe('the enabled state', () => {
  function stateFor(setup: (ws: WorkspaceStore) => void) {
    const ws = new WorkspaceStore()
    setup(ws)
    return menuEnabledState(ws)
  }

  it.each([
    ['nothing open', () => {}, { hasDocument: false, hasFolder: false, canSave: false, canExport: false }],
    ['a folder only', (ws: WorkspaceStore) => ws.openFolderWorkspace('/w', []), { hasDocument: false, hasFolder: true, canSave: false, canExport: false }],
    ['a text tab', (ws: WorkspaceStore) => (ws.openFolderWorkspace('/w', []), ws.openTab('/w/a.md')), { hasDocument: true, hasFolder: true, canSave: true, canExport: true }],
    ['a YAML tab', (ws: WorkspaceStore) => (ws.openFolderWorkspace('/w', []), ws.openTab('/w/a.yaml')), { hasDocument: true, hasFolder: true, canSave: true, canExport: false }],
    ['the search tab', (ws: WorkspaceStore) => (ws.openFolderWorkspace('/w', []), ws.openTab('ovek://search')), { hasDocument: true, hasFolder: true, canSave: false, canExport: false }],
    ['an image tab', (ws: WorkspaceStore) => (ws.openFolderWorkspace('/w', []), ws.openTab('/w/p.png')), { hasDocument: true, hasFolder: true, canSave: false, canExport: false }],
    ['a single PDF file', (ws: WorkspaceStore) => ws.openSingleFile('/d/a.pdf'), { hasDocument: true, hasFolder: false, canSave: false, canExport: false }],
    ['a single text file', (ws: WorkspaceStore) => ws.openSingleFile('/d/a.md'), { hasDocument: true, hasFolder: false, canSave: true, canExport: true }],
    ['the untitled document', (ws: WorkspaceStore) => ws.startUntitled(), { hasDocument: true, hasFolder: false, canSave: true, canExport: true }],
  ])('with %s', (_, setup, expected) => {
    expect(stateFor(setup)).toEqual(expected)
  })

  it('switches Save, Save As and Save All by canSave, Export and Print by canExport, Close File by hasDocument, the folder items by hasFolder', async () => {
    const { menus } = await tree()
    const items = menus.flatMap((menu) => (menu.kind === 'submenu' ? menu.items : [])).filter((node) => node.kind === 'item')
    const enabledWith = (state: Parameters<typeof itemEnabled>[1]) => items.filter((item) => itemEnabled(item, state)).map((item) => item.id)
    const always = ['app-third-party-licenses', 'app-check-updates', 'app-quit', 'file-new', 'file-open', 'folder-open']
    const none = { hasDocument: false, hasFolder: false, canSave: false, canExport: false }
    expect(enabledWith(none)).toEqual(always)
    expect(enabledWith({ ...none, canSave: true })).toEqual([...always, 'file-save', 'file-save-as', 'file-save-all'])
    expect(enabledWith({ ...none, canExport: true })).toEqual([...always, 'file-export-html', 'file-print'])
    expect(enabledWith({ ...none, hasDocument: true })).toEqual([...always, 'file-close'])
    expect(enabledWith({ ...none, hasFolder: true })).toEqual([...always, 'folder-close', 'edit-search-files', 'edit-replace-files'])
  })
})
