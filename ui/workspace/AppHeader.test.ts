import { flushPromises } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { searchPath } from '../core/paths'
import { viewHarness } from '../testing/viewHarness'
import AppHeader from './AppHeader.vue'

type Harness = Awaited<ReturnType<typeof viewHarness>>

afterEach(() => {
  document.body.innerHTML = ''
})

async function setup(arrange: (h: Harness) => void = () => {}) {
  const h = await viewHarness()
  arrange(h)
  const wrapper = h.mountView(AppHeader)
  await nextTick()
  const button = (name: string) => wrapper.find(`button[aria-label="${name}"]`)
  return { h, wrapper, button }
}

describe('app-header', () => {
  it.each([
    ['a Markdown document', (h: Harness) => h.openTabs('/w', { '/w/a.md': '# A' }), true, true],
    ['the untitled document', (h: Harness) => h.workspace.startUntitled(), true, true],
    ['a JSON document', (h: Harness) => h.openTabs('/w', { '/w/data.json': '{}' }), false, true],
    ['a TOML document', (h: Harness) => h.openTabs('/w', { '/w/c.toml': '' }), false, true],
    ['an image', (h: Harness) => h.workspace.openSingleFile('/w/photo.png'), false, false],
    ['a PDF', (h: Harness) => h.workspace.openSingleFile('/w/doc.pdf'), false, false],
    ['the search tab', (h: Harness) => { h.workspace.openFolderWorkspace('/w', []); h.workspace.openTab(searchPath) }, false, false],
    ['a folder with nothing active', (h: Harness) => h.workspace.openFolderWorkspace('/w', []), false, false],
  ])('with %s: view modes %s, Save and Save As %s', async (_, arrange, viewModes, saving) => {
    const { wrapper, button } = await setup(arrange)
    expect(wrapper.find('[data-testid="view-modes"]').exists()).toBe(viewModes)
    expect([button('Save').exists(), button('Save As').exists()]).toEqual([saving, saving])
  })

  it('enables Save only for unsaved changes and disables both while a save runs', async () => {
    const { h, button } = await setup((h) => h.openTabs('/w', { '/w/a.md': '# A' }))
    const states = () => [button('Save').attributes('disabled') === undefined, button('Save As').attributes('disabled') === undefined]
    expect(states()).toEqual([false, true])
    h.editor.setContent('# AB')
    await nextTick()
    expect(states()).toEqual([true, true])
    h.editor.setSaving(true)
    await nextTick()
    expect(states()).toEqual([false, false])
  })

  it('marks the current view mode pressed and disabled, and switches on a click', async () => {
    const { h, wrapper, button } = await setup((h) => h.openTabs('/w', { '/w/a.md': '' }))
    const modes = () =>
      wrapper.findAll('[data-testid="view-modes"] button').map((b) => [b.attributes('aria-label'), b.attributes('aria-pressed'), b.attributes('disabled') !== undefined])
    expect(modes()).toEqual([
      ['Editor view', 'false', false],
      ['Split view', 'true', true],
      ['Preview view', 'false', false],
    ])
    await button('Preview view').trigger('click')
    expect(h.settings.viewMode).toBe('preview')
    expect(h.persist).toHaveBeenCalledTimes(1)
    expect(modes()[2]).toEqual(['Preview view', 'true', true])
  })

  it.each([
    ['a Markdown file', '/w/a.md', true],
    ['a plain text file', '/w/notes.txt', true],
    ['a JSON file', '/w/data.json', false],
    ['an image', '/w/photo.png', false],
  ])('offers the sidebar button for %s opened alone: %s', async (_, path, offered) => {
    const { button } = await setup((h) => h.workspace.openSingleFile(path))
    expect(button('Toggle sidebar').exists()).toBe(offered)
  })

  it('offers the sidebar button in a folder, borderless while the sidebar shows', async () => {
    const { h, wrapper, button } = await setup((h) => h.workspace.openFolderWorkspace('/w/proj', []))
    expect(wrapper.get('[data-testid="folder-name"]').text()).toBe('proj')
    expect(button('Toggle sidebar').classes()).toContain('btn-ghost')
    await button('Toggle sidebar').trigger('click')
    expect(h.settings.sidebarVisible).toBe(false)
    expect(button('Toggle sidebar').classes()).toContain('btn-outline')
  })

  it('switches to the other theme with a check box that is checked in the light theme', async () => {
    const { h, wrapper } = await setup()
    const box = wrapper.get<HTMLInputElement>('input[type="checkbox"][aria-label="Theme"]')
    expect(box.element.checked).toBe(true)
    await box.setValue(false)
    expect(h.settings.theme).toBe('dark')
    expect(box.element.checked).toBe(false)
    await box.setValue(true)
    expect(h.settings.theme).toBe('light')
  })

  it('calls Save, Save As and the settings dialog', async () => {
    const { h, button } = await setup((h) => h.openTabs('/w', { '/w/a.md': '' }))
    const save = vi.spyOn(h.coordinator, 'save').mockResolvedValue(true)
    const saveAs = vi.spyOn(h.coordinator, 'saveAs').mockResolvedValue(true)
    const openDialog = vi.spyOn(h.settings, 'openDialog').mockResolvedValue()
    h.editor.setContent('x')
    await nextTick()
    await button('Save').trigger('click')
    await button('Save As').trigger('click')
    await button('Settings').trigger('click')
    expect([save.mock.calls.length, saveAs.mock.calls.length, openDialog.mock.calls.length]).toEqual([1, 1, 1])
  })
})

describe('the language list', () => {
  it('lists the five languages by their own names and switches to the chosen one', async () => {
    const { h, wrapper, button } = await setup()
    const change = vi.spyOn(h.coordinator, 'changeLanguage').mockResolvedValue()
    expect(button('Language').attributes('title')).toBe('Language')
    await button('Language').trigger('click')
    const items = wrapper.findAll('[role="menuitem"]')
    expect(items.map((item) => item.text())).toEqual(['English', '日本語', '中文', '한국어', 'Español'])
    await items[3]?.trigger('click')
    expect(change).toHaveBeenCalledWith('ko')
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)
  })

  it.each([
    ['Escape', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['a click elsewhere', () => document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))],
    ['a second click on the button', () => document.querySelector<HTMLElement>('[aria-label="Language"]')?.click()],
  ])('closes on %s without switching', async (_, act) => {
    const { h, wrapper, button } = await setup()
    const change = vi.spyOn(h.coordinator, 'changeLanguage')
    await button('Language').trigger('click')
    expect(wrapper.find('[role="menu"]').exists()).toBe(true)
    act()
    await flushPromises()
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)
    expect(change).not.toHaveBeenCalled()
  })
})
