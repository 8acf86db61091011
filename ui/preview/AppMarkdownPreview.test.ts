import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { clipboardKey, textsKey } from '../core/injection'
import type { Texts } from '../core/Texts'
import { standardizeDom } from '../testing/standardDom'
import { loadedTexts } from '../testing/texts'
import AppMarkdownPreview from './AppMarkdownPreview.vue'
import type { RenderResult } from './MarkdownRenderer'

const { render, steps } = vi.hoisted(() => ({
  render: vi.fn<(source: string, theme: string) => Promise<RenderResult>>(),
  /** Partial renderings handed out before the whole one, by source. */
  steps: new Map<string, RenderResult[]>(),
}))
vi.mock('./MarkdownRenderer', () => ({
  markdownRenderer: () => ({
    async *renderInSteps(source: string, theme: string) {
      for (const step of steps.get(source) ?? []) yield { ...step, complete: false }
      yield { ...(await render(source, theme)), complete: true }
    },
  }),
}))

standardizeDom(document)

function deferred() {
  let resolve: (result: RenderResult) => void = () => {}
  const promise = new Promise<RenderResult>((r) => (resolve = r))
  return { promise, resolve }
}

/** Renders source as a paragraph, with one copy button per "code:" line. */
function fakeRendering(source: string): RenderResult {
  const codes = source.split('\n').filter((line) => line.startsWith('code:')).map((line) => `${line.slice(5)}\n`)
  const buttons = codes.map((_, i) => `<button type="button" class="ovek-copy-button" data-ovek-copy="${i}">Copy</button>`)
  return { blocks: [`<p>${source}</p>`, ...buttons], codes }
}

let texts: Texts
const writeText = vi.fn(async (_text: string) => {})

async function mountPreview(props: { source: string; theme?: 'light' | 'dark'; followProgress?: number }) {
  const wrapper = mount(AppMarkdownPreview, {
    props: { theme: 'light', ...props },
    global: { provide: { [textsKey as symbol]: texts, [clipboardKey as symbol]: { writeText } } },
    attachTo: document.body,
  })
  return wrapper
}

async function settle(ms = 300) {
  await vi.advanceTimersByTimeAsync(ms)
}

/** The element the rendering is shown in, inside the preview's shadow tree. */
function content(wrapper: { element: Element }): HTMLElement {
  const element = wrapper.element.shadowRoot?.querySelector<HTMLElement>('.ovek-preview')
  if (!element) throw new Error('the preview has no content element')
  return element
}

function click(element: Element | null | undefined): MouseEvent {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, composed: true })
  element?.dispatchEvent(event)
  return event
}

beforeEach(async () => {
  texts = await loadedTexts('en')
  vi.useFakeTimers()
  render.mockReset()
  steps.clear()
  render.mockImplementation(async (source) => fakeRendering(source))
  writeText.mockReset()
  writeText.mockImplementation(async () => {})
})

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('app-markdown-preview: rendering', () => {
  it('stays empty until 300 ms after it is shown, then shows the rendering', async () => {
    const wrapper = await mountPreview({ source: '# Hi', theme: 'dark' })
    await settle(299)
    expect(render).not.toHaveBeenCalled()
    expect(content(wrapper).innerHTML).toBe('')
    await settle(1)
    expect(render).toHaveBeenCalledWith('# Hi', 'dark')
    expect(content(wrapper).innerHTML).toBe('<p># Hi</p>')
  })

  it('renders once per pause in typing, with the latest text', async () => {
    const wrapper = await mountPreview({ source: 'a' })
    await settle()
    render.mockClear()
    for (const source of ['ab', 'abc', 'abcd']) {
      await wrapper.setProps({ source })
      await settle(200)
    }
    expect(render).not.toHaveBeenCalled()
    await settle(100)
    expect(render.mock.calls).toEqual([['abcd', 'light']])
  })

  it('re-renders when the theme or the language changes', async () => {
    const wrapper = await mountPreview({ source: 'x' })
    await settle()
    await wrapper.setProps({ theme: 'dark' })
    await settle()
    await texts.use('ko')
    await settle()
    expect(render.mock.calls).toEqual([
      ['x', 'light'],
      ['x', 'dark'],
      ['x', 'dark'],
    ])
  })

  it('drops a rendering that a newer one overtook', async () => {
    const slow = deferred()
    render.mockImplementationOnce(() => slow.promise)
    const wrapper = await mountPreview({ source: 'old\ncode:old' })
    await settle()
    await wrapper.setProps({ source: 'new\ncode:new' })
    await settle()
    slow.resolve(fakeRendering('old\ncode:old'))
    await settle(0)
    expect(content(wrapper).innerHTML).toContain('<p>new\ncode:new</p>')

    click(content(wrapper).querySelector('[data-ovek-copy="0"]'))
    await settle(0)
    expect(writeText).toHaveBeenCalledWith('new\n')
  })

  it('records the time of the rendering it shows as a User Timing entry, keeping only the latest', async () => {
    // The fake clock's performance object records nothing: this test keeps the real one.
    vi.useRealTimers()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    performance.clearMeasures('ovek-preview-render')
    const calledAt: number[] = []
    render.mockImplementation(async (source) => {
      calledAt.push(performance.now())
      return fakeRendering(source)
    })
    const wrapper = await mountPreview({ source: 'a' })
    await settle()
    await wrapper.setProps({ source: 'b' })
    await settle()
    const entries = performance.getEntriesByName('ovek-preview-render')
    const [firstCall, secondCall] = calledAt as [number, number]
    expect(entries).toHaveLength(1)
    const [{ startTime, duration }] = entries as [PerformanceEntry]
    expect(startTime).toBeGreaterThan(firstCall)
    expect(startTime).toBeLessThanOrEqual(secondCall)
    expect(startTime + duration).toBeGreaterThanOrEqual(secondCall)
  })

  it('shows a long rendering step by step, a frame apart, and records it once whole', async () => {
    vi.useRealTimers()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] })
    performance.clearMeasures('ovek-preview-render')
    steps.set('a\nb', [{ blocks: ['<p>a</p>'], codes: [] }])
    const wrapper = await mountPreview({ source: 'a\nb' })
    await settle(300)
    expect(content(wrapper).innerHTML).toBe('<p>a</p>')
    expect(performance.getEntriesByName('ovek-preview-render')).toHaveLength(0)
    await settle(20)
    expect(content(wrapper).innerHTML).toBe('<p>a\nb</p>')
    expect(performance.getEntriesByName('ovek-preview-render')).toHaveLength(1)
  })

  it('inserts a long rendering a few hundred blocks per frame', async () => {
    vi.useRealTimers()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] })
    render.mockResolvedValueOnce({ blocks: Array.from({ length: 700 }, (_, i) => `<p>${i}</p>`), codes: [] })
    const wrapper = await mountPreview({ source: 'long' })
    await settle(300)
    const shown = () => content(wrapper).childElementCount
    expect(shown()).toBe(300)
    await settle(20)
    expect(shown()).toBe(600)
    await settle(20)
    expect(shown()).toBe(700)
  })

  it('keeps following the editor while a rendering in steps makes the document longer', async () => {
    vi.useRealTimers()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] })
    steps.set('a\nb', [{ blocks: ['<p>a</p>'], codes: [] }])
    const wrapper = await mountPreview({ source: 'a\nb' })
    const host = wrapper.element as HTMLElement
    const height = (value: number) => Object.defineProperty(host, 'scrollHeight', { configurable: true, value })
    Object.defineProperty(host, 'clientHeight', { configurable: true, value: 100 })
    height(500)
    await settle(300)
    await wrapper.setProps({ followProgress: 1 })
    expect(host.scrollTop).toBe(400)
    height(1100)
    await settle(20)
    expect(content(wrapper).innerHTML).toBe('<p>a\nb</p>')
    expect(host.scrollTop).toBe(1000)

    // Once whole, a rendering leaves the position alone until the editor scrolls again.
    height(1500)
    await wrapper.setProps({ source: 'c' })
    await settle(300)
    expect(host.scrollTop).toBe(1000)
  })

  it('stops a rendering in steps that a newer one overtook', async () => {
    const slow = deferred()
    render.mockImplementationOnce(() => slow.promise)
    steps.set('old', [{ blocks: ['<p>old part</p>'], codes: [] }])
    const wrapper = await mountPreview({ source: 'old' })
    await settle(300)
    expect(content(wrapper).innerHTML).toBe('<p>old part</p>')
    await wrapper.setProps({ source: 'new' })
    await settle(300)
    expect(content(wrapper).innerHTML).toBe('<p>new</p>')
    slow.resolve(fakeRendering('old whole'))
    await settle(0)
    expect(content(wrapper).innerHTML).toBe('<p>new</p>')
  })

  it('cancels the pending rendering when it goes away', async () => {
    const wrapper = await mountPreview({ source: 'x' })
    wrapper.unmount()
    await settle(1000)
    expect(render).not.toHaveBeenCalled()
  })

  it('logs a failed rendering and keeps what it showed', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const wrapper = await mountPreview({ source: 'kept' })
    await settle()
    render.mockRejectedValueOnce(new Error('boom'))
    await wrapper.setProps({ source: 'lost' })
    await settle()
    expect(content(wrapper).innerHTML).toBe('<p>kept</p>')
    expect(error).toHaveBeenCalledWith('ovek: preview rendering failed', expect.any(Error))
    error.mockRestore()
  })
})

describe('app-markdown-preview: copy buttons', () => {
  async function shownWithCode() {
    const wrapper = await mountPreview({ source: 'text\ncode:first\ncode:second' })
    await settle()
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
    warn.mockRestore()
  })

  it('copies nothing for an index without a block', async () => {
    render.mockResolvedValueOnce({ blocks: ['<button data-ovek-copy="3">Copy</button><button data-ovek-copy="x">Copy</button>'], codes: ['a'] })
    const wrapper = await mountPreview({ source: '' })
    await settle()
    for (const button of content(wrapper).querySelectorAll('[data-ovek-copy]')) {
      click(button)
    }
    await settle(0)
    expect(writeText).not.toHaveBeenCalled()
  })
})

describe('app-markdown-preview: links and scrolling', () => {
  it.each([
    ['an outside address', '<a href="https://example.com">x</a>', 'a'],
    ['an in-page fragment', '<a href="#section">x</a>', 'a'],
    ['a mail address', '<a href="mailto:ada@example.com">x</a>', 'a'],
    ['text inside a link', '<a href="https://example.com"><strong>x</strong></a>', 'strong'],
  ])('does not follow %s', async (_, html, target) => {
    render.mockResolvedValueOnce({ blocks: [html], codes: [] })
    const wrapper = await mountPreview({ source: '' })
    await settle()
    expect(click(content(wrapper).querySelector(target)).defaultPrevented).toBe(true)
  })

  it('leaves other clicks alone', async () => {
    render.mockResolvedValueOnce({ blocks: ['<p>plain <input type="checkbox" disabled></p>'], codes: [] })
    const wrapper = await mountPreview({ source: '' })
    await settle()
    expect(click(content(wrapper).querySelector('p')).defaultPrevented).toBe(false)
  })

  it('follows the editor to the same fraction of its own scrollable height', async () => {
    const wrapper = await mountPreview({ source: 'x' })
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
})
