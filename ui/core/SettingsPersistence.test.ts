import { describe, expect, it, vi } from 'vitest'
import { fakeShell } from '../testing/fakeShell'
import { SettingsPersistence } from './SettingsPersistence'
import { defaultSettings } from './settingsRecord'

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial))
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items }
}

describe('SettingsPersistence in the desktop shell', () => {
  it('opens settings.json with a 100 ms autosave once, then reads and writes the one key', async () => {
    const shell = fakeShell({
      'plugin:store|load': () => null,
      'plugin:store|get': () => ({ theme: 'dark', sidebarWidth: 200.6 }),
      'plugin:store|set': () => null,
    })
    const persistence = new SettingsPersistence(shell, memoryStorage())

    expect(await persistence.load()).toEqual({ ...defaultSettings, theme: 'dark', sidebarWidth: 201 })
    await persistence.persist(defaultSettings)

    expect(shell.invoke.mock.calls).toEqual([
      ['plugin:store|load', { store: 'settings.json', autoSaveMs: 100 }],
      ['plugin:store|get', { store: 'settings.json', key: 'ovek-settings' }],
      ['plugin:store|set', { store: 'settings.json', key: 'ovek-settings', value: defaultSettings }],
    ])
  })

  it('answers the defaults with a warning when the store fails, and only warns when a write fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const shell = fakeShell({
      'plugin:store|load': () => {
        throw 'store unavailable'
      },
    })
    const persistence = new SettingsPersistence(shell, memoryStorage())
    expect(await persistence.load()).toEqual(defaultSettings)
    await persistence.persist(defaultSettings)
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      'ovek: failed to load settings, using defaults',
      'ovek: failed to persist settings',
    ])
  })
})

describe('SettingsPersistence in a browser', () => {
  it('survives a reload through local storage', async () => {
    const storage = memoryStorage()
    await new SettingsPersistence(fakeShell({}, false), storage).persist({ ...defaultSettings, language: 'ko' })
    expect(await new SettingsPersistence(fakeShell({}, false), storage).load()).toEqual({ ...defaultSettings, language: 'ko' })
  })

  it('reads corrupt text as the defaults', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const storage = memoryStorage({ 'ovek-settings': '{not json' })
    expect(await new SettingsPersistence(fakeShell({}, false), storage).load()).toEqual(defaultSettings)
  })
})
