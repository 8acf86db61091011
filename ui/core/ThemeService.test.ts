import { describe, expect, it } from 'vitest'
import { nextTick, reactive } from 'vue'
import type { ThemeSetting } from './settingsRecord'
import { ThemeService } from './ThemeService'

describe('ThemeService', () => {
  it('sets data-theme at once and follows the setting', async () => {
    const settings = reactive({ theme: 'light' as ThemeSetting })
    const root = document.createElement('html')
    const service = new ThemeService(settings, root)
    expect(root.getAttribute('data-theme')).toBe('ovek-light')

    settings.theme = 'dark'
    await nextTick()
    expect([root.getAttribute('data-theme'), service.themeName, service.resolvedTheme]).toEqual(['ovek-dark', 'ovek-dark', 'dark'])
    service.stop()
  })
})
