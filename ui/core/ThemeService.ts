import { computed, watchEffect, type WatchStopHandle } from 'vue'
import type { SettingsStore } from './SettingsStore'
import type { ThemeSetting } from './settingsRecord'

export type ThemeName = 'ovek-light' | 'ovek-dark'

/** Keeps the document's `data-theme` on the theme the settings name. */
export class ThemeService {
  private readonly resolved = computed<ThemeSetting>(() => this.settings.theme)
  private readonly name = computed<ThemeName>(() => (this.resolved.value === 'dark' ? 'ovek-dark' : 'ovek-light'))
  readonly stop: WatchStopHandle

  constructor(
    private readonly settings: Pick<SettingsStore, 'theme'>,
    root: HTMLElement = document.documentElement,
  ) {
    this.stop = watchEffect(() => root.setAttribute('data-theme', this.name.value))
  }

  get resolvedTheme(): ThemeSetting {
    return this.resolved.value
  }

  get themeName(): ThemeName {
    return this.name.value
  }
}
