import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { AutostartService } from '../core/AutostartService'
import type { BackendClient } from '../core/BackendClient'
import { coordinatorKey, desktopKey, settingsKey, textsKey } from '../core/injection'
import type { SettingsStore } from '../core/SettingsStore'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { loadedTexts } from '../testing/texts'
import AppSettingsDialog from './AppSettingsDialog.vue'

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function setup(
  options: { isDesktop?: boolean; autostart?: Partial<AutostartService>; backend?: Partial<BackendClient> } = {},
) {
  const isDesktop = options.isDesktop ?? true
  const h = await coordinatorHarness({ isDesktop, backend: options.backend, autostart: options.autostart })
  wrapper = mount(AppSettingsDialog, {
    attachTo: document.body,
    global: {
      provide: {
        [coordinatorKey as symbol]: h.coordinator,
        [settingsKey as symbol]: h.settings,
        [desktopKey as symbol]: { isDesktop },
        [textsKey as symbol]: await loadedTexts('en'),
      },
    },
  })
  const w = wrapper
  const find = (id: string) => w.find(`[data-testid="${id}"]`)
  const input = (id: string) => find(id).element as HTMLInputElement
  async function open() {
    await h.settings.openDialog()
    await flushPromises()
  }
  return { h, wrapper: w, find, input, open }
}

const readsOff = { readEnabled: async () => false }

describe('app-settings-dialog', () => {
  it('draws nothing while closed and reads the login item anew at every opening', async () => {
    const readEnabled = vi.fn<() => Promise<boolean>>().mockResolvedValueOnce(false).mockResolvedValueOnce(true)
    const d = await setup({ autostart: { readEnabled } })
    expect(d.find('settings-dialog').exists()).toBe(false)

    await d.open()
    expect(d.find('settings-dialog').text()).toContain('Settings')
    expect(d.input('settings-autostart').checked).toBe(false)
    d.h.settings.closeDialog()
    await d.open()
    expect(d.input('settings-autostart').checked).toBe(true)
  })

  it('offers System and the five languages under their own names, on the current setting', async () => {
    const d = await setup({ autostart: readsOff })
    await d.open()
    const select = d.find('settings-language')
    expect(select.findAll('option').map((o) => [o.attributes('value'), o.text()])).toEqual([
      ['system', 'System'],
      ['en', 'English'],
      ['ja', '日本語'],
      ['zh', '中文'],
      ['ko', '한국어'],
      ['es', 'Español'],
    ])
    expect((select.element as HTMLSelectElement).value).toBe('system')
  })

  it('carries a language change out through the coordinator, and does nothing for the current one', async () => {
    const clearWorkspace = vi.fn(async () => {})
    const d = await setup({ autostart: readsOff, backend: { clearWorkspace } })
    await d.open()
    await d.find('settings-language').setValue('system')
    await flushPromises()
    expect(d.h.reload).not.toHaveBeenCalled()

    await d.find('settings-language').setValue('ko')
    await flushPromises()
    expect([d.h.settings.language, clearWorkspace.mock.calls.length, d.h.reload.mock.calls.length]).toEqual(['ko', 1, 1])
  })

  it('goes back to the language in effect when the unsaved-changes question is cancelled', async () => {
    const d = await setup({ autostart: readsOff })
    d.h.openTabs('/w', { '/w/a.md': 'a' })
    d.h.editor.setContent('a2')
    d.h.answerPrompts('cancel')
    await d.open()
    await d.find('settings-language').setValue('es')
    await flushPromises()
    expect([d.h.asked, d.h.settings.language, d.h.reload.mock.calls.length]).toEqual([['a.md'], 'system', 0])
    expect((d.find('settings-language').element as HTMLSelectElement).value).toBe('system')
  })

  it.each<[string, string, (s: SettingsStore) => unknown, unknown]>([
    ['settings-theme', 'on while light, flips to dark', (s) => s.theme, 'dark'],
    ['settings-restore-session', 'bound to restoreSession', (s) => s.restoreSession, false],
  ])('%s is %s and persists the change', async (id, _what, read, after) => {
    const d = await setup({ autostart: readsOff })
    await d.open()
    expect(d.input(id).checked).toBe(true)
    await d.find(id).setValue(false)
    expect(read(d.h.settings)).toBe(after)
    expect(d.h.persist).toHaveBeenLastCalledWith(expect.objectContaining({ theme: d.h.settings.theme, restoreSession: d.h.settings.restoreSession }))
  })

  it('re-lists the open folder at once when hidden files are turned on', async () => {
    const listTree = vi.fn(async () => [{ name: '.env', path: '/w/.env', isDir: false, children: [] }])
    const d = await setup({ autostart: readsOff, backend: { listTree } })
    d.h.workspace.openFolderWorkspace('/w', [])
    await d.open()
    expect(d.input('settings-show-hidden').checked).toBe(false)
    await d.find('settings-show-hidden').setValue(true)
    await flushPromises()
    expect([listTree.mock.calls, d.h.settings.showHiddenFiles, d.h.workspace.tree.map((n) => n.name)]).toEqual([[[true, []]], true, ['.env']])
  })

  it.each([
    ['accepted', true, true],
    ['refused', false, false],
  ])('launch at login %s: the switch shows the state the system reports', async (_case, reported, shown) => {
    const setEnabled = vi.fn(async () => reported)
    const d = await setup({ autostart: { ...readsOff, setEnabled } })
    await d.open()
    await d.find('settings-autostart').setValue(true)
    await flushPromises()
    expect(setEnabled).toHaveBeenCalledWith(true)
    expect([d.h.settings.autostartEnabled, d.input('settings-autostart').checked]).toEqual([shown, shown])
  })

  it('offers the three auto-save modes, off at first, and persists the choice', async () => {
    const d = await setup({ autostart: readsOff })
    await d.open()
    const select = d.find('settings-auto-save')
    expect(select.findAll('option').map((o) => [o.attributes('value'), o.text()])).toEqual([
      ['off', 'Off'],
      ['afterDelay', 'After a delay'],
      ['onFocusLoss', 'When the window loses focus'],
    ])
    expect((select.element as HTMLSelectElement).value).toBe('off')
    await select.setValue('afterDelay')
    expect(d.h.settings.autoSave).toBe('afterDelay')
    expect(d.h.persist).toHaveBeenLastCalledWith(expect.objectContaining({ autoSave: 'afterDelay' }))
  })

  it('in a browser: restore session, auto-save and launch at login are disabled, with the note', async () => {
    const d = await setup({ isDesktop: false, autostart: readsOff })
    await d.open()
    expect((d.find('settings-auto-save').element as HTMLSelectElement).disabled).toBe(true)
    expect(d.input('settings-restore-session').disabled).toBe(true)
    expect(d.input('settings-autostart').disabled).toBe(true)
    expect(d.find('settings-desktop-only').text()).toBe('Available in the desktop app only')
    expect(d.input('settings-show-hidden').disabled).toBe(false)
  })

  it('shows the update-check switch with its hint under Updates, and keeps the category between openings', async () => {
    const d = await setup({ autostart: readsOff })
    await d.open()
    expect(d.find('settings-category-general').classes()).toContain('menu-active')
    await d.find('settings-category-updates').trigger('click')
    expect(d.find('settings-general').exists()).toBe(false)
    expect(d.find('settings-updates').text()).toContain((await loadedTexts('en')).t('settings.checkUpdatesHint'))
    await d.find('settings-check-updates').setValue(true)
    expect(d.h.persist).toHaveBeenLastCalledWith(expect.objectContaining({ checkUpdatesEnabled: true }))

    d.h.settings.closeDialog()
    await d.open()
    expect(d.find('settings-category-updates').classes()).toContain('menu-active')
    expect(d.input('settings-check-updates').checked).toBe(true)
  })

  it.each([
    ['the close button', (w: VueWrapper) => w.get('[data-testid="settings-close"]').trigger('click')],
    ['the backdrop', (w: VueWrapper) => w.get('[data-testid="settings-backdrop"]').trigger('click')],
    ['Escape with the focus outside', async () => void document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
  ])('closes by %s', async (_way, close) => {
    const d = await setup({ autostart: readsOff })
    await d.open()
    await close(d.wrapper)
    await flushPromises()
    expect([d.h.settings.dialogOpen, d.find('settings-dialog').exists()]).toEqual([false, false])
  })

  it('leaves Escape to others while closed, and to the unsaved-changes question above it', async () => {
    const d = await setup({ autostart: readsOff })
    const escape = () => {
      const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
      document.body.dispatchEvent(event)
      return event.defaultPrevented
    }
    expect(escape()).toBe(false)

    await d.open()
    void d.h.coordinator.promptUnsaved('a.md')
    expect(escape()).toBe(false)
    expect(d.h.settings.dialogOpen).toBe(true)
  })
})
