import { describe, expect, it, vi } from 'vitest'
import { strictFake } from '../testing/strictFake'
import type { AutostartService } from './AutostartService'
import type { SettingsPersistence } from './SettingsPersistence'
import { defaultSettings, type SettingsRecord } from './settingsRecord'
import { SettingsStore } from './SettingsStore'

function setup(stored: Partial<SettingsRecord> = {}, autostart: Partial<AutostartService> = {}) {
  const persist = vi.fn(async (_record: SettingsRecord) => {})
  const load = vi.fn(async () => ({ ...defaultSettings, ...stored }))
  const store = new SettingsStore(
    strictFake<SettingsPersistence>('persistence', { load, persist }),
    strictFake<AutostartService>('autostart', autostart),
  )
  return { store, persist, load }
}

describe('SettingsStore', () => {
  it('loads once and marks itself initialized', async () => {
    const { store, load } = setup({ theme: 'dark' })
    expect(store.initialized).toBe(false)
    await store.initialize()
    await store.initialize()
    expect(load).toHaveBeenCalledOnce()
    expect([store.theme, store.initialized]).toEqual(['dark', true])
  })

  it.each<[string, (s: SettingsStore) => void, Partial<SettingsRecord>]>([
    ['setTheme', (s) => s.setTheme('dark'), { theme: 'dark' }],
    ['setViewMode', (s) => s.setViewMode('editor'), { viewMode: 'editor' }],
    ['toggleSidebar', (s) => s.toggleSidebar(), { sidebarVisible: false }],
    ['setCheckUpdatesEnabled', (s) => s.setCheckUpdatesEnabled(true), { checkUpdatesEnabled: true }],
    ['setRestoreSession', (s) => s.setRestoreSession(false), { restoreSession: false }],
    ['setAutoSave', (s) => s.setAutoSave('onFocusLoss'), { autoSave: 'onFocusLoss' }],
    ['setShowHiddenFiles', (s) => s.setShowHiddenFiles(true), { showHiddenFiles: true }],
    ['resetSidebarWidth', (s) => s.resetSidebarWidth(), { sidebarWidth: 240 }],
    ['setSidebarView', (s) => s.setSidebarView('outline'), { sidebarView: 'outline' }],
    ['addRecentFolder', (s) => s.addRecentFolder('/w'), { recentFolders: ['/w'] }],
  ])('%s writes the complete record', async (_name, change, patch) => {
    const { store, persist } = setup({ sidebarWidth: 300 })
    await store.initialize()
    change(store)
    expect(persist).toHaveBeenCalledOnce()
    expect(persist).toHaveBeenCalledWith({ ...defaultSettings, sidebarWidth: 300, ...patch })
  })

  it('writes the width only when the drag ends', async () => {
    const { store, persist } = setup()
    store.setSidebarWidth(200.6)
    store.setSidebarWidth(10)
    expect(store.sidebarWidth).toBe(180)
    expect(persist).not.toHaveBeenCalled()
    store.persistSidebarWidth()
    expect(persist).toHaveBeenCalledWith(expect.objectContaining({ sidebarWidth: 180 }))
  })

  it('keeps the last five recent files, newest first, and moves a reopened one to the front', () => {
    const { store } = setup()
    for (const name of ['1', '2', '3', '4', '5', '6']) store.addRecentFile(`/${name}.md`)
    expect(store.recentFiles).toEqual(['/6.md', '/5.md', '/4.md', '/3.md', '/2.md'])
    store.addRecentFile('/4.md')
    expect(store.recentFiles).toEqual(['/4.md', '/6.md', '/5.md', '/3.md', '/2.md'])
    store.removeRecentFile('/5.md')
    expect(store.recentFiles).toEqual(['/4.md', '/6.md', '/3.md', '/2.md'])
  })

  it('answers setLanguage when the write is done', async () => {
    const { store, persist } = setup()
    let finish = () => {}
    persist.mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)))
    let done = false
    const writing = store.setLanguage('es').then(() => (done = true))
    await Promise.resolve()
    expect([store.language, done]).toEqual(['es', false])
    finish()
    await writing
    expect(done).toBe(true)
  })

  it('reads the login item when the dialog opens and shows the state read back after a change', async () => {
    const readEnabled = vi.fn(async () => true)
    const setEnabled = vi.fn(async () => false)
    const { store, persist } = setup({}, { readEnabled, setEnabled })
    await store.openDialog()
    expect([store.dialogOpen, store.autostartEnabled]).toEqual([true, true])
    await store.setAutostart(true)
    expect(store.autostartEnabled).toBe(false)
    store.closeDialog()
    expect(store.dialogOpen).toBe(false)
    expect(persist).not.toHaveBeenCalled()
  })
})
