import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { EditorStore } from '../editor/EditorStore'
import { deferred } from '../testing/coordinatorHarness'
import { strictFake } from '../testing/strictFake'
import type { BackendClient, DocumentBackup, FileVersion } from './BackendClient'
import { backupDelayMs, BackupService } from './BackupService'
import { WorkspaceStore } from './WorkspaceStore'

const v1: FileVersion = { size: 1, mtime: 10, mtimeNsec: 5, inode: 7 }

function setup(
  options: { abnormalEnd?: boolean; listed?: DocumentBackup[]; failWrites?: boolean; writesWaitFor?: Promise<undefined>; runBegin?: () => Promise<{ abnormalEnd: boolean }> } = {},
) {
  const calls: unknown[][] = []
  const record =
    (name: string, answer: unknown = null) =>
    async (...args: unknown[]) => {
      calls.push([name, ...args])
      return answer
    }
  const backend = strictFake<BackendClient>('backend', {
    runBegin: options.runBegin ?? (record('runBegin', { abnormalEnd: options.abnormalEnd ?? false }) as BackendClient['runBegin']),
    runEnd: record('runEnd') as BackendClient['runEnd'],
    backupList: record('backupList', options.listed ?? []) as BackendClient['backupList'],
    backupClear: record('backupClear') as BackendClient['backupClear'],
    backupWrite: (async (...args: unknown[]) => {
      calls.push(['backupWrite', ...args])
      await options.writesWaitFor
      if (options.failWrites) throw 'backupFailed: No space left on device (os error 28)'
    }) as BackendClient['backupWrite'],
    backupRemove: record('backupRemove') as BackendClient['backupRemove'],
  })
  const workspace = new WorkspaceStore()
  const editor = new EditorStore()
  const baseVersion = vi.fn((_path: string): FileVersion | null => v1)
  const service = new BackupService({ backend, workspace, editor, baseVersion, describeError: (e) => `described ${String(e)}` })
  /** Opens a folder with text tabs loaded from disk; the last is active, the others parked. */
  function open(docs: Record<string, string>) {
    workspace.openFolderWorkspace('/w', [])
    for (const [path, text] of Object.entries(docs)) {
      if (workspace.activePath !== null) editor.stashBuffer(workspace.activePath)
      workspace.openTab(path)
      editor.loadDocument(text)
    }
  }
  async function started() {
    await service.beginRun()
    service.start()
    calls.length = 0
  }
  /** Lets the watchers run, the timers pass by ms, and the queued calls finish. */
  async function after(ms = 0) {
    await nextTick()
    await vi.advanceTimersByTimeAsync(ms)
    await service.settled()
  }
  return { calls, service, workspace, editor, baseVersion, open, started, after }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('BackupService', () => {
  it('writes a document once typing has paused, with the latest text, its base version and the folder', async () => {
    const s = setup()
    s.open({ '/w/a.md': 'a' })
    await s.started()
    s.editor.setContent('a1')
    await s.after(backupDelayMs - 100)
    s.editor.setContent('a12')
    await s.after(backupDelayMs - 100)
    expect(s.calls).toEqual([])
    await s.after(100)
    expect(s.calls).toEqual([['backupWrite', '/w/a.md', 'a12', v1, '/w']])
  })

  it('times each document on its own, parked or active, and backs up the untitled one without a version', async () => {
    const s = setup()
    s.open({ '/w/a.md': 'a', '/w/b.md': 'b' })
    await s.started()
    s.editor.updateBufferContent('/w/a.md', 'a1')
    await s.after(backupDelayMs / 2)
    s.editor.setContent('b1')
    await s.after(backupDelayMs / 2)
    expect(s.calls).toEqual([['backupWrite', '/w/a.md', 'a1', v1, '/w']])
    s.editor.stashBuffer('/w/b.md')
    s.workspace.startUntitled()
    s.editor.loadDocument('')
    s.editor.setContent('draft')
    await s.after(backupDelayMs)
    expect(s.calls.slice(1)).toEqual([
      ['backupWrite', '/w/b.md', 'b1', v1, '/w'],
      ['backupWrite', null, 'draft', null, '/w'],
    ])
  })

  it.each([
    ['saved', (s: ReturnType<typeof setup>) => s.editor.markSaved(s.editor.content)],
    ['reverted', (s: ReturnType<typeof setup>) => s.editor.setContent('a')],
    ['discarded', (s: ReturnType<typeof setup>) => (s.workspace.removeTab('/w/a.md'), s.editor.resetActive())],
  ])('removes the backup once the document is %s, and writes nothing still pending', async (_, settle) => {
    const s = setup()
    s.open({ '/w/a.md': 'a' })
    await s.started()
    s.editor.setContent('a1')
    await s.after(backupDelayMs)
    s.editor.setContent('a12')
    settle(s)
    await s.after(backupDelayMs * 2)
    expect(s.calls).toEqual([
      ['backupWrite', '/w/a.md', 'a1', v1, '/w'],
      ['backupRemove', '/w/a.md'],
    ])
  })

  it('a document saved before its first backup costs no call', async () => {
    const s = setup()
    s.open({ '/w/a.md': 'a' })
    await s.started()
    s.editor.setContent('a1')
    await s.after(backupDelayMs / 2)
    s.editor.markSaved('a1')
    await s.after(backupDelayMs * 2)
    expect(s.calls).toEqual([])
  })

  it('a removal waits for the write before it is done', async () => {
    const written = deferred<undefined>()
    const s = setup({ writesWaitFor: written.promise })
    s.baseVersion.mockReturnValue(null)
    s.open({ '/w/a.md': 'a' })
    await s.started()
    s.editor.setContent('a1')
    await nextTick()
    await vi.advanceTimersByTimeAsync(backupDelayMs)
    s.editor.markSaved('a1')
    await nextTick()
    expect(s.calls).toEqual([['backupWrite', '/w/a.md', 'a1', null, '/w']])
    written.resolve(undefined)
    await s.after()
    expect(s.calls).toEqual([
      ['backupWrite', '/w/a.md', 'a1', null, '/w'],
      ['backupRemove', '/w/a.md'],
    ])
  })

  it('a normal end drops pending writes, clears every backup and then marks the end', async () => {
    const s = setup()
    s.open({ '/w/a.md': 'a' })
    await s.started()
    s.editor.setContent('a1')
    await s.service.endRun()
    s.editor.setContent('a12')
    await s.after(backupDelayMs * 2)
    expect(s.calls).toEqual([['backupClear'], ['runEnd']])
  })

  it('keeps the backups of a crash that could not be reopened: only the others go, and the end stays unmarked', async () => {
    const listed: DocumentBackup[] = [
      { path: '/w/a.md', content: 'a1', version: v1, root: '/w', savedAt: 1 },
      { path: '/gone/x.md', content: 'x1', version: v1, root: '/gone', savedAt: 2 },
    ]
    const s = setup({ abnormalEnd: true, listed })
    s.open({ '/w/a.md': 'a' })
    await expect(s.service.beginRun()).resolves.toEqual(listed)
    s.editor.setContent('a1')
    s.service.adopt([listed[0] as DocumentBackup])
    s.service.keepForNextRun(['/gone/x.md'])
    s.service.start()
    await s.after()
    s.editor.markSaved('a1')
    await s.after()
    await s.service.endRun()
    expect(s.calls).toEqual([['runBegin'], ['backupList'], ['backupWrite', '/w/a.md', 'a1', v1, '/w'], ['backupRemove', '/w/a.md']])
  })

  it('at start, writes restored documents at once and removes restored backups that are no longer needed', async () => {
    const s = setup()
    s.open({ '/w/a.md': 'a', '/w/b.md': 'b' })
    await s.service.beginRun()
    s.editor.updateBufferContent('/w/a.md', 'a1')
    s.baseVersion.mockReturnValue(null)
    s.service.adopt([{ path: '/w/a.md' }, { path: '/w/b.md' }])
    s.service.start()
    await s.after()
    expect(s.calls.slice(2)).toEqual([
      ['backupWrite', '/w/a.md', 'a1', null, '/w'],
      ['backupRemove', '/w/b.md'],
    ])
  })

  it('a normal previous end clears the leftovers; without the core commands nothing is backed up', async () => {
    const s = setup()
    await expect(s.service.beginRun()).resolves.toEqual([])
    expect(s.calls).toEqual([['runBegin'], ['backupClear']])

    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const old = setup({ runBegin: async () => Promise.reject('unknownCommand: run_begin') })
    old.open({ '/w/a.md': 'a' })
    await expect(old.service.beginRun()).resolves.toEqual([])
    old.service.start()
    old.editor.setContent('a1')
    await old.after(backupDelayMs)
    await old.service.endRun()
    expect(old.calls).toEqual([])
  })

  it('a failing backup shows one notice per run of failures', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const s = setup({ failWrites: true })
    s.open({ '/w/a.md': 'a' })
    await s.started()
    const setError = vi.spyOn(s.workspace, 'setError')
    for (const text of ['a1', 'a12']) {
      s.editor.setContent(text)
      await s.after(backupDelayMs)
    }
    expect(setError.mock.calls).toEqual([['described backupFailed: No space left on device (os error 28)']])
  })
})
