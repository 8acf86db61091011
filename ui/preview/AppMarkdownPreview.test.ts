import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { clipboardKey, textsKey } from '../core/injection'
import type { Texts } from '../core/Texts'
import { standardizeDom } from '../testing/standardDom'
import { loadedTexts } from '../testing/texts'
import AppMarkdownPreview from './AppMarkdownPreview.vue'
import { type MarkdownDocument, markdownModel } from './markdownModel'
import { markdownRenderer } from './MarkdownRenderer'

standardizeDom(document)

let texts: Texts
const writeText = vi.fn(async (_text: string) => {})

type Props = { source: string; theme?: 'light' | 'dark'; followProgress?: number; headingJump?: { slug: string; line: number; seq: number } | null }

function mountPreview(props: Props) {
  return mount(AppMarkdownPreview, {
    props: { theme: 'light', ...props },
    global: { provide: { [textsKey as symbol]: texts, [clipboardKey as symbol]: { writeText } } },
    attachTo: document.body,
  })
}

async function settle(ms = 300) {
  await vi.advanceTimersByTimeAsync(ms)
}

/**
 * Lets a newly mounted preview show a long text: it is parsed in batches with a zero-delay pause
 * between them (and shown after one more), and fake timers run only the pauses already due.
 */
async function settleLong(source: string) {
  let parsed = false
  void markdownModel()
    .parse(source)
    .then(() => (parsed = true))
  while (!parsed) await vi.advanceTimersByTimeAsync(1)
  await settle(1)
}

/** The element the rendering is shown in, inside the preview's shadow tree. */
function content(wrapper: { element: Element }): HTMLElement {
  const element = wrapper.element.shadowRoot?.querySelector<HTMLElement>('.ovek-preview')
  if (!element) throw new Error('the preview has no content element')
  return element
}

const shownTexts = (wrapper: { element: Element }) => [...content(wrapper).querySelectorAll('[data-ovek-block]')].map((el) => el.textContent?.trim())

function click(element: Element | null | undefined): MouseEvent {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, composed: true })
  element?.dispatchEvent(event)
  return event
}

/**
 * A layout for happy-dom, which has none: the preview is 300 px high, each block 100 px (a
 * "tall" one 400 px), the spacers as tall as their style says, and nothing else takes room.
 */
function fakeLayout() {
  const heightOf = (el: Element) =>
    el.classList.contains('ovek-spacer') ? Number.parseFloat((el as HTMLElement).style.height) || 0 : el.textContent?.includes('tall') ? 400 : 100
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const parent = this.parentElement
    const root = this.getRootNode()
    if (!parent || !(root instanceof ShadowRoot)) return { top: 0 } as DOMRect
    if (!parent.classList.contains('ovek-preview')) return { top: parent.getBoundingClientRect().top } as DOMRect
    let top = -(root.host as HTMLElement).scrollTop
    for (let el = parent.firstElementChild; el && el !== this; el = el.nextElementSibling) top += heightOf(el)
    return { top } as DOMRect
  })
  return (wrapper: { element: Element }) => {
    const host = wrapper.element as HTMLElement
    Object.defineProperty(host, 'clientHeight', { configurable: true, value: 300 })
    Object.defineProperty(host, 'clientWidth', { configurable: true, value: 600 })
    Object.defineProperty(host, 'scrollHeight', {
      configurable: true,
      get: () => [...content(wrapper).children].reduce((sum, el) => sum + heightOf(el), 0),
    })
    return host
  }
}

/** The text of the block at the top of the view, by the fake layout. */
function blockAtTop(wrapper: { element: Element }): string | undefined {
  return [...content(wrapper).querySelectorAll('[data-ovek-block]')].find((el) => {
    const top = el.getBoundingClientRect().top
    return top <= 0 && top + (el.textContent?.includes('tall') ? 400 : 100) > 0
  })?.textContent?.trim()
}

const paragraphs = (count: number, tall: number[] = []) =>
  Array.from({ length: count }, (_, i) => (i % 50 === 0 ? `# Part ${i / 50}` : `Paragraph ${i}${tall.includes(i) ? ' tall' : ''}.`)).join('\n\n')

beforeEach(async () => {
  texts = await loadedTexts('en')
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'] })
  writeText.mockReset()
  writeText.mockImplementation(async () => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('app-markdown-preview: rendering', () => {
  it('shows the text at once when it appears, and again 300 ms after typing stops', async () => {
    const wrapper = mountPreview({ source: '# Hi' })
    await settle(0)
    expect(content(wrapper).querySelector('h1')?.outerHTML).toBe('<h1 id="user-content-hi">Hi</h1>')
    for (const source of ['a', 'ab', 'abc']) {
      await wrapper.setProps({ source })
      await settle(200)
    }
    expect(shownTexts(wrapper)).toEqual(['Hi'])
    await settle(100)
    expect(shownTexts(wrapper)).toEqual(['abc'])
  })

  it('re-renders when the language changes', async () => {
    const wrapper = mountPreview({ source: '```\ncode\n```' })
    await settle(0)
    await texts.use('es')
    await settle()
    expect(content(wrapper).querySelector('button')?.textContent).toBe('Copiar')
  })

  it('drops a rendering that a newer one overtook', async () => {
    const model = markdownModel()
    const parse = model.parse.bind(model)
    let release = () => {}
    vi.spyOn(model, 'parse').mockImplementation((source) =>
      source === 'old' ? new Promise<MarkdownDocument | null>((resolve) => (release = () => void parse(source).then(resolve))) : parse(source),
    )
    const wrapper = mountPreview({ source: 'old' })
    await settle(0)
    await wrapper.setProps({ source: 'new' })
    await settle()
    release()
    await settle(0)
    expect(shownTexts(wrapper)).toEqual(['new'])
  })

  it('re-inserts only the blocks an edit changed', async () => {
    const wrapper = mountPreview({ source: 'one\n\ntwo\n\nthree' })
    await settle(0)
    const [first, , last] = content(wrapper).querySelectorAll('[data-ovek-block]')
    await wrapper.setProps({ source: 'one\n\nchanged\n\nthree' })
    await settle()
    const now = content(wrapper).querySelectorAll('[data-ovek-block]')
    expect(shownTexts(wrapper)).toEqual(['one', 'changed', 'three'])
    expect([now[0], now[2]]).toEqual([first, last])
  })

  it('records the rendering it shows as a User Timing entry, keeping only the latest', async () => {
    performance.clearMeasures('ovek-preview-render')
    const wrapper = mountPreview({ source: 'a' })
    await settle(0)
    await wrapper.setProps({ source: 'b' })
    await settle()
    expect(performance.getEntriesByName('ovek-preview-render')).toHaveLength(1)
  })

  it('cancels the pending rendering when it goes away', async () => {
    const wrapper = mountPreview({ source: 'x' })
    await settle(0)
    await wrapper.setProps({ source: 'y' })
    wrapper.unmount()
    await expect(settle(1000)).resolves.toBeUndefined()
  })
})

describe('app-markdown-preview: blocks near the view', () => {
  it('renders only the blocks around the view, with spacers for the rest', async () => {
    const layout = fakeLayout()
    const wrapper = mountPreview({ source: paragraphs(400) })
    layout(wrapper)
    await settleLong(paragraphs(400))
    const shown = shownTexts(wrapper)
    expect(shown[0]).toBe('Part 0')
    // At least three screens below a view of three blocks; more while the estimates were low.
    expect(shown.length).toBeGreaterThanOrEqual(12)
    expect(shown.length).toBeLessThan(50)
    const [above, below] = [content(wrapper).firstElementChild, content(wrapper).lastElementChild] as HTMLElement[]
    expect(above?.style.height).toBe('0px')
    // Once measured, every block is taken for 100 px.
    expect(below?.style.height).toBe(`${(400 - shown.length) * 100}px`)
  })

  it('brings the blocks of a far scroll position in the next frame, once per frame, and leaves small scrolls alone', async () => {
    const layout = fakeLayout()
    const wrapper = mountPreview({ source: paragraphs(400) })
    const host = layout(wrapper)
    await settleLong(paragraphs(400))
    const rendered = vi.spyOn(markdownRenderer(texts), 'blockHtml')
    host.scrollTop = 100
    host.dispatchEvent(new Event('scroll'))
    await settle(20)
    expect(rendered).not.toHaveBeenCalled()

    host.scrollTop = 20_000
    host.dispatchEvent(new Event('scroll'))
    host.scrollTop = 20_050
    host.dispatchEvent(new Event('scroll'))
    expect(blockAtTop(wrapper)).toBeUndefined()
    await settle(20)
    expect(blockAtTop(wrapper)).toBe('Part 4')
    // Three screens above and below a view of three blocks.
    expect(shownTexts(wrapper)).toHaveLength(22)
    expect(rendered).toHaveBeenCalledTimes(22)
  })

  it('keeps the block in view still when blocks above it turn out taller than estimated', async () => {
    const layout = fakeLayout()
    const tall = Array.from({ length: 100 }, (_, i) => 100 + i)
    const wrapper = mountPreview({ source: paragraphs(400, tall) })
    const host = layout(wrapper)
    await settleLong(paragraphs(400, tall))
    host.scrollTop = 20_030
    host.dispatchEvent(new Event('scroll'))
    await settle(20)
    const top = blockAtTop(wrapper)
    // Scrolling up renders blocks above, taller than the 100 px they were taken for.
    host.scrollTop -= 450
    host.dispatchEvent(new Event('scroll'))
    const above = [...content(wrapper).querySelectorAll('[data-ovek-block]')].find((el) => el.textContent?.trim() === top)
    expect(above).toBeDefined()
    await settle(20)
    expect(shownTexts(wrapper).filter((text) => text?.includes('tall')).length).toBeGreaterThan(0)
    host.scrollTop += 450
    expect(blockAtTop(wrapper)).toBe(top)
  })

  it('renders a block again once its code is highlighted, keeping the block in view still', async () => {
    const layout = fakeLayout()
    const wrapper = mountPreview({ source: paragraphs(400) })
    const host = layout(wrapper)
    await settleLong(paragraphs(400))
    const renderer = markdownRenderer(texts)
    const blockHtml = renderer.blockHtml.bind(renderer)
    let highlight: (highlighted: boolean) => void = () => {}
    let highlighted = false
    // A block above the view comes out taller once highlighted.
    vi.spyOn(renderer, 'blockHtml').mockImplementation((block, theme, codeBase) => {
      const out = blockHtml(block, theme, codeBase)
      if (!out.html.includes('Paragraph 198.')) return out
      if (highlighted) return { html: '<p>Paragraph 198. tall</p>', highlighting: null }
      return { html: out.html, highlighting: new Promise((resolve) => (highlight = resolve)) }
    })
    host.scrollTop = 20_000
    host.dispatchEvent(new Event('scroll'))
    await settle(20)
    expect(blockAtTop(wrapper)).toBe('Part 4')
    expect(shownTexts(wrapper)).toContain('Paragraph 198.')

    highlighted = true
    highlight(true)
    await settle(120)
    expect(shownTexts(wrapper)).toContain('Paragraph 198. tall')
    expect(blockAtTop(wrapper)).toBe('Part 4')
  })

  it('puts each block in place alone as its code comes highlighted', async () => {
    const layout = fakeLayout()
    const renderer = markdownRenderer(texts)
    const blockHtml = renderer.blockHtml.bind(renderer)
    const answers = new Map<string, (highlighted: boolean) => void>()
    const came = new Set<string>()
    vi.spyOn(renderer, 'blockHtml').mockImplementation((block, theme, codeBase) => {
      const out = blockHtml(block, theme, codeBase)
      const name = ['first', 'last'].find((code) => out.html.includes(`${code}\n`))
      if (!name) return out
      if (came.has(name)) return { html: `<p>${name} coloured</p>`, highlighting: null }
      return { html: out.html, highlighting: new Promise((resolve) => answers.set(name, resolve)) }
    })
    const answer = (name: string) => {
      came.add(name)
      answers.get(name)?.(true)
    }
    const wrapper = mountPreview({ source: '```ts\nfirst\n```\n\n```ts\nlast\n```\n\nend\n' })
    layout(wrapper)
    await settle(0)
    const elements = () => [...content(wrapper).querySelectorAll('[data-ovek-block]')]
    const [, plainLast, end] = elements()
    const coloured = () => shownTexts(wrapper).filter((text) => text?.includes('coloured'))

    answer('first')
    await settle(120)
    expect(coloured()).toEqual(['first coloured'])
    const [colouredFirst] = elements()
    expect(elements().slice(1)).toEqual([plainLast, end])

    answer('last')
    await settle(120)
    expect(coloured()).toEqual(['first coloured', 'last coloured'])
    expect(elements()[0]).toBe(colouredFirst)
    expect(elements()[2]).toBe(end)
  })

  it('follows the editor still when a block in view comes out taller once highlighted', async () => {
    const layout = fakeLayout()
    const renderer = markdownRenderer(texts)
    const blockHtml = renderer.blockHtml.bind(renderer)
    // In view at half the scrollable height.
    const inView = 'Paragraph 199.'
    let highlight: (highlighted: boolean) => void = () => {}
    let highlighted = false
    vi.spyOn(renderer, 'blockHtml').mockImplementation((block, theme, codeBase) => {
      const out = blockHtml(block, theme, codeBase)
      if (!out.html.includes(`${inView}<`)) return out
      if (highlighted) return { html: `<p>${inView} tall</p>`, highlighting: null }
      return { html: out.html, highlighting: new Promise((resolve) => (highlight = resolve)) }
    })
    const wrapper = mountPreview({ source: paragraphs(400), followProgress: 0.5 })
    const host = layout(wrapper)
    await settleLong(paragraphs(400))
    expect(shownTexts(wrapper)).toContain(inView)

    highlighted = true
    highlight(true)
    // Put in place once the page is quiet, measured after that frame, laid out again in the next.
    await settle(150)
    expect(shownTexts(wrapper)).toContain(`${inView} tall`)
    expect(host.scrollTop).toBeCloseTo(0.5 * (host.scrollHeight - host.clientHeight), 0)
  })

  it.each([
    ['comes within the wait: the edited block shows highlighted at once', 100, ['coloured']],
    ['does not come within the wait: the block shows plain, and highlighted once it comes', 400, ['let ab', 'coloured']],
  ])('the highlighting of an edited code block %s', async (_, answerAfter, seen) => {
    const layout = fakeLayout()
    const wrapper = mountPreview({ source: '```ts\nlet a\n```\n' })
    layout(wrapper)
    await settle(0)
    const renderer = markdownRenderer(texts)
    const blockHtml = renderer.blockHtml.bind(renderer)
    let answered = false
    let answer: (highlighted: boolean) => void = () => {}
    const highlighting = new Promise<boolean>((resolve) => (answer = resolve))
    vi.spyOn(renderer, 'prefetch').mockImplementation(() => highlighting)
    vi.spyOn(renderer, 'blockHtml').mockImplementation((block, theme, codeBase) => {
      if (answered) return { html: '<p>coloured</p>', highlighting: null }
      const out = blockHtml(block, theme, codeBase)
      return out.html.includes('let ab') ? { html: out.html, highlighting } : out
    })
    const shown: string[] = []
    new MutationObserver(() => {
      const now = shownTexts(wrapper).join()
      if (now !== shown.at(-1)) shown.push(now)
    }).observe(content(wrapper), { childList: true, subtree: true })

    await wrapper.setProps({ source: '```ts\nlet ab\n```\n' })
    await settle(300 + answerAfter)
    answered = true
    answer(true)
    await settle(120)
    expect(shown.map((texts) => (texts.includes('coloured') ? 'coloured' : texts.includes('let ab') ? 'let ab' : texts))).toEqual(seen)
  })

  it.each([
    ['at the top, shows the beginning of a long text while the rest is parsed, keeping those blocks for the whole', 0, true],
    ['scrolled down, waits for the whole', 0.5, false],
  ])('%s', async (_, followProgress, beginningShown) => {
    const layout = fakeLayout()
    // Changed at both ends: the page's model answers a text it parsed before, or a small edit of it, at once.
    const source = `${paragraphs(400)}\n\nThe end, ${followProgress}.`.replace('Part 0', `Part 0, ${followProgress}`)
    const wrapper = mountPreview({ source, followProgress })
    layout(wrapper)
    await settle(0)
    const beginning = [...content(wrapper).querySelectorAll('[data-ovek-block]')]
    expect(beginning.length > 0).toBe(beginningShown)
    const measuredBlocks = vi.mocked(HTMLElement.prototype.getBoundingClientRect).mock.contexts.length
    await settleLong(source)
    const whole = [...content(wrapper).querySelectorAll('[data-ovek-block]')]
    // Joining the beginning, the whole leaves the shown blocks as they were: none is measured again.
    const measuredSince = vi.mocked(HTMLElement.prototype.getBoundingClientRect).mock.contexts.slice(measuredBlocks)
    expect(measuredSince.some((element) => (element as HTMLElement).hasAttribute('data-ovek-block'))).toBe(!beginningShown)
    expect(whole.length).toBeGreaterThan(0)
    const [above = 0, below = 0] = [content(wrapper).firstElementChild, content(wrapper).lastElementChild].map((el) =>
      Number.parseFloat((el as HTMLElement).style.height),
    )
    expect(above + below).toBe((401 - whole.length) * 100)
    if (beginningShown) {
      expect(whole.slice(0, beginning.length)).toEqual(beginning)
      expect(above).toBe(0)
    }
  })

  it('keeps the block the reader scrolled to while the beginning showed when the whole comes', async () => {
    const layout = fakeLayout()
    const source = `${paragraphs(400)}\n\nThe end, scrolled.`.replace('Part 0', 'Part 0, scrolled')
    const wrapper = mountPreview({ source })
    const host = layout(wrapper)
    await settle(0)
    host.scrollTop = 500
    host.dispatchEvent(new Event('scroll'))
    await settle(20)
    const top = blockAtTop(wrapper)
    expect(top).toBe('Paragraph 5.')
    await settleLong(source)
    expect(blockAtTop(wrapper)).toBe(top)
  })

  it('asks ahead for the code of the blocks two screens beyond those rendered', async () => {
    const layout = fakeLayout()
    const wrapper = mountPreview({ source: paragraphs(400) })
    const host = layout(wrapper)
    await settleLong(paragraphs(400))
    const prefetch = vi.spyOn(markdownRenderer(texts), 'prefetch')
    host.scrollTop = 20_000
    host.dispatchEvent(new Event('scroll'))
    await settle(20)
    const indexOf = (text: string | undefined) => {
      const [, kind, number] = /^(Part|Paragraph) (\d+)/.exec(text ?? '') ?? []
      return kind === 'Part' ? Number(number) * 50 : Number(number)
    }
    const shown = shownTexts(wrapper).map(indexOf)
    const first = shown[0] ?? 0
    const last = shown.at(-1) ?? 0
    const ahead = [...new Set(prefetch.mock.calls.map(([block]) => indexOf(block.tokens[1]?.content)))].sort((a, b) => a - b)
    // Two screens of three blocks on each side; the block that starts right at the edge counts too.
    expect(ahead).toEqual([...Array.from({ length: 6 }, (_, i) => first - 6 + i), ...Array.from({ length: 7 }, (_, i) => last + 1 + i)])
  })

  it('renders a heading it is asked to jump to and scrolls it to the top at once', async () => {
    const layout = fakeLayout()
    const wrapper = mountPreview({ source: paragraphs(400) })
    const host = layout(wrapper)
    await settleLong(paragraphs(400))
    await wrapper.setProps({ headingJump: { slug: 'part-6', line: 600, seq: 1 } })
    const heading = content(wrapper).querySelector('#user-content-part-6')
    expect(heading?.getBoundingClientRect().top).toBe(0)
    expect(host.scrollTop).toBe(30_000)
    expect(performance.getEntriesByName('ovek-preview-jump')).toHaveLength(1)

    // The editor scrolls to the heading too; its scroll fraction does not pull the preview away.
    await wrapper.setProps({ followProgress: 0.1 })
    expect(host.scrollTop).toBe(30_000)
    // On a busy machine the editor's scroll to the heading comes late: that one is not followed either.
    await settle(1000)
    await wrapper.setProps({ followProgress: 0.2 })
    expect(host.scrollTop).toBe(30_000)
    // The reader's own scrolling of the editor afterwards is followed again.
    await wrapper.setProps({ followProgress: 0.3 })
    expect(host.scrollTop).not.toBe(30_000)
  })

  it('jumps once the heading is in the next document shown, and only then', async () => {
    const layout = fakeLayout()
    const wrapper = mountPreview({ source: 'intro' })
    const host = layout(wrapper)
    await settle(0)
    await wrapper.setProps({ source: `${paragraphs(100)}\n\n## Later`, headingJump: { slug: 'later', line: 200, seq: 1 } })
    await settle()
    expect(content(wrapper).querySelector('#user-content-later')?.getBoundingClientRect().top).toBe(0)

    await wrapper.setProps({ headingJump: { slug: 'gone', line: 0, seq: 2 } })
    await wrapper.setProps({ source: 'other' })
    await settle()
    // As the web view would: the short text leaves nothing to scroll.
    host.scrollTop = 0
    await wrapper.setProps({ source: 'other\n\n## Gone' })
    await settle()
    expect(host.scrollTop).toBe(0)
  })
})

describe('app-markdown-preview: copy buttons', () => {
  async function shownWithCode() {
    const wrapper = mountPreview({ source: 'text\n\n```\nfirst\n```\n\n```sh-session\nsecond\n```' })
    await settle(0)
    const buttons = [...content(wrapper).querySelectorAll('[data-ovek-copy]')]
    return { wrapper, buttons }
  }

  it('copies the block\'s raw text and shows "Copied" for 1.2 seconds', async () => {
    const { buttons } = await shownWithCode()
    const event = click(buttons[1])
    expect(event.defaultPrevented).toBe(true)
    await settle(0)
    expect(writeText).toHaveBeenCalledWith('second\n')
    expect(buttons.map((b) => b.textContent)).toEqual(['Copy', 'Copied'])
    await settle(1199)
    expect(buttons[1]?.textContent).toBe('Copied')
    await settle(1)
    expect(buttons[1]?.textContent).toBe('Copy')
  })

  it('numbers the fences of the whole document, also those not shown', async () => {
    fakeLayout()(mountPreview({ source: '' }))
    const layout = fakeLayout()
    const wrapper = mountPreview({ source: `${paragraphs(100)}\n\n\`\`\`\nlast\n\`\`\`` })
    const host = layout(wrapper)
    await settle(0)
    host.scrollTop = 1_000_000
    host.dispatchEvent(new Event('scroll'))
    await settle(20)
    const button = content(wrapper).querySelector('[data-ovek-copy]')
    expect(button?.getAttribute('data-ovek-copy')).toBe('0')
    click(button)
    await settle(0)
    expect(writeText).toHaveBeenCalledWith('last\n')
  })

  it('comes back to "Copy" after a second click while "Copied" shows', async () => {
    const { buttons } = await shownWithCode()
    click(buttons[0])
    await settle(500)
    click(buttons[0])
    await settle(1199)
    expect(buttons[0]?.textContent).toBe('Copied')
    await settle(1)
    expect(buttons[0]?.textContent).toBe('Copy')
    expect(writeText).toHaveBeenCalledTimes(2)
  })

  it('shows "Copied" in the current language', async () => {
    await texts.use('es')
    const { buttons } = await shownWithCode()
    click(buttons[0])
    await settle(0)
    expect(buttons[0]?.textContent).toBe('Copiado')
  })

  it('keeps the label when the clipboard refuses', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    writeText.mockRejectedValueOnce('no display')
    const { buttons } = await shownWithCode()
    click(buttons[0])
    await settle(0)
    expect(buttons[0]?.textContent).toBe('Copy')
    expect(warn).toHaveBeenCalledOnce()
  })

  it('copies nothing for an index without a block', async () => {
    vi.spyOn(markdownRenderer(texts), 'blockHtml').mockReturnValue({
      html: '<button data-ovek-copy="3">Copy</button><button data-ovek-copy="x">Copy</button>',
      highlighting: null,
    })
    const wrapper = mountPreview({ source: '```\na\n```' })
    await settle(0)
    for (const button of content(wrapper).querySelectorAll('[data-ovek-copy]')) click(button)
    await settle(0)
    expect(writeText).not.toHaveBeenCalled()
  })
})

describe('app-markdown-preview: links and scrolling', () => {
  const headings = '# Intro\n\ntext\n\n## Über uns\n\n## Intro\n'

  it.each([
    ['an outside address', 'https://example.com', null, 'https://example.com'],
    ['a mail address', 'mailto:ada@example.com', null, 'mailto:ada@example.com'],
    ['another note', 'notes/b%20c.md#top', null, 'notes/b%20c.md#top'],
    ['a fragment that names no heading', '#nowhere', null, null],
    ['a heading by its slug', '#intro', { slug: 'intro', line: 0 }, null],
    ['a heading by its element id', '#user-content-intro-1', { slug: 'intro-1', line: 6 }, null],
    ['a heading with a percent-escaped slug', '#%C3%BCber-uns', { slug: 'über-uns', line: 4 }, null],
    ['a malformed escape', '#%E0%A4%A', null, null],
  ])('does not follow %s itself, and says where it leads', async (_, href, heading, link) => {
    const wrapper = mountPreview({ source: `${headings}\n[x](${href}) and [**y**](${href})` })
    await settle(0)
    expect(click(content(wrapper).querySelector('a')).defaultPrevented).toBe(true)
    expect(click(content(wrapper).querySelector('a strong')).defaultPrevented).toBe(true)
    expect(wrapper.emitted('headingLink')).toEqual(heading ? [[heading], [heading]] : undefined)
    expect(wrapper.emitted('link')).toEqual(link ? [[link], [link]] : undefined)
  })

  it('leaves other clicks alone', async () => {
    const wrapper = mountPreview({ source: '- [ ] plain' })
    await settle(0)
    expect(click(content(wrapper).querySelector('li')).defaultPrevented).toBe(false)
  })

  it('follows the editor to the same fraction of its own scrollable height', async () => {
    const wrapper = mountPreview({ source: 'x' })
    const host = wrapper.get('[data-testid="markdown-preview"]').element as HTMLElement
    Object.defineProperty(host, 'scrollHeight', { configurable: true, value: 1400 })
    Object.defineProperty(host, 'clientHeight', { configurable: true, value: 400 })
    await wrapper.setProps({ followProgress: 0.25 })
    expect(host.scrollTop).toBe(250)
    await wrapper.setProps({ followProgress: 1 })
    expect(host.scrollTop).toBe(1000)

    Object.defineProperty(host, 'scrollHeight', { configurable: true, value: 400 })
    await wrapper.setProps({ followProgress: 0.5 })
    expect(host.scrollTop).toBe(1000)
  })

  it('shows a long document at the editor\'s position as soon as it appears', async () => {
    const layout = fakeLayout()
    const wrapper = mountPreview({ source: paragraphs(400), followProgress: 0.5 })
    const host = layout(wrapper)
    await settleLong(paragraphs(400))
    const range = host.scrollHeight - host.clientHeight
    expect(Math.abs(host.scrollTop - range / 2)).toBeLessThanOrEqual(1)
    expect(blockAtTop(wrapper)).toMatch(/^Paragraph 19\d\./)
  })
})
