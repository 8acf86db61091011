import { flushPromises } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { searchPath } from '../core/paths'
import type { SettingsRecord } from '../core/settingsRecord'
import { deferred } from '../testing/coordinatorHarness'
import { viewHarness } from '../testing/viewHarness'
import WorkspacePageComponent from './WorkspacePageComponent.vue'
import type { FileVersion } from '../core/BackendClient'
import { version } from '../testing/fileVersions'

type Harness = Awaited<ReturnType<typeof viewHarness>>

afterEach(() => {
  document.body.innerHTML = ''
})

const stubs = { RouterView: true, AppSidebar: true, AppTabBar: true }

async function setup(arrange: (h: Harness) => void, backend: Parameters<typeof viewHarness>[0] = {}) {
  const h = await viewHarness(backend)
  arrange(h)
  const wrapper = h.mountView(WorkspacePageComponent, stubs)
  await nextTick()
  const sidebar = () => wrapper.find('[data-testid="sidebar-column"]')
  const handle = () => wrapper.find('[role="separator"]')
  return { h, wrapper, sidebar, handle }
}

describe('the workspace page', () => {
  it.each([
    ['a Markdown file', '/docs/a.md', true],
    ['a JSON file', '/docs/data.json', false],
    ['a PDF', '/docs/doc.pdf', false],
  ])('for %s opened alone shows the sidebar, its button and divider: %s', async (_, path, shown) => {
    const { h, wrapper, sidebar, handle } = await setup((h) => h.workspace.openSingleFile(path))
    expect(h.settings.sidebarVisible).toBe(true)
    expect([sidebar().exists(), handle().exists(), wrapper.find('[aria-label="Toggle sidebar"]').exists()]).toEqual([shown, shown, shown])

    h.workspace.openFolderWorkspace('/w', [])
    await nextTick()
    expect([sidebar().exists(), handle().exists()]).toEqual([true, true])
  })

  it('hides the outline of a file opened alone with the sidebar button', async () => {
    const { wrapper, sidebar } = await setup((h) => h.workspace.openSingleFile('/docs/a.md'))
    await wrapper.get('[aria-label="Toggle sidebar"]').trigger('click')
    expect(sidebar().exists()).toBe(false)
  })

  it('draws the sidebar exactly as wide as the setting and hides it with its divider', async () => {
    const { wrapper, sidebar, handle } = await setup((h) => {
      h.workspace.openFolderWorkspace('/w', [])
      h.settings.setSidebarWidth(300)
    })
    expect(sidebar().attributes('style')).toBe('width: 300px;')
    expect(handle().attributes('aria-valuenow')).toBe('300')
    await wrapper.get('[aria-label="Toggle sidebar"]').trigger('click')
    expect([sidebar().exists(), handle().exists()]).toEqual([false, false])
  })

  it('resizes while dragging, writes the settings once at the end and blocks text selection meanwhile', async () => {
    const { h, wrapper, sidebar, handle } = await setup((h) => h.workspace.openFolderWorkspace('/w', []))
    const page = wrapper.get('[data-testid="workspace-page"]')
    await handle().trigger('pointerdown', { button: 0, pointerId: 1, clientX: 240 })
    expect(page.classes()).toContain('select-none')
    for (const x of [200, 100, 0]) {
      await handle().trigger('pointermove', { pointerId: 1, clientX: x })
    }
    expect(sidebar().attributes('style')).toBe('width: 180px;')
    expect(h.persist).not.toHaveBeenCalled()
    await handle().trigger('pointermove', { pointerId: 1, clientX: 1000 })
    await handle().trigger('pointerup', { pointerId: 1, clientX: 1000 })
    expect(page.classes()).not.toContain('select-none')
    expect(h.persist).toHaveBeenCalledTimes(1)
    expect(h.persist).toHaveBeenLastCalledWith(expect.objectContaining({ sidebarWidth: 480 }))
  })

  it('steps by 16 with the arrow keys, writing each step, and goes back to 240 on a double-click', async () => {
    const { h, sidebar, handle } = await setup((h) => h.workspace.openFolderWorkspace('/w', []))
    for (let i = 0; i < 5; i++) {
      await handle().trigger('keydown', { key: 'ArrowRight' })
    }
    expect(h.settings.sidebarWidth).toBe(320)
    const written = (h.persist.mock.calls as unknown[][]).map((args) => (args[0] as SettingsRecord).sidebarWidth)
    expect(written).toEqual([256, 272, 288, 304, 320])

    await handle().trigger('dblclick')
    expect(sidebar().attributes('style')).toBe('width: 240px;')
    expect(h.persist).toHaveBeenCalledTimes(6)
    expect(h.persist).toHaveBeenLastCalledWith(expect.objectContaining({ sidebarWidth: 240 }))
  })

  it.each([
    ['a folder alone', (h: Harness) => h.workspace.openFolderWorkspace('/w/proj', []), false, [['proj', 'folder']]],
    [
      'a nested file of the folder',
      (h: Harness) => h.openTabs('/w/proj', { '/w/proj/docs/guide.md': '' }),
      true,
      [['proj', 'folder'], ['docs', null], ['guide.md', null]],
    ],
    ['a single file', (h: Harness) => h.workspace.openSingleFile('/x/a.md'), true, [['a.md', 'file']]],
    ['the untitled document alone', (h: Harness) => h.workspace.startUntitled(), true, [['Untitled', 'file']]],
    [
      'the untitled document in a folder',
      (h: Harness) => { h.workspace.openFolderWorkspace('/w/proj', []); h.workspace.startUntitled() },
      true,
      [['Untitled', 'file']],
    ],
    ['a file outside the folder', (h: Harness) => h.openTabs('/w/proj', { '/x/b.md': '' }), true, [['b.md', 'file']]],
    ['the search tab', (h: Harness) => { h.workspace.openFolderWorkspace('/w', []); h.workspace.openTab(searchPath) }, true, null],
  ])('the tab bar and the breadcrumbs with %s', async (_, arrange, tabBar, crumbs) => {
    const { wrapper } = await setup(arrange)
    expect(wrapper.find('app-tab-bar-stub').exists()).toBe(tabBar)
    const bar = wrapper.find('[data-testid="breadcrumbs"]')
    if (crumbs === null) {
      expect(bar.exists()).toBe(false)
      return
    }
    const items = bar.findAll('[data-testid="crumb"]')
    const icon = (item: (typeof items)[number]) => (item.find('[data-icon]').exists() ? item.get('[data-icon]').attributes('data-icon') : null)
    expect(items.map((item) => [item.text(), icon(item)])).toEqual(crumbs)
    expect(items.map((item) => item.classes().includes('text-ovek-text'))).toEqual(crumbs.map((_, i) => i === crumbs.length - 1))
  })

  it('shows the save in flight in the toolbar and the status bar', async () => {
    const write = deferred<FileVersion>()
    const { h, wrapper } = await setup((h) => h.openTabs('/w', { '/w/a.md': 'a' }), { backend: { writeFile: () => write.promise } })
    const saveButtons = () => ['Save', 'Save As'].map((name) => wrapper.get(`button[aria-label="${name}"]`).attributes('disabled') !== undefined)
    const saveState = () => wrapper.get('[data-testid="save-state"]').text()

    h.editor.setContent('ab')
    await nextTick()
    expect([saveState(), saveButtons()]).toEqual(['Unsaved', [false, false]])
    await wrapper.get('button[aria-label="Save"]').trigger('click')
    expect([saveState(), saveButtons()]).toEqual(['Saving…', [true, true]])
    write.resolve(version(2))
    await flushPromises()
    expect([saveState(), saveButtons()]).toEqual(['Saved', [true, false]])
  })
})
