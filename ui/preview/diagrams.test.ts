import { describe, expect, it, vi } from 'vitest'
import { Diagrams } from './diagrams'

/** The diagram library's two calls, drawing "graph …" sources and failing on anything else. */
function fakeLibrary() {
  const settings: Record<string, unknown>[] = []
  const library = {
    initialize: vi.fn((config: Record<string, unknown>) => void settings.push(config)),
    render: vi.fn(async (id: string, code: string) => {
      // What the library leaves in the page while it measures.
      const leftover = document.createElement('div')
      leftover.id = `d${id}`
      document.body.append(leftover)
      if (!code.startsWith('graph')) throw new Error(`Parse error on line 1: ${code}`)
      return { svg: `<svg id="${id}">${code}</svg>` }
    }),
  }
  return { library, settings }
}

describe('Diagrams', () => {
  it('draws each diagram once per theme, strictly and with text labels, in the app\'s theme', async () => {
    const { library, settings } = fakeLibrary()
    const load = vi.fn(async () => library as never)
    const diagrams = new Diagrams(load)
    expect(diagrams.lookup('graph A', 'light')).toBeUndefined()
    const [first, again, dark] = [diagrams.request('graph A', 'light'), diagrams.request('graph A', 'light'), diagrams.request('graph A', 'dark')]
    expect(first).toBe(again)
    expect(await Promise.all([first, dark])).toEqual([true, true])
    expect(diagrams.lookup('graph A', 'light')).toEqual({ svg: '<svg id="ovek-diagram-1">graph A</svg>' })
    expect(load).toHaveBeenCalledOnce()
    expect(library.render).toHaveBeenCalledTimes(2)
    expect(settings.map((s) => [s.securityLevel, s.htmlLabels, (s.flowchart as { htmlLabels: boolean }).htmlLabels, s.theme])).toEqual([
      ['strict', false, false, 'default'],
      ['strict', false, false, 'dark'],
    ])
    expect(document.querySelectorAll('[id^="dovek-diagram"]')).toHaveLength(0)
  })

  it('keeps the error of a diagram it cannot draw, to show in its place', async () => {
    const { library } = fakeLibrary()
    const diagrams = new Diagrams(async () => library as never)
    expect(await diagrams.request('nonsense', 'light')).toBe(true)
    expect(diagrams.lookup('nonsense', 'light')).toEqual({ error: 'Parse error on line 1: nonsense' })
    expect(document.querySelectorAll('[id^="dovek-diagram"]')).toHaveLength(0)
  })

  it('answers false when the library cannot be loaded, and tries again next time', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { library } = fakeLibrary()
    const load = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValueOnce(library)
    const diagrams = new Diagrams(load)
    expect(await diagrams.request('graph A', 'light')).toBe(false)
    expect(await diagrams.request('graph A', 'light')).toBe(true)
    expect(warn).toHaveBeenCalledOnce()
  })
})
