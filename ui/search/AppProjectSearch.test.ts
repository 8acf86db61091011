import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { BackendClient, ReplaceTarget, SearchFileResult, SearchOptions, SearchResponse } from '../core/BackendClient'
import { searchPath } from '../core/paths'
import { deferred } from '../testing/coordinatorHarness'
import { viewHarness } from '../testing/viewHarness'
import AppProjectSearch from './AppProjectSearch.vue'
import { textFile } from '../testing/fileVersions'

const nextTurn = () => new Promise((resolve) => setTimeout(resolve))

// a.md: matches on lines 3 and 4 of a 5-line file, all lines shown; b.md: one match on line 1.
const results: SearchFileResult[] = [
  {
    path: '/w/docs/a.md',
    lines: [
      { line: 1, text: 'one', ranges: [] },
      { line: 2, text: 'two', ranges: [] },
      { line: 3, text: 'a cat and a cat', ranges: [[2, 5], [12, 15]] },
      { line: 4, text: 'cat', ranges: [[0, 3]] },
      { line: 5, text: 'five', ranges: [] },
    ],
  },
  {
    path: '/w/b.md',
    lines: [
      { line: 1, text: 'b cat', ranges: [[2, 5]] },
      { line: 2, text: 'end', ranges: [] },
    ],
  },
]

function answer(files: SearchFileResult[], truncated = false): SearchResponse {
  return { files, matchCount: 0, truncated }
}

// Without layout every stand-in of a file section counts as in view at once.
class EverythingInView {
  constructor(private readonly report: IntersectionObserverCallback) {}
  observe(target: Element) {
    queueMicrotask(() => this.report([{ target, isIntersecting: true } as IntersectionObserverEntry], this as unknown as IntersectionObserver))
  }
  unobserve() {}
  disconnect() {}
}

let wrapper: VueWrapper | undefined
beforeEach(() => vi.stubGlobal('IntersectionObserver', EverythingInView))
afterEach(() => {
  wrapper?.unmount()
  vi.unstubAllGlobals()
})

async function panel(backend: Partial<BackendClient> = {}) {
  const h = await viewHarness({ backend: { searchInFolder: vi.fn(async () => answer(results)), ...backend } })
  h.workspace.openFolderWorkspace('/w', [])
  await h.coordinator.openProjectSearchTab()
  wrapper = h.mountView(AppProjectSearch)
  await nextTurn()
  const w = wrapper
  const query = () => w.get<HTMLInputElement>('[data-testid="search-query"]')
  async function runSearch(text = 'cat') {
    await query().setValue(text)
    await query().trigger('keydown', { key: 'Enter' })
    await flushPromises()
  }
  const counter = () => w.get('[data-testid="search-counter"]').text()
  const rows = () => w.findAll('[data-testid="search-line"]')
  return { ...h, w, query, runSearch, counter, rows }
}

describe('the project search panel', () => {
  it('starts with the hint, focuses the query box, and searches on Enter', async () => {
    const { w, query, runSearch, counter, backend } = await panel()
    expect(w.text()).toContain('Search All Files')
    expect(w.text()).toContain('Hit enter to search.')
    expect(document.activeElement).toBe(query().element)
    await runSearch()
    expect(backend.searchInFolder).toHaveBeenCalledTimes(1)
    expect(counter()).toBe('1/4')
    expect(w.findAll('[data-testid="search-file-path"]').map((p) => p.text())).toEqual(['docs/a.md', 'b.md'])
  })

  it('ignores Enter while an input method composes', async () => {
    const p = await panel()
    await p.query().setValue('ねこ')
    await p.query().trigger('keydown', { key: 'Enter', isComposing: true })
    await p.query().trigger('keydown', { key: 'Enter', keyCode: 229 })
    expect(p.backend.searchInFolder).not.toHaveBeenCalled()
    await p.query().trigger('keydown', { key: 'Enter' })
    expect(p.backend.searchInFolder).toHaveBeenCalledTimes(1)
  })

  it('shows a spinner while searching, then the marked matches with the active one set apart', async () => {
    const pending = deferred<SearchResponse>()
    const p = await panel({ searchInFolder: vi.fn(() => pending.promise) })
    await p.runSearch()
    expect(p.w.find('[data-testid="search-spinner"]').exists()).toBe(true)
    pending.resolve(answer(results))
    await flushPromises()
    const line3 = p.rows()[2]
    expect(line3?.findAll('mark').map((m) => [m.text(), m.attributes('data-active') !== undefined])).toEqual([
      ['cat', true],
      ['cat', false],
    ])
    expect(line3?.text()).toContain('a cat and a cat')
    expect(p.rows()[0]?.classes()).not.toContain('font-semibold')
    expect(line3?.classes()).toContain('font-semibold')
  })

  it('shows 0/0 with Previous and Next disabled, and the query, when nothing matches', async () => {
    const p = await panel({ searchInFolder: vi.fn(async () => answer([])) })
    await p.runSearch('dog')
    expect(p.counter()).toBe('0/0')
    expect(p.w.get('[data-testid="search-next"]').attributes('disabled')).toBeDefined()
    expect(p.w.get('[data-testid="search-no-results"]').text()).toBe('No results found for “dog”')
  })

  it('Next wraps from the last match to the first and scrolls its line into view; Previous from none goes to the last', async () => {
    const scrolled = vi.spyOn(HTMLElement.prototype, 'scrollIntoView')
    const p = await panel()
    await p.runSearch()
    p.search.setActiveMatch(3)
    await flushPromises()
    scrolled.mockClear()
    await p.w.get('[data-testid="search-next"]').trigger('click')
    await flushPromises()
    expect(p.counter()).toBe('1/4')
    expect((scrolled.mock.contexts[0] as HTMLElement).dataset.lineKey).toBe('/w/docs/a.md:3')
    expect(scrolled).toHaveBeenCalledWith({ block: 'nearest', inline: 'nearest' })
    p.search.setActiveMatch(-1)
    await p.w.get('[data-testid="search-previous"]').trigger('click')
    expect(p.counter()).toBe('4/4')
    scrolled.mockRestore()
  })

  it('a click on a context line opens its file at column 1 and clears the active match; Enter on a match line opens at the match', async () => {
    const p = await panel({ readFile: vi.fn(async () => textFile('one\ntwo\n')) })
    await p.runSearch()
    await p.rows()[1]?.trigger('click')
    await flushPromises()
    expect([p.workspace.activePath, p.editor.pendingCursor, p.search.activeMatchIndex]).toEqual(['/w/docs/a.md', { line: 2, column: 1 }, -1])
    await p.coordinator.openProjectSearchTab()
    await flushPromises()
    await p.rows()[5]?.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect([p.workspace.activePath, p.editor.pendingCursor, p.search.activeMatchIndex]).toEqual(['/w/b.md', { line: 1, column: 3 }, 3])
  })

  it('the dismiss button of a line takes its marks and itself away without opening the file', async () => {
    const p = await panel()
    await p.runSearch()
    const line4 = () => p.rows()[3]
    await line4()?.get('[data-testid="search-dismiss-line"]').trigger('click')
    expect(line4()?.find('mark').exists()).toBe(false)
    expect(line4()?.find('[data-testid="search-dismiss-line"]').exists()).toBe(false)
    expect(p.counter()).toBe('1/3')
    expect(p.workspace.activePath).toBe(searchPath)
  })

  it('offers more context above only below line 1, and below only until the file end is known', async () => {
    const p = await panel({ readFile: vi.fn(async () => textFile('b cat\nend\nthree\n')) })
    await p.runSearch()
    const section = () => p.w.findAll('[data-testid="search-file"]')[1]
    expect(section()?.find('[data-testid="search-expand-up"]').exists()).toBe(false)
    await section()?.get('[data-testid="search-expand-down"]').trigger('click')
    await flushPromises()
    expect(section()?.findAll('[data-testid="search-line"]').map((r) => r.text())).toEqual(['1b cat', '2end', '3three'])
    expect(section()?.find('[data-testid="search-expand-down"]').exists()).toBe(false)
  })

  it('keeps the truncation notice with the limit after dismissals while a file is listed, then shows no results', async () => {
    const p = await panel({ searchInFolder: vi.fn(async () => answer(results, true)) })
    await p.runSearch()
    const notice = () => p.w.find('[data-testid="search-truncated"]')
    expect(notice().text()).toBe('Results are limited to 10000 matches. Refine your search.')
    await p.w.findAll('[data-testid="search-dismiss-file"]')[0]?.trigger('click')
    expect(notice().exists()).toBe(true)
    await p.w.get('[data-testid="search-dismiss-file"]').trigger('click')
    expect(notice().exists()).toBe(false)
    expect(p.w.find('[data-testid="search-no-results"]').exists()).toBe(true)
  })

  it('builds a file section only near the view or for the active match; the others stand in at their height', async () => {
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    )
    const p = await panel()
    await p.runSearch()
    const standIn = () => p.w.find('[data-stand-in="/w/b.md"]')
    expect(p.w.findAll('[data-testid="search-file"]').map((f) => f.attributes('data-path'))).toEqual(['/w/docs/a.md'])
    // Header and border, one block of two lines with "more below": 29 + 1 + 4 + 16 + 2 × 20.
    expect(standIn().attributes('style')).toBe('height: 90px;')
    await p.w.get('[data-testid="search-previous"]').trigger('click')
    await flushPromises()
    expect(standIn().exists()).toBe(false)
    expect(p.w.find('[data-testid="search-file"][data-path="/w/b.md"]').exists()).toBe(true)
  })

  it('folds a file section and reports it as collapsed', async () => {
    const p = await panel()
    await p.runSearch()
    const fold = p.w.get('[data-testid="search-file"] button[aria-expanded]')
    await fold.trigger('click')
    expect(fold.attributes('aria-expanded')).toBe('false')
    expect(p.rows()).toHaveLength(2)
  })

  it('Shift+Mod+J toggles the filter row from anywhere, focusing the include box', async () => {
    const p = await panel()
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'J', ctrlKey: true, shiftKey: true, bubbles: true }))
    await flushPromises()
    await nextTurn()
    expect(document.activeElement).toBe(p.w.get('[data-testid="search-include"]').element)
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'j', metaKey: true, shiftKey: true, bubbles: true }))
    await flushPromises()
    expect(p.w.find('[data-testid="search-filters"]').exists()).toBe(false)
  })

  it('Escape inside the panel closes the search tab', async () => {
    const p = await panel()
    await p.query().trigger('keydown', { key: 'Escape' })
    await flushPromises()
    expect(p.workspace.openTabs).toEqual([])
  })

  it('shows the core error in place of the results', async () => {
    const p = await panel({
      searchInFolder: vi.fn(async () => {
        throw 'invalidRegex: missing ): ('
      }),
    })
    await p.runSearch('(')
    expect(p.w.get('[data-testid="search-error"]').text()).toBe('Invalid regular expression: missing ): (')
    expect(p.w.find('[data-testid="search-no-results"]').exists()).toBe(false)
  })

  it('asks before replacing all, with the numbers, and replaces only after Replace', async () => {
    const replaceInFiles = vi.fn(async (_o: SearchOptions, _r: string, _targets: readonly ReplaceTarget[]) => ({ replacedCount: 4, filesChanged: 2, filesFailed: 0 }))
    const p = await panel({ replaceInFiles })
    await p.runSearch()
    await p.w.get('[aria-label="Find and replace"]').trigger('click')
    await nextTurn()
    expect(document.activeElement).toBe(p.w.get('[data-testid="search-replace"]').element)
    await p.w.get('[data-testid="search-replace"]').setValue('dog')
    await p.w.get('[data-testid="search-replace-all"]').trigger('click')
    const dialog = () => p.w.find('[data-testid="replace-all-dialog"]')
    expect(dialog().text()).toContain('Replace 4 matches across 2 files?')
    await dialog().trigger('keydown', { key: 'Escape' })
    expect([dialog().exists(), p.workspace.openTabs]).toEqual([false, [searchPath]])
    await p.w.get('[data-testid="search-replace-all"]').trigger('click')
    await p.w.get('[data-testid="replace-all-confirm"]').trigger('click')
    await flushPromises()
    expect(replaceInFiles.mock.calls.map((c) => c[2].map((t) => t.path))).toEqual([['/w/docs/a.md', '/w/b.md']])
  })

  it('a panel shown after Replace in Files focuses the replace box', async () => {
    const h = await viewHarness({})
    h.workspace.openFolderWorkspace('/w', [])
    await h.searchCoordinator.openReplace()
    wrapper = h.mountView(AppProjectSearch)
    await nextTurn()
    expect(document.activeElement).toBe(wrapper.get('[data-testid="search-replace"]').element)
  })
})
