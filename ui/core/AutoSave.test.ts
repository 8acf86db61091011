import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { version } from '../testing/fileVersions'
import { AutoSave, autoSaveDelayMs } from './AutoSave'
import type { AutoSaveMode } from './settingsRecord'

async function setup(mode: AutoSaveMode) {
  const writeFile = vi.fn(async (_path: string, _content: string) => version(1))
  const h = await coordinatorHarness({ backend: { writeFile } })
  h.settings.setAutoSave(mode)
  h.openTabs('/w', { '/w/a.md': 'a', '/w/b.md': 'b' })
  const win = new EventTarget()
  const remove = new AutoSave({ ...h }).install(win)
  const written = () => writeFile.mock.calls.map(([path, content]) => [path, content])
  async function after(ms: number) {
    await nextTick()
    await vi.advanceTimersByTimeAsync(ms)
  }
  return { ...h, win, remove, written, after }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('auto-save', () => {
  it('after a delay: saves every document with a file once typing has paused for a second', async () => {
    const s = await setup('afterDelay')
    s.editor.updateBufferContent('/w/a.md', 'a1')
    s.editor.setContent('b1')
    await s.after(autoSaveDelayMs - 1)
    s.editor.setContent('b12')
    await s.after(autoSaveDelayMs - 1)
    expect(s.written()).toEqual([])
    await s.after(1)
    expect(s.written()).toEqual([
      ['/w/a.md', 'a1'],
      ['/w/b.md', 'b12'],
    ])
    expect([s.editor.isDirty, s.editor.dirtyBufferPaths.size]).toEqual([false, 0])
    s.win.dispatchEvent(new Event('blur'))
    await s.after(autoSaveDelayMs)
    expect(s.written()).toHaveLength(2)
  })

  it('when the window loses focus: saves then, and not after a delay', async () => {
    const s = await setup('onFocusLoss')
    s.editor.setContent('b1')
    await s.after(autoSaveDelayMs * 2)
    expect(s.written()).toEqual([])
    s.win.dispatchEvent(new Event('blur'))
    await s.after(0)
    expect(s.written()).toEqual([['/w/b.md', 'b1']])
  })

  it.each<[AutoSaveMode, () => Event]>([
    ['afterDelay', () => new Event('input')],
    ['onFocusLoss', () => new Event('blur')],
  ])('%s never saves the untitled document, only the files beside it', async (mode, event) => {
    const s = await setup(mode)
    s.editor.updateBufferContent('/w/a.md', 'a1')
    await s.coordinator.newDocument()
    s.editor.setContent('draft')
    s.win.dispatchEvent(event())
    await s.after(autoSaveDelayMs)
    expect([s.written(), s.workspace.isUntitled, s.editor.isDirty]).toEqual([[['/w/a.md', 'a1']], true, true])
  })

  it('off, or once removed: nothing is saved by itself', async () => {
    for (const removed of [false, true]) {
      const s = await setup(removed ? 'onFocusLoss' : 'off')
      if (removed) s.remove()
      s.editor.setContent('b1')
      s.win.dispatchEvent(new Event('blur'))
      await s.after(autoSaveDelayMs * 2)
      expect(s.written()).toEqual([])
    }
  })
})
