import { flushPromises } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { coordinatorHarness } from '../testing/coordinatorHarness'
import { version } from '../testing/fileVersions'
import type { FileVersion } from './BackendClient'

/** A write that refuses any base version but the disk's own, as the core does. */
function checkingWrite(disk: { at: number }) {
  return vi.fn(async (_path: string, _content: string, base: FileVersion | null) => {
    if (base !== null && base.size !== disk.at) throw 'changedOnDisk'
    disk.at += 10
    return version(disk.at)
  })
}

async function dirtyDocument(diskAt: number) {
  const disk = { at: diskAt }
  const writeFile = checkingWrite(disk)
  const h = await coordinatorHarness({ backend: { writeFile } })
  h.openTabs('/w', { '/w/a.md': 'a' })
  h.disk.setVersion('/w/a.md', version(1))
  h.editor.setContent('mine')
  return { ...h, writeFile }
}

describe('saving against the version on disk', () => {
  it('writes with the version the text was read at and takes the answered one', async () => {
    const h = await dirtyDocument(1)
    expect(await h.coordinator.save()).toBe(true)
    expect(h.writeFile.mock.calls).toEqual([['/w/a.md', 'mine', version(1)]])
    expect([h.disk.version('/w/a.md'), h.editor.isDirty, h.coordinator.saves.overwritePrompt]).toEqual([version(11), false, null])
  })

  it.each([
    ['Overwrite', 'overwrite', true, [version(1), null]],
    ['Cancel', 'cancel', false, [version(1)]],
  ] as const)('asks when another program changed the file; %s', async (_name, choice, saved, bases) => {
    const h = await dirtyDocument(2)
    const saving = h.coordinator.save()
    await flushPromises()
    expect(h.coordinator.saves.overwritePrompt).toEqual({ fileName: 'a.md' })
    h.coordinator.saves.resolveOverwritePrompt(choice)

    expect(await saving).toBe(saved)
    expect(h.writeFile.mock.calls.map((c) => c[2])).toEqual(bases)
    expect([h.editor.isDirty, h.editor.saving, h.workspace.error, h.coordinator.saves.overwritePrompt]).toEqual([!saved, false, null, null])
  })

  it('writes a deleted file back without a check, and the mark goes', async () => {
    const h = await dirtyDocument(1)
    h.disk.markDeleted('/w/a.md')
    expect(await h.coordinator.save()).toBe(true)
    expect([h.writeFile.mock.calls[0]?.[2], h.disk.isDeleted('/w/a.md')]).toEqual([null, false])
  })

  it('asks for a parked tab saved by Save All too, and a Cancel there reports false', async () => {
    const h = await dirtyDocument(2)
    h.coordinator.stashActiveTab()
    h.workspace.openTab('/w/b.md')
    h.editor.loadDocument('b')
    const saving = h.coordinator.saveAll()
    await flushPromises()
    h.coordinator.saves.resolveOverwritePrompt('cancel')
    expect(await saving).toBe(false)
    expect(h.editor.dirtyBufferPaths).toEqual(new Set(['/w/a.md']))
  })

  it('checks a document renamed in the tree against the version it had before the rename', async () => {
    const h = await dirtyDocument(1)
    h.backend.moveEntry = async (_from, to) => to
    h.backend.listTree = async () => []
    expect(await h.coordinator.renameEntry('/w/a.md', false, 'b.md')).toBe(true)
    await nextTick()
    expect([h.workspace.activePath, h.disk.version('/w/b.md'), h.disk.version('/w/a.md')]).toEqual(['/w/b.md', version(1), undefined])
  })

  it('passes any other failure on as the error notice', async () => {
    const h = await coordinatorHarness({ backend: { writeFile: async () => Promise.reject('writeFailed: Disk quota exceeded (os error 122)') } })
    h.openTabs('/w', { '/w/a.md': 'a' })
    h.editor.setContent('mine')
    expect(await h.coordinator.save()).toBe(false)
    expect([h.workspace.error, h.coordinator.saves.overwritePrompt]).toEqual(['Failed to write the file: Disk quota exceeded (os error 122)', null])
  })
})
