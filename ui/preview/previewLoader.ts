import type { Component } from 'vue'

let loading: Promise<Component> | null = null

/** The preview component, fetched once; a failed fetch is forgotten so a later call tries again. */
export function loadMarkdownPreview(): Promise<Component> {
  loading ??= import('./AppMarkdownPreview.vue').then(
    (module) => module.default,
    (error: unknown) => {
      loading = null
      throw error
    },
  )
  return loading
}

type IdleScheduler = (task: () => void) => void

const whenIdle: IdleScheduler = (task) => {
  if (typeof requestIdleCallback === 'function') {
    requestIdleCallback(() => task(), { timeout: 5000 })
  } else {
    setTimeout(task, 1000)
  }
}

/**
 * Fetches the preview while the web view has nothing else to do, then starts the highlighting
 * worker and its highlighter, whose loading takes a while: the first code block then shows
 * highlighted sooner.
 */
export function preloadMarkdownPreview(idle: IdleScheduler = whenIdle): void {
  idle(() => {
    loadMarkdownPreview().then(
      () =>
        idle(() => {
          void import('./HighlightClient').then(({ sharedHighlights }) => sharedHighlights.warmUp())
        }),
      (error: unknown) => console.warn('ovek: failed to load the preview', error),
    )
  })
}
