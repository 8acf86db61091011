import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { coordinatorKey, diskKey, editorKey, textsKey, workspaceKey } from '../core/injection'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { loadedTexts } from '../testing/texts'
import AppTabBar from './AppTabBar.vue'

const abc = { '/w/a.md': 'a', '/w/b.md': 'b', '/w/c.md': 'c' }

async function setup(docs: Record<string, string> = abc, props: { searchQuery?: string } = {}) {
  const h = await coordinatorHarness()
  h.openTabs('/w', docs)
  const wrapper = mount(AppTabBar, {
    props,
    attachTo: document.body,
    global: {
      provide: {
        [coordinatorKey as symbol]: h.coordinator,
        [workspaceKey as symbol]: h.workspace,
        [editorKey as symbol]: h.editor,
        [diskKey as symbol]: h.disk,
        [textsKey as symbol]: await loadedTexts('en'),
      },
    },
  })
  const tabs = () => wrapper.findAll('[data-testid="tab"]')
  const closeButton = (index: number) => wrapper.findAll('[data-testid="tab-close"]')[index]
  return { h, wrapper, tabs, closeButton }
}

const innerSize = { width: window.innerWidth, height: window.innerHeight }
afterEach(() => {
  Object.assign(window, { innerWidth: innerSize.width, innerHeight: innerSize.height })
  document.body.innerHTML = ''
})

describe('app-tab-bar', () => {
  it('labels tabs, marks dirty ones, and shows the untitled tab last', async () => {
    const { h, wrapper, tabs } = await setup({ '/w/x/README.md': 'x', '/w/y/README.md': 'y', '/w/n.md': 'n' })
    h.editor.updateBufferContent('/w/x/README.md', 'x2')
    await h.coordinator.newDocument()
    h.editor.setContent('draft')
    await flushPromises()

    expect(tabs().map((tab) => [tab.text(), tab.attributes('aria-selected'), tab.find('[data-testid="tab-dirty"]').exists()])).toEqual([
      ['README.mdxUnsaved', 'false', true],
      ['README.mdy', 'false', false],
      ['n.md', 'false', false],
      ['UntitledUnsaved', 'true', true],
    ])
    expect(wrapper.get('[role="tablist"]').findAll('[role="tab"][tabindex="0"]')).toHaveLength(4)
    // The list holds tabs only: each close button is the tab's sibling, out of the focus order and the accessibility tree.
    const close = wrapper.findAll('[data-testid="tab-close"]')
    expect(close.map((b) => [b.element.closest('[role="tab"]'), b.attributes('tabindex'), b.attributes('aria-hidden'), b.attributes('title')])).toEqual(
      Array(4).fill([null, '-1', 'true', 'Close']),
    )
  })

  it('names the search tab after the submitted query, or "Project Search" before any', async () => {
    for (const [query, label] of [[undefined, 'Project Search'], ['needle', 'needle']] as const) {
      const { h, tabs } = await setup({ '/w/a.md': 'a' }, query === undefined ? {} : { searchQuery: query })
      await h.coordinator.openProjectSearchTab()
      await flushPromises()
      expect(tabs()[1]?.text()).toBe(label)
    }
  })

  it('activates on click, Enter and Space', async () => {
    const { h, tabs } = await setup()
    await tabs()[0]?.trigger('click')
    expect(h.workspace.activePath).toBe('/w/a.md')
    await tabs()[1]?.trigger('keydown', { key: 'Enter' })
    expect(h.workspace.activePath).toBe('/w/b.md')
    await tabs()[2]?.trigger('keydown', { key: ' ' })
    expect(h.workspace.activePath).toBe('/w/c.md')
  })

  it('closes a tab by middle click, by its button without activating it, or by Delete', async () => {
    const { h, tabs, closeButton } = await setup()
    const middle = new MouseEvent('auxclick', { button: 1, bubbles: true, cancelable: true })
    tabs()[0]?.element.dispatchEvent(middle)
    await flushPromises()
    expect([h.workspace.openTabs, h.workspace.activePath, middle.defaultPrevented]).toEqual([['/w/b.md', '/w/c.md'], '/w/c.md', true])

    await closeButton(0)?.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(h.workspace.activePath).toBe('/w/c.md')
    await closeButton(0)?.trigger('click')
    await flushPromises()
    expect([h.workspace.openTabs, h.workspace.activePath]).toEqual([['/w/c.md'], '/w/c.md'])
    await tabs()[0]?.trigger('keydown', { key: 'Delete' })
    await flushPromises()
    expect(h.workspace.openTabs).toEqual([])
  })

  it.each([
    ['its button', (d: Awaited<ReturnType<typeof setup>>) => d.closeButton(1)?.trigger('click')],
    ['Delete', (d: Awaited<ReturnType<typeof setup>>) => d.tabs()[1]?.trigger('keydown', { key: 'Delete' })],
  ])('the untitled tab closes through Close File by %s', async (_, close) => {
    const d = await setup({ '/w/a.md': 'a' })
    await d.h.coordinator.newDocument()
    await flushPromises()
    await close(d)
    await flushPromises()
    expect([d.h.workspace.isUntitled, d.h.workspace.activePath]).toEqual([false, '/w/a.md'])
  })

  it.each([
    [{ x: 100, y: 30 }, { width: 1024, height: 768 }, { left: '100px', top: '30px' }],
    [{ x: 1000, y: 700 }, { width: 1024, height: 768 }, { left: '808px', top: '624px' }],
    [{ x: 50, y: 50 }, { width: 200, height: 100 }, { left: '0px', top: '0px' }],
  ])('opens the menu for a pointer at %j in a %j window at %j', async (pointer, size, style) => {
    Object.assign(window, { innerWidth: size.width, innerHeight: size.height })
    const { wrapper, tabs } = await setup()
    await tabs()[0]?.trigger('contextmenu', { clientX: pointer.x, clientY: pointer.y })
    const menu = wrapper.get<HTMLElement>('[data-testid="tab-menu"]')
    expect([menu.element.style.left, menu.element.style.top]).toEqual([style.left, style.top])
    expect(menu.findAll('[role="menuitem"]').map((item) => item.text())).toEqual(['Close', 'Close Others', 'Close All'])
  })

  it.each([
    [0, ['/w/a.md', '/w/b.md', '/w/c.md'].filter((tab) => tab !== '/w/b.md')],
    [1, ['/w/b.md']],
    [2, []],
  ])('menu item %i closes the menu, then acts on the tab it was opened on', async (item, left) => {
    const { h, wrapper, tabs } = await setup()
    await tabs()[1]?.trigger('contextmenu', { clientX: 5, clientY: 5 })
    await wrapper.findAll('[role="menuitem"]')[item]?.trigger('click')
    await flushPromises()
    expect([wrapper.find('[data-testid="tab-menu"]').exists(), h.workspace.openTabs]).toEqual([false, left])
  })

  it.each([
    ['Escape', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['a click elsewhere', () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))],
  ])('%s closes the menu without acting', async (_, dismiss) => {
    const { h, wrapper, tabs } = await setup()
    await tabs()[0]?.trigger('contextmenu', { clientX: 5, clientY: 5 })
    dismiss()
    await flushPromises()
    expect([wrapper.find('[data-testid="tab-menu"]').exists(), h.workspace.openTabs.length]).toEqual([false, 3])
  })

  it.each([
    [0, 2, ['/w/b.md', '/w/c.md', '/w/a.md']],
    [2, 0, ['/w/c.md', '/w/a.md', '/w/b.md']],
    [1, 1, ['/w/a.md', '/w/b.md', '/w/c.md']],
  ])('dragging tab %i onto tab %i gives %j', async (from, to, order) => {
    const { h, tabs } = await setup()
    const transfer = new DataTransfer()
    await tabs()[from]?.trigger('dragstart', { dataTransfer: transfer })
    const drawn = (tab: ReturnType<typeof tabs>[number] | undefined) => [...(tab?.element.parentElement?.classList ?? [])]
    expect([transfer.getData('text/plain'), transfer.effectAllowed, drawn(tabs()[from])]).toEqual([
      String(from),
      'move',
      expect.arrayContaining(['opacity-60']),
    ])
    const over = new Event('dragover', { cancelable: true })
    Object.defineProperty(over, 'dataTransfer', { value: transfer })
    tabs()[to]?.element.dispatchEvent(over)
    expect(over.defaultPrevented).toBe(true)

    await tabs()[to]?.trigger('drop', { dataTransfer: transfer })
    await tabs()[from]?.trigger('dragend')
    expect(h.workspace.openTabs).toEqual(order)
    expect(tabs().some((tab) => drawn(tab).includes('opacity-60'))).toBe(false)
  })

  it('accepts no drop unless a tab of the bar is being dragged', async () => {
    const { h, tabs } = await setup()
    const over = new Event('dragover', { cancelable: true })
    tabs()[0]?.element.dispatchEvent(over)
    await tabs()[0]?.trigger('drop', { dataTransfer: new DataTransfer() })
    expect([over.defaultPrevented, h.workspace.openTabs]).toEqual([false, Object.keys(abc)])
  })
})
