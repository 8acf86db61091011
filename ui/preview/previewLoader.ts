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
