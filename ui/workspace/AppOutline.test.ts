import { enableAutoUnmount, flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { viewHarness } from '../testing/viewHarness'
import AppOutline from './AppOutline.vue'

type Harness = Awaited<ReturnType<typeof viewHarness>>

enableAutoUnmount(afterEach)
afterEach(() => vi.useRealTimers())

const guide = ['# Guide', 'intro', '## Install', 'text', '### Linux', '## Use', '# Appendix', ''].join('\n')

async function setup(arrange: (h: Harness) => void = (h) => h.openTabs('/w', { '/w/guide.md': guide })) {
  const h = await viewHarness()
  arrange(h)
  const wrapper = h.mountView(AppOutline)
  await vi.waitFor(() => expect(wrapper.find('[role="treeitem"], [data-testid="outline-empty"]').exists()).toBe(true))
  const row = (text: string) => wrapper.get(`[role="treeitem"][aria-label="${text}"]`)
  const shown = () => wrapper.findAll('[role="treeitem"]').map((item) => item.attributes('aria-label'))
  const marked = () => wrapper.findAll('[aria-current="location"]').map((item) => item.attributes('aria-label'))
  return { h, wrapper, row, shown, marked }
}

function press(wrapper: VueWrapper, key: string) {
  document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
  return flushPromises().then(() => wrapper)
}

describe('app-outline', () => {
  it('shows the heading tree with its levels, nesting and positions', async () => {
    const { wrapper, shown } = await setup()
    expect(shown()).toEqual(['Guide', 'Install', 'Linux', 'Use', 'Appendix'])
    expect(wrapper.findAll('[role="treeitem"]').map((item) => [item.attributes('aria-level'), item.attributes('aria-posinset'), item.attributes('aria-setsize'), item.attributes('aria-expanded')])).toEqual([
      ['1', '1', '2', 'true'],
      ['2', '1', '2', 'true'],
      ['3', '1', '1', undefined],
      ['2', '2', '2', undefined],
      ['1', '2', '2', undefined],
    ])
    expect(wrapper.get('[role="tree"]').attributes('aria-label')).toBe('Headings of the document')
  })

  it('a click on a heading moves the editor there and asks the preview to show it; a click on its arrow folds it', async () => {
    const { h, wrapper, row, shown } = await setup()
    await row('Linux').get('[data-testid="outline-row"]').trigger('click')
    expect([h.editor.pendingCursor, h.editor.headingJump]).toEqual([{ line: 5, column: 1 }, { slug: 'linux', line: 4, seq: 1 }])

    await row('Install').get('[data-toggle]').trigger('click')
    expect([shown(), h.editor.headingJump?.seq]).toEqual([['Guide', 'Install', 'Use', 'Appendix'], 1])
    expect(wrapper.get('[aria-label="Install"]').attributes('aria-expanded')).toBe('false')
  })

  it('marks the heading the cursor is under, or the folded heading that hides it', async () => {
    const { h, wrapper, row, marked } = await setup()
    expect(marked()).toEqual(['Guide'])
    h.editor.setCursor(5, 3)
    await flushPromises()
    expect(marked()).toEqual(['Linux'])
    expect(row('Linux').get('[data-testid="outline-row"]').classes()).toContain('bg-ovek-selection')

    await row('Guide').get('[data-toggle]').trigger('click')
    expect(marked()).toEqual(['Guide'])
    h.editor.setCursor(7, 1)
    await flushPromises()
    expect(marked()).toEqual(['Appendix'])
    expect(wrapper.findAll('[tabindex="0"]').map((item) => item.attributes('aria-label'))).toEqual(['Appendix'])
  })

  it('follows typing once the typing pauses', async () => {
    const { h, shown, marked } = await setup()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    h.editor.setContent(`${guide}## Notes\n`)
    h.editor.setCursor(8, 4)
    await flushPromises()
    vi.advanceTimersByTime(150)
    h.editor.setContent(`${guide}## Notes!\n`)
    await flushPromises()
    vi.advanceTimersByTime(299)
    await flushPromises()
    expect(shown()).toEqual(['Guide', 'Install', 'Linux', 'Use', 'Appendix'])

    vi.advanceTimersByTime(1)
    await flushPromises()
    expect([shown(), marked()]).toEqual([['Guide', 'Install', 'Linux', 'Use', 'Appendix', 'Notes!'], ['Notes!']])
  })

  it('shows another document\'s headings at once when the tab changes', async () => {
    const { h, shown } = await setup((h) => h.openTabs('/w', { '/w/b.md': '# Bee\n', '/w/guide.md': guide }))
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    h.coordinator.stashActiveTab()
    h.workspace.openTab('/w/b.md')
    h.editor.activateBuffer('/w/b.md')
    await flushPromises()
    expect(shown()).toEqual(['Bee'])
  })

  it('moves with the keys of a tree: arrows, Home, End, folding and unfolding, Enter to jump', async () => {
    const { h, wrapper, row, shown } = await setup()
    const focused = () => document.activeElement?.getAttribute('aria-label')
    ;(row('Guide').element as HTMLElement).focus()
    await press(wrapper, 'ArrowDown')
    await press(wrapper, 'ArrowDown')
    expect(focused()).toBe('Linux')
    await press(wrapper, 'ArrowLeft')
    expect(focused()).toBe('Install')
    await press(wrapper, 'ArrowLeft')
    expect([focused(), shown()]).toEqual(['Install', ['Guide', 'Install', 'Use', 'Appendix']])
    await press(wrapper, 'ArrowRight')
    await press(wrapper, 'ArrowRight')
    expect([focused(), shown().length]).toEqual(['Linux', 5])
    await press(wrapper, 'End')
    expect(focused()).toBe('Appendix')
    await press(wrapper, 'Home')
    await press(wrapper, 'ArrowUp')
    expect(focused()).toBe('Guide')
    await press(wrapper, 'u')
    expect(focused()).toBe('Use')
    await press(wrapper, 'Enter')
    expect(h.editor.headingJump).toMatchObject({ slug: 'use', line: 5 })
    expect(wrapper.findAll('[tabindex="0"]').map((item) => item.attributes('aria-label'))).toEqual(['Use'])
  })

  it('keeps only the rows near its view in the page, and brings a row it moves to into it', async () => {
    const long = Array.from({ length: 500 }, (_, i) => `# Part ${i}\n\ntext\n`).join('\n')
    const { wrapper, row, shown } = await setup((h) => h.openTabs('/w', { '/w/long.md': long }))
    expect(shown().length).toBeLessThan(100)
    expect(wrapper.get('[role="tree"]').attributes('style')).toContain(`height: ${500 * 24}px`)
    ;(row('Part 0').element as HTMLElement).focus()
    await press(wrapper, 'End')
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Part 499')
    expect(shown()).not.toContain('Part 0')
    expect(shown().length).toBeLessThan(100)
  })

  it.each<[string, (h: Harness) => void, string]>([
    ['no document', (h) => h.workspace.openFolderWorkspace('/w', []), 'No document is open.'],
    ['a JSON document', (h) => h.openTabs('/w', { '/w/data.json': '{"# a": 1}' }), 'The outline shows the headings of Markdown documents.'],
    ['a document without headings', (h) => h.openTabs('/w', { '/w/a.md': 'text\n\n    # in code\n```\n# fenced\n```\n' }), 'This document has no headings.'],
  ])('says so for %s', async (_, arrange, text) => {
    const { wrapper } = await setup(arrange)
    expect([wrapper.get('[data-testid="outline-empty"]').text(), wrapper.find('[role="tree"]').exists()]).toEqual([text, false])
  })
})
