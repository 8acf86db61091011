import { afterEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../testing/coordinatorHarness'
import { FakeCodeEditorComponent } from '../testing/fakeCodeEditor'
import { CodeEditorLoader } from './CodeEditorLoader'
import { editorThemes } from './editorThemes'

afterEach(() => {
  vi.restoreAllMocks()
})

describe('CodeEditorLoader', () => {
  it('loads the component once for every caller and defines both themes before anyone gets it', async () => {
    const fake = new FakeCodeEditorComponent()
    const pending = deferred<FakeCodeEditorComponent>()
    const component = vi.fn(() => pending.promise)
    const loader = new CodeEditorLoader({ catalogue: vi.fn(), component })

    const first = loader.load()
    const second = loader.load()
    expect(loader.instance).toBeNull()
    pending.resolve(fake)
    expect(await first).toBe(fake)
    expect(await second).toBe(fake)
    expect(await loader.load()).toBe(fake)
    expect(component).toHaveBeenCalledTimes(1)
    expect(loader.instance).toBe(fake)
    expect([...fake.themes.keys()]).toEqual(['ovek-light', 'ovek-dark'])
    expect(fake.themes.get('ovek-dark')).toBe(editorThemes['ovek-dark'])
  })

  it('forgets a failed load, so that the next caller tries again', async () => {
    const fake = new FakeCodeEditorComponent()
    const component = vi.fn().mockRejectedValueOnce(new Error('chunk missing')).mockResolvedValueOnce(fake)
    const loader = new CodeEditorLoader({ catalogue: vi.fn(), component })

    await expect(loader.load()).rejects.toThrow('the code editor could not be loaded')
    expect(loader.instance).toBeNull()
    expect(await loader.load()).toBe(fake)
    expect(component).toHaveBeenCalledTimes(2)
  })

  it('installs the texts of the locale in effect before the component code runs', async () => {
    const order: string[] = []
    const loader = new CodeEditorLoader({
      catalogue: async (locale) => void order.push(`catalogue ${locale}`),
      component: async () => {
        order.push('component')
        return new FakeCodeEditorComponent()
      },
    })
    loader.setUiLocale('ko')
    loader.setUiLocale('zh-cn')
    await loader.load()
    expect(order).toEqual(['catalogue zh-cn', 'component'])
  })

  it('loads no catalogue for English', async () => {
    const catalogue = vi.fn()
    const loader = new CodeEditorLoader({ catalogue, component: async () => new FakeCodeEditorComponent() })
    loader.setUiLocale(null)
    await loader.load()
    expect(catalogue).not.toHaveBeenCalled()
  })

  it('preloads in the background: a failure only warns, and the next load tries again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const fake = new FakeCodeEditorComponent()
    const component = vi.fn().mockRejectedValueOnce(new Error('chunk missing')).mockResolvedValueOnce(fake)
    const loader = new CodeEditorLoader({ catalogue: vi.fn(), component })
    loader.preload()
    await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(1))
    expect(await loader.load()).toBe(fake)
  })

  it('only warns when the catalogue fails, and goes on with the built-in texts', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const fake = new FakeCodeEditorComponent()
    const loader = new CodeEditorLoader({ catalogue: () => Promise.reject(new Error('404')), component: async () => fake })
    loader.setUiLocale('ja')
    expect(await loader.load()).toBe(fake)
    expect(warn).toHaveBeenCalledTimes(1)
    expect(String(warn.mock.calls[0]?.[0])).toContain('"ja"')
  })
})
