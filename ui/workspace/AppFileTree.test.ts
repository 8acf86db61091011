import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import type { FileNode } from '../core/BackendClient'
import { textsKey } from '../core/injection'
import { basename } from '../core/paths'
import { loadedTexts } from '../testing/texts'
import AppFileTree from './AppFileTree.vue'

const file = (path: string): FileNode => ({ name: basename(path), path, isDir: false, children: [] })
const dir = (path: string, children: FileNode[] = []): FileNode => ({ name: basename(path), path, isDir: true, children })

const tree = [dir('/w/docs', [dir('/w/docs/img', [file('/w/docs/img/p.png')]), file('/w/docs/a.md'), file('/w/docs/Notes.md')]), file('/w/readme.md')]

type Props = InstanceType<typeof AppFileTree>['$props']

async function mountTree(props: Partial<Props> = {}) {
  return mount(AppFileTree, {
    attachTo: document.body,
    props: {
      tree,
      expandedDirs: new Set(['/w/docs']),
      activePath: null,
      selectedDir: null,
      createMode: null,
      createInDir: null,
      renamePath: null,
      cutPath: null,
      ...props,
    },
    global: { provide: { [textsKey as symbol]: await loadedTexts('en') } },
  })
}

enableAutoUnmount(afterEach)

describe('app-file-tree', () => {
  it('draws the children of expanded folders only, one level deeper, with their tree semantics', async () => {
    const wrapper = await mountTree({ activePath: '/w/docs/a.md', selectedDir: '/w/docs', cutPath: '/w/readme.md' })
    const rows = wrapper.findAll('[role="treeitem"]')
    expect(rows.map((r) => [r.text(), r.attributes('aria-level'), r.attributes('aria-expanded') ?? '-'])).toEqual([
      ['docs', '1', 'true'],
      ['img', '2', 'false'],
      ['a.md', '2', '-'],
      ['Notes.md', '2', '-'],
      ['readme.md', '1', '-'],
    ])
    const active = rows[2]
    expect([active?.attributes('aria-current'), active?.attributes('aria-selected'), active?.attributes('title')]).toEqual([
      'true',
      'true',
      '/w/docs/a.md',
    ])
    expect(rows[0]?.classes()).toContain('bg-ovek-selection/50')
    expect(rows[4]?.classes()).toContain('opacity-50')
    expect(rows.map((r) => r.attributes('tabindex'))).toEqual(['-1', '-1', '0', '-1', '-1'])
  })

  describe('from the keyboard', () => {
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.path
    const press = async (wrapper: Awaited<ReturnType<typeof mountTree>>, key: string) => {
      await wrapper.get(`[data-path="${focused()}"]`).trigger('keydown', { key })
      await flushPromises()
    }

    it.each([
      ['the active file', { activePath: '/w/readme.md', selectedDir: '/w/docs' }, '/w/readme.md'],
      ['the selected folder', { selectedDir: '/w/docs/img' }, '/w/docs/img'],
      ['the first row', { activePath: '/w/elsewhere.md' }, '/w/docs'],
    ])('is one Tab stop, on %s until a row has had the focus', async (_, props, stop) => {
      const wrapper = await mountTree(props)
      expect(wrapper.findAll('[tabindex="0"]').map((r) => r.attributes('data-path'))).toEqual([stop])
      ;(wrapper.get('[data-path="/w/docs/a.md"]').element as HTMLElement).focus()
      await flushPromises()
      expect(wrapper.findAll('[tabindex="0"]').map((r) => r.attributes('data-path'))).toEqual(['/w/docs/a.md'])
    })

    it('moves with the arrows, Home and End, and letters jump to the next name starting with them', async () => {
      const wrapper = await mountTree()
      ;(wrapper.get('[data-path="/w/docs"]').element as HTMLElement).focus()
      const visited: (string | undefined)[] = []
      for (const key of ['ArrowDown', 'ArrowDown', 'ArrowUp', 'End', 'ArrowDown', 'Home', 'ArrowUp', 'n']) {
        await press(wrapper, key)
        visited.push(focused())
      }
      expect(visited).toEqual([
        '/w/docs/img',
        '/w/docs/a.md',
        '/w/docs/img',
        '/w/readme.md',
        '/w/readme.md',
        '/w/docs',
        '/w/docs',
        '/w/docs/Notes.md',
      ])
    })

    it('Right expands a folder, then enters it; Left collapses it, or goes up to the folder above', async () => {
      const wrapper = await mountTree()
      ;(wrapper.get('[data-path="/w/docs/img"]').element as HTMLElement).focus()
      await press(wrapper, 'ArrowRight')
      expect(wrapper.emitted('dirToggled')).toEqual([['/w/docs/img']])
      await wrapper.setProps({ expandedDirs: new Set(['/w/docs', '/w/docs/img']) })
      await press(wrapper, 'ArrowRight')
      expect(focused()).toBe('/w/docs/img/p.png')
      await press(wrapper, 'ArrowRight')
      await press(wrapper, 'ArrowLeft')
      expect(focused()).toBe('/w/docs/img')
      await press(wrapper, 'ArrowLeft')
      expect(wrapper.emitted('dirToggled')).toEqual([['/w/docs/img'], ['/w/docs/img']])
      await wrapper.setProps({ expandedDirs: new Set(['/w/docs']) })
      await press(wrapper, 'ArrowLeft')
      await press(wrapper, 'ArrowLeft')
      expect([focused(), wrapper.emitted('dirToggled')?.at(-1)]).toEqual(['/w/docs', ['/w/docs']])
    })

    it('F2 asks to rename the row and Delete to move it to the Trash', async () => {
      const wrapper = await mountTree()
      ;(wrapper.get('[data-path="/w/readme.md"]').element as HTMLElement).focus()
      await press(wrapper, 'F2')
      await press(wrapper, 'Delete')
      expect([wrapper.emitted('renameRequested'), wrapper.emitted('deleteRequested')]).toEqual([[[tree[1]]], [[tree[1]]]])
    })
  })

  it.each(['click', 'keydown.enter', 'keydown.space'])('%s on a folder toggles it, on a file opens it', async (action) => {
    const wrapper = await mountTree()
    const [event, key] = action.split('.')
    await wrapper.get('[data-path="/w/docs/img"]').trigger(event as string, key ? { key: key === 'space' ? ' ' : 'Enter' } : {})
    await wrapper.get('[data-path="/w/docs/a.md"]').trigger(event as string, key ? { key: key === 'space' ? ' ' : 'Enter' } : {})
    expect([wrapper.emitted('dirToggled'), wrapper.emitted('fileSelected')]).toEqual([[['/w/docs/img']], [['/w/docs/a.md']]])
  })

  it('asks for the entry menu at the pointer, suppressing the web view menu', async () => {
    const wrapper = await mountTree()
    const event = new MouseEvent('contextmenu', { clientX: 40, clientY: 60, bubbles: true, cancelable: true })
    wrapper.get('[data-path="/w/readme.md"]').element.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    expect(wrapper.emitted('nodeMenuRequested')).toEqual([[{ node: tree[1], x: 40, y: 60 }]])
  })

  it('opens the entry menu from the keyboard too', async () => {
    const wrapper = await mountTree()
    await wrapper.get('[data-path="/w/readme.md"]').trigger('keydown', { key: 'F10', shiftKey: true })
    expect(wrapper.emitted('nodeMenuRequested')?.[0]?.[0]).toMatchObject({ node: tree[1] })
  })

  describe('the new-entry field', () => {
    it('is the first row of the selected folder, focused, named by its placeholder', async () => {
      const wrapper = await mountTree({ createMode: 'file', createInDir: '/w/docs', selectedDir: '/w/docs' })
      const items = wrapper.findAll('[role="treeitem"]')
      const field = wrapper.get('input')
      expect([items[1]?.attributes('aria-level'), items[1]?.find('input').exists()]).toEqual(['2', true])
      expect([field.attributes('aria-label'), field.attributes('placeholder')]).toEqual(['File name (.md)', 'File name (.md)'])
      expect(document.activeElement).toBe(field.element)
    })

    it('is the first row of the tree when no folder is selected', async () => {
      const wrapper = await mountTree({ createMode: 'folder' })
      expect(wrapper.findAll('[role="treeitem"]')[0]?.find('input').attributes('placeholder')).toBe('Folder name')
    })

    const invalid = 'Invalid name (empty, slashes, or a leading dot are not allowed)'
    it.each([
      ['"notes"', 'notes', 'A file or folder with that name already exists'],
      ['"a/b"', 'a/b', invalid],
      ['".."', '..', invalid],
      ['256 characters', 'x'.repeat(256), invalid],
      ['"notes.txt"', 'notes.txt', ''],
      ['"img.md"', 'img.md', ''],
    ])('typing %s in a folder holding "Notes.md" shows %j', async (_, text, message) => {
      const wrapper = await mountTree({ createMode: 'file', createInDir: '/w/docs' })
      const field = wrapper.get('input')
      await field.setValue(text)
      expect(wrapper.get('[data-testid="tree-name-error"]').text()).toBe(message)
      expect(field.attributes('aria-invalid')).toBe(String(message !== ''))
      await field.trigger('keydown', { key: 'Enter' })
      expect(wrapper.emitted('createConfirmed')).toEqual(message === '' ? [[text]] : undefined)
    })

    it('checks folder names against the folder, not against ".md" names', async () => {
      const wrapper = await mountTree({ createMode: 'folder', createInDir: '/w/docs' })
      await wrapper.get('input').setValue('IMG')
      expect(wrapper.get('[data-testid="tree-name-error"]').text()).toBe('A file or folder with that name already exists')
      await wrapper.get('input').setValue('notes')
      expect(wrapper.get('[data-testid="tree-name-error"]').text()).toBe('')
    })

    it.each([
      ['Enter on an empty field', { key: 'Enter' }, '   '],
      ['Escape', { key: 'Escape' }, 'draft'],
    ])('%s cancels silently', async (_, key, text) => {
      const wrapper = await mountTree({ createMode: 'file' })
      await wrapper.get('input').setValue(text)
      await wrapper.get('input').trigger('keydown', key)
      expect([wrapper.emitted('createCancelled')?.length, wrapper.emitted('createConfirmed')]).toEqual([1, undefined])
    })

    it('leaves Enter and Escape that end an input method composition to the composition', async () => {
      const wrapper = await mountTree({ createMode: 'file' })
      await wrapper.get('input').setValue('にほん')
      await wrapper.get('input').trigger('keydown', { key: 'Enter', isComposing: true })
      await wrapper.get('input').trigger('keydown', { key: 'Escape', isComposing: true })
      expect([wrapper.emitted('createConfirmed'), wrapper.emitted('createCancelled')]).toEqual([undefined, undefined])
      await wrapper.get('input').trigger('keydown', { key: 'Enter' })
      expect(wrapper.emitted('createConfirmed')).toEqual([['にほん']])
    })

    it('cancels when it loses the focus', async () => {
      const wrapper = await mountTree({ createMode: 'file' })
      await wrapper.get('input').setValue('draft')
      await wrapper.get('input').trigger('blur')
      expect(wrapper.emitted('createCancelled')).toHaveLength(1)
    })

    it('starts without the message of an earlier field', async () => {
      const wrapper = await mountTree({ createMode: 'file' })
      await wrapper.get('input').setValue('a/b')
      await wrapper.setProps({ createMode: null })
      await wrapper.setProps({ createMode: 'folder' })
      expect([wrapper.get('input').element.value, wrapper.get('[data-testid="tree-name-error"]').text()]).toEqual(['', ''])
    })
  })

  describe('the rename field', () => {
    it('replaces the row, holds the name all selected, and leaves the entry out of its siblings', async () => {
      const wrapper = await mountTree({ renamePath: '/w/docs/a.md' })
      const field = wrapper.get<HTMLInputElement>('input')
      expect(wrapper.find('[data-path="/w/docs/a.md"]').exists()).toBe(false)
      expect([field.element.value, field.element.selectionStart, field.element.selectionEnd, document.activeElement]).toEqual([
        'a.md',
        0,
        4,
        field.element,
      ])
      await field.setValue('A.md')
      expect(wrapper.get('[data-testid="tree-name-error"]').text()).toBe('')
      await field.setValue('notes')
      expect(wrapper.get('[data-testid="tree-name-error"]').text()).toBe('A file or folder with that name already exists')
      await field.setValue('A.md')
      await field.trigger('keydown', { key: 'Enter' })
      expect(wrapper.emitted('renameConfirmed')).toEqual([[{ path: '/w/docs/a.md', isDir: false, name: 'A.md' }]])
    })

    it('keeps an image name an image: "p.png" is taken by the image itself only', async () => {
      const wrapper = await mountTree({ renamePath: '/w/docs/img', expandedDirs: new Set(['/w/docs', '/w/docs/img']) })
      await wrapper.get('input').setValue('a.md')
      expect(wrapper.get('[data-testid="tree-name-error"]').text()).toBe('A file or folder with that name already exists')
    })

    it.each(['  a.md ', ''])('cancels on Enter with %j and gives the focus back to the row', async (text) => {
      const wrapper = await mountTree({
        renamePath: '/w/docs/a.md',
        // As the sidebar does: the field closes at once.
        onRenameCancelled: () => void wrapper.setProps({ renamePath: null }),
      })
      await wrapper.get('input').setValue(text)
      await wrapper.get('input').trigger('keydown', { key: 'Enter' })
      await flushPromises()
      expect([wrapper.emitted('renameCancelled')?.length, wrapper.emitted('renameConfirmed')]).toEqual([1, undefined])
      expect(document.activeElement).toBe(wrapper.get('[data-path="/w/docs/a.md"]').element)
    })
  })
})
