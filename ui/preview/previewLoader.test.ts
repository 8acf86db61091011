import { describe, expect, it, vi } from 'vitest'
import AppMarkdownPreview from './AppMarkdownPreview.vue'
import { sharedHighlights } from './HighlightClient'
import { loadMarkdownPreview, preloadMarkdownPreview } from './previewLoader'

describe('previewLoader', () => {
  it('fetches the preview in one idle moment and warms the highlighter up in the next', async () => {
    const load = vi.spyOn(sharedHighlights, 'warmUp').mockImplementation(() => {})
    const moments: (() => void)[] = []
    preloadMarkdownPreview((task) => moments.push(task))
    expect(moments).toHaveLength(1)

    moments.shift()?.()
    await expect(loadMarkdownPreview()).resolves.toBe(AppMarkdownPreview)
    await vi.waitFor(() => expect(moments).toHaveLength(1))
    expect(load).not.toHaveBeenCalled()

    moments.shift()?.()
    await vi.waitFor(() => expect(load).toHaveBeenCalledOnce())
    load.mockRestore()
  })
})
