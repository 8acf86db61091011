import { describe, expect, it, vi } from 'vitest'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { textFile } from '../testing/fileVersions'
import type { BackendClient } from './BackendClient'

function backend(): Partial<BackendClient> {
  return {
    setRootDir: vi.fn(async (path: string) => {
      if (path.endsWith('.txt') || path === '/w/notes') throw 'notAFolder'
      return { root: path, tree: [] }
    }),
    openFile: vi.fn(async (path: string) => ({ path, ...textFile(`text of ${path}`) })),
    readFile: vi.fn(async (path: string) => textFile(`text of ${path}`)),
  }
}

describe('an open request from the desktop', () => {
  it('makes a folder the workspace, after the unsaved question', async () => {
    const h = await coordinatorHarness({ backend: backend() })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('edited')
    h.answerPrompts('discard')
    await h.coordinator.openRequested(['/w/x.md', '/trips'])
    expect([h.asked, h.workspace.rootPath, h.workspace.openTabs]).toEqual([['a.md'], '/trips', []])
  })

  it('opens files inside the open folder as its tabs, the first of them active, asking nothing', async () => {
    const h = await coordinatorHarness({ backend: backend() })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('edited')
    await h.coordinator.openRequested(['/w/sub/b.md', '/w/c.md', '/elsewhere/d.md'])
    expect([h.workspace.rootPath, h.workspace.openTabs, h.workspace.activePath, h.editor.content]).toEqual([
      '/w',
      ['/w/a.md', '/w/sub/b.md', '/w/c.md'],
      '/w/sub/b.md',
      'text of /w/sub/b.md',
    ])
    expect(h.editor.buffers.get('/w/a.md')?.content).toBe('edited')
  })

  it('otherwise opens the first file on its own, and a Cancel at the question keeps everything', async () => {
    const h = await coordinatorHarness({ backend: backend() })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('edited')
    h.answerPrompts('cancel', 'discard')
    await h.coordinator.openRequested(['/elsewhere/d.md', '/elsewhere/e.md'])
    expect([h.workspace.rootPath, h.workspace.openTabs]).toEqual(['/w', ['/w/a.md']])

    await h.coordinator.openRequested(['/elsewhere/d.md', '/elsewhere/e.md'])
    expect([h.asked, h.workspace.rootPath, h.workspace.openTabs]).toEqual([['a.md', 'a.md'], null, ['/elsewhere/d.md']])
  })

  it('a path of no kind we open that is no folder either gets the file error, asked about once', async () => {
    const h = await coordinatorHarness({ backend: { ...backend(), openFile: async () => Promise.reject('unsupported') } })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('edited')
    h.answerPrompts('discard')
    await h.coordinator.openRequested(['/w/notes'])
    expect([h.asked, h.workspace.error]).toEqual([['a.md'], 'Unsupported file type (.md / .markdown / .txt)'])
  })
})
