import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { BackendClient, FileNode } from '../core/BackendClient'
import type { ClipboardService } from '../core/ClipboardService'
import { coordinatorKey, diskKey, editorKey, settingsKey, textsKey, workspaceKey } from '../core/injection'
import { basename } from '../core/paths'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { loadedTexts } from '../testing/texts'
import AppSidebar from './AppSidebar.vue'

const file = (path: string): FileNode => ({ name: basename(path), path, isDir: false, children: [] })
const dir = (path: string, children: FileNode[] = []): FileNode => ({ name: basename(path), path, isDir: true, children })

const tree = [dir('/w/proj/docs', [dir('/w/proj/docs/deep', [file('/w/proj/docs/deep/x.md')]), file('/w/proj/docs/a.md')]), file('/w/proj/b.md')]

async function mountSidebar(
  options: { backend?: Partial<BackendClient>; clipboard?: Partial<ClipboardService>; arrange?: (h: Awaited<ReturnType<typeof coordinatorHarness>>) => void } = {},
) {
  const h = await coordinatorHarness(options)
  h.workspace.openFolderWorkspace('/w/proj', tree)
  options.arrange?.(h)
  const wrapper = mount(AppSidebar, {
    attachTo: document.body,
    global: {
      provide: {
        [workspaceKey as symbol]: h.workspace,
        [coordinatorKey as symbol]: h.coordinator,
        [diskKey as symbol]: h.disk,
        [settingsKey as symbol]: h.settings,
        [editorKey as symbol]: h.editor,
        [textsKey as symbol]: await loadedTexts('en'),
      },
    },
  })
  const menu = () => document.querySelector<HTMLElement>('[data-testid="entry-menu"]')
  const menuItem = (label: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent?.trim() === label) as HTMLButtonElement
  async function openMenu(path: string, x = 30, y = 40) {
    wrapper.get(`[data-path="${path}"]`).element.dispatchEvent(new MouseEvent('contextmenu', { clientX: x, clientY: y, bubbles: true, cancelable: true }))
    await flushPromises()
  }
  async function choose(label: string) {
    menuItem(label).click()
    await flushPromises()
  }
  return { h, wrapper, menu, menuItem, openMenu, choose }
}

enableAutoUnmount(afterEach)

describe('app-sidebar', () => {
  it('heads the tree with the folder name and four named buttons', async () => {
    const { wrapper } = await mountSidebar()
    const heading = wrapper.get('[data-testid="sidebar-folder"]')
    expect([heading.text(), heading.attributes('title')]).toEqual(['proj', '/w/proj'])
    expect(wrapper.findAll('header button').map((b) => [b.attributes('aria-label'), b.attributes('title')])).toEqual([
      ['New file', 'New file'],
      ['New folder', 'New folder'],
      ['Reload tree', 'Reload tree'],
      ['Collapse folders', 'Collapse folders'],
    ])
    expect(wrapper.get('[role="tree"]').attributes('aria-label')).toBe('proj')
  })

  it('switches between the files and the outline, keeps the choice as a setting and shows the tree\'s buttons only with the files', async () => {
    const { h, wrapper } = await mountSidebar({ arrange: (h) => h.openTabs('/w/proj', { '/w/proj/b.md': '# Title\n' }) })
    const views = () => wrapper.findAll('[data-testid="sidebar-views"] button').map((b) => [b.text(), b.attributes('aria-pressed')])
    expect(wrapper.get('[data-testid="sidebar-views"]').attributes('aria-label')).toBe('Sidebar view')
    expect(views()).toEqual([['Files', 'true'], ['Outline', 'false']])

    await wrapper.findAll('[data-testid="sidebar-views"] button')[1]?.trigger('click')
    await flushPromises()
    expect(views()).toEqual([['Files', 'false'], ['Outline', 'true']])
    expect(h.persist).toHaveBeenLastCalledWith(expect.objectContaining({ sidebarView: 'outline' }))
    expect([wrapper.find('header').exists(), wrapper.find('[data-testid="file-tree"]').exists()]).toEqual([false, false])
    await vi.waitFor(() => expect(wrapper.get('[role="tree"]').text()).toBe('Title'))

    await wrapper.findAll('[data-testid="sidebar-views"] button')[0]?.trigger('click')
    expect([h.settings.sidebarView, wrapper.findAll('header button').length, wrapper.find('[data-testid="outline"]').exists()]).toEqual(['files', 4, false])
  })

  it('drops a half-typed new entry when the view changes', async () => {
    const { wrapper } = await mountSidebar()
    await wrapper.get('header button[aria-label="New file"]').trigger('click')
    await wrapper.findAll('[data-testid="sidebar-views"] button')[1]?.trigger('click')
    await wrapper.findAll('[data-testid="sidebar-views"] button')[0]?.trigger('click')
    expect(wrapper.find('input').exists()).toBe(false)
  })

  it('offers only the outline for a document opened alone, whatever the setting', async () => {
    const { wrapper } = await mountSidebar({
      arrange: (h) => {
        h.workspace.openSingleFile('/docs/a.md')
        h.editor.loadDocument('# Alone\n')
      },
    })
    expect([wrapper.find('[data-testid="sidebar-views"]').exists(), wrapper.find('header').exists(), wrapper.find('[data-testid="file-tree"]').exists()]).toEqual([false, false, false])
    await vi.waitFor(() => expect(wrapper.get('[role="tree"]').text()).toBe('Alone'))
  })

  it('toggles and selects a folder on click, the root counting as none, listing the folder it opens', async () => {
    const listTree = vi.fn(async () => tree)
    const { h, wrapper } = await mountSidebar({ backend: { listTree } })
    await wrapper.get('[data-path="/w/proj/docs"]').trigger('click')
    expect([[...h.workspace.expandedDirs], h.workspace.selectedDir]).toEqual([['/w/proj/docs'], '/w/proj/docs'])
    await wrapper.get('[data-path="/w/proj/docs"]').trigger('click')
    expect([[...h.workspace.expandedDirs], h.workspace.selectedDir]).toEqual([[], '/w/proj/docs'])
    expect(listTree.mock.calls).toEqual([[false, ['/w/proj/docs']]])
  })

  it('creates a file in the selected folder, shown under it even when a folder above it was collapsed', async () => {
    const createFile = vi.fn(async (path: string) => path)
    const { h, wrapper } = await mountSidebar({ backend: { createFile, listTree: async () => tree } })
    h.workspace.setSelectedDir('/w/proj/docs/deep')
    await wrapper.get('header button[aria-label="New file"]').trigger('click')
    expect([...h.workspace.expandedDirs]).toEqual(['/w/proj/docs', '/w/proj/docs/deep'])
    const items = wrapper.findAll('[role="treeitem"]')
    expect(items[2]?.find('input').exists()).toBe(true)

    await wrapper.get('input').setValue('draft')
    await wrapper.get('input').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(createFile).toHaveBeenCalledWith('/w/proj/docs/deep/draft.md')
    expect([wrapper.find('input').exists(), h.workspace.activePath]).toEqual([false, '/w/proj/docs/deep/draft.md'])
  })

  it('Collapse folders closes the field and clears the selection, so the next new folder goes to the root', async () => {
    const { h, wrapper } = await mountSidebar({ backend: { listTree: async () => tree } })
    await wrapper.get('[data-path="/w/proj/docs"]').trigger('click')
    await wrapper.get('header button[aria-label="New folder"]').trigger('click')
    expect(wrapper.find('input').exists()).toBe(true)
    await wrapper.get('header button[aria-label="Collapse folders"]').trigger('click')
    expect([wrapper.find('input').exists(), h.workspace.selectedDir, h.workspace.expandedDirs.size]).toEqual([false, null, 0])

    await wrapper.get('header button[aria-label="New folder"]').trigger('click')
    expect(wrapper.findAll('[role="treeitem"]')[0]?.find('input').attributes('placeholder')).toBe('Folder name')
  })

  it('F2 on a row opens its rename field, Delete asks for the Trash confirmation', async () => {
    const { h, wrapper } = await mountSidebar()
    await wrapper.get('[data-path="/w/proj/b.md"]').trigger('keydown', { key: 'F2' })
    expect((wrapper.get('[data-testid="tree-name-field"]').element as HTMLInputElement).value).toBe('b.md')
    await wrapper.get('[data-path="/w/proj/docs"]').trigger('keydown', { key: 'Delete' })
    expect(h.coordinator.deletePrompt).toEqual({ path: '/w/proj/docs', isDir: true, name: 'docs' })
  })

  it('reports a failed reload of the tree', async () => {
    const { h, wrapper } = await mountSidebar({
      backend: {
        listTree: async () => {
          throw 'folderReadFailed: Permission denied (os error 13)'
        },
      },
    })
    await wrapper.get('header button[aria-label="Reload tree"]').trigger('click')
    await flushPromises()
    expect(h.workspace.error).toBe('Failed to read the folder: Permission denied (os error 13)')
  })

  describe('the entry menu', () => {
    it('lists its items in order, Paste disabled until something is copied', async () => {
      const { h, menu, menuItem, openMenu, choose } = await mountSidebar()
      await openMenu('/w/proj/b.md')
      expect([...(menu()?.querySelectorAll('[role="menuitem"]') ?? [])].map((b) => b.textContent?.trim())).toEqual([
        'Rename',
        'Copy',
        'Cut',
        'Paste',
        'Copy path',
        'Delete',
      ])
      expect([menuItem('Paste').disabled, document.activeElement]).toEqual([true, menuItem('Rename')])
      await choose('Copy')
      expect([menu(), h.workspace.clipboard]).toEqual([null, { path: '/w/proj/b.md', isDir: false, mode: 'copy' }])
      await openMenu('/w/proj/b.md')
      expect(menuItem('Paste').disabled).toBe(false)
    })

    it('stays inside the window when opened at its bottom-right corner', async () => {
      const { menu, openMenu } = await mountSidebar()
      await openMenu('/w/proj/b.md', window.innerWidth - 1, window.innerHeight - 1)
      expect([menu()?.style.left, menu()?.style.top]).toEqual([`${window.innerWidth - 216}px`, `${window.innerHeight - 264}px`])
    })

    it('closes on Escape, giving the focus back to the row, and on a click elsewhere', async () => {
      const { h, wrapper, menu, openMenu } = await mountSidebar()
      await openMenu('/w/proj/b.md')
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
      await flushPromises()
      expect([menu(), document.activeElement]).toEqual([null, wrapper.get('[data-path="/w/proj/b.md"]').element])

      await openMenu('/w/proj/b.md')
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
      await flushPromises()
      expect([menu(), h.workspace.clipboard]).toEqual([null, null])
    })

    it('moves between items with the arrow keys, skipping a disabled Paste', async () => {
      const { menu, menuItem, openMenu } = await mountSidebar()
      await openMenu('/w/proj/b.md')
      const press = (key: string) => document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
      press('ArrowDown')
      press('ArrowDown')
      press('ArrowDown')
      expect(document.activeElement).toBe(menuItem('Copy path'))
      press('ArrowUp')
      press('End')
      expect(document.activeElement).toBe(menuItem('Delete'))
      press('ArrowDown')
      expect([document.activeElement, menu()?.getAttribute('aria-label')]).toEqual([menuItem('Rename'), 'b.md'])
    })

    it('Rename opens the field on the entry and renames through the coordinator', async () => {
      const moveEntry = vi.fn(async (_: string, to: string) => to)
      const { wrapper, openMenu, choose } = await mountSidebar({ backend: { moveEntry, listTree: async () => tree } })
      await openMenu('/w/proj/b.md')
      await choose('Rename')
      const field = wrapper.get<HTMLInputElement>('input')
      expect([field.element.value, field.attributes('aria-label'), document.activeElement]).toEqual(['b.md', 'Rename', field.element])
      await field.setValue('c')
      await field.trigger('keydown', { key: 'Enter' })
      await flushPromises()
      expect(moveEntry).toHaveBeenCalledWith('/w/proj/b.md', '/w/proj/c.md')
      expect(wrapper.find('input').exists()).toBe(false)
    })

    it('draws a cut entry at half strength and pastes into the folder of a file it was opened on', async () => {
      const moveEntry = vi.fn(async (_: string, to: string) => to)
      const { wrapper, openMenu, choose } = await mountSidebar({ backend: { moveEntry, listTree: async () => tree } })
      await openMenu('/w/proj/b.md')
      await choose('Cut')
      expect(wrapper.get('[data-path="/w/proj/b.md"]').classes()).toContain('opacity-50')
      await wrapper.get('[data-path="/w/proj/docs"]').trigger('click')
      await openMenu('/w/proj/docs/a.md')
      await choose('Paste')
      expect(moveEntry).toHaveBeenCalledWith('/w/proj/b.md', '/w/proj/docs/b.md')
    })

    it('Copy path writes the absolute path; Delete asks for the Trash confirmation', async () => {
      const writeText = vi.fn(async () => {})
      const { h, openMenu, choose } = await mountSidebar({ clipboard: { writeText } })
      await openMenu('/w/proj/docs')
      await choose('Copy path')
      await openMenu('/w/proj/docs')
      await choose('Delete')
      expect(writeText).toHaveBeenCalledWith('/w/proj/docs')
      expect(h.coordinator.deletePrompt).toEqual({ path: '/w/proj/docs', isDir: true, name: 'docs' })
    })
  })
})
