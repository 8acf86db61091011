import { describe, expect, it } from 'vitest'
import AppMarkdownPreview from './AppMarkdownPreview.vue'
import { loadMarkdownPreview } from './previewLoader'

describe('previewLoader', () => {
  it('fetches the preview component once', async () => {
    const first = loadMarkdownPreview()
    expect(loadMarkdownPreview()).toBe(first)
    await expect(first).resolves.toBe(AppMarkdownPreview)
  })
})
