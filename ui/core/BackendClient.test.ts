import { describe, expect, it } from 'vitest'
import { fakeShell } from '../testing/fakeShell'
import { BackendClient, type SearchOptions } from './BackendClient'
import { version } from '../testing/fileVersions'

const options: SearchOptions = {
  query: 'q',
  caseSensitive: true,
  wholeWord: false,
  isRegex: false,
  includeGlobs: '*.md',
  excludeGlobs: '',
}

describe('BackendClient', () => {
  it.each<[string, (c: BackendClient) => Promise<unknown>, string, Record<string, unknown> | undefined]>([
    ['setRootDir', (c) => c.setRootDir('/w', true), 'set_root_dir', { path: '/w', showHidden: true }],
    ['listTree', (c) => c.listTree(false, ['/w/a']), 'list_tree', { showHidden: false, expanded: ['/w/a'] }],
    ['openFile', (c) => c.openFile('/a.md'), 'open_file', { path: '/a.md' }],
    ['openFileBinary', (c) => c.openFileBinary('/a.png'), 'open_file_binary', { path: '/a.png' }],
    ['readFile', (c) => c.readFile('/a.md'), 'read_file', { path: '/a.md' }],
    ['readFileBinary', (c) => c.readFileBinary('/a.png'), 'read_file_binary', { path: '/a.png' }],
    ['readPreviewImage', (c) => c.readPreviewImage('/n/a.md', '/n/b.png'), 'read_preview_image', { documentPath: '/n/a.md', source: '/n/b.png' }],
    ['readPreviewImage untitled', (c) => c.readPreviewImage(null, '/n/b.png'), 'read_preview_image', { documentPath: null, source: '/n/b.png' }],
    ['writeFile', (c) => c.writeFile('/a.md', 'x', version(1)), 'write_file', { path: '/a.md', content: 'x', baseVersion: version(1) }],
    ['writeFile unchecked', (c) => c.writeFile('/a.md', 'x', null), 'write_file', { path: '/a.md', content: 'x', baseVersion: null }],
    ['saveFileAs', (c) => c.saveFileAs('/b.md', 'x'), 'save_file_as', { path: '/b.md', content: 'x' }],
    ['createFile', (c) => c.createFile('/n.md'), 'create_file', { path: '/n.md' }],
    ['createDir', (c) => c.createDir('/d'), 'create_dir', { path: '/d' }],
    ['moveEntry', (c) => c.moveEntry('/a', '/b'), 'move_entry', { from: '/a', to: '/b' }],
    ['copyEntry', (c) => c.copyEntry('/a', '/b'), 'copy_entry', { from: '/a', to: '/b' }],
    ['deleteEntry', (c) => c.deleteEntry('/a'), 'delete_entry', { path: '/a' }],
    ['searchInFolder', (c) => c.searchInFolder(options, true), 'search_in_folder', { ...options, showHidden: true }],
    [
      'replaceInFile',
      (c) => c.replaceInFile('/a.md', options, 'r', [1]),
      'replace_in_file',
      { path: '/a.md', ...options, replacement: 'r', occurrences: [1] },
    ],
    ['closeFile', (c) => c.closeFile(), 'close_file', undefined],
    ['clearWorkspace', (c) => c.clearWorkspace(), 'clear_workspace', undefined],
    ['fileVersion', (c) => c.fileVersion('/a.md'), 'file_version', { path: '/a.md' }],
    [
      'backupWrite',
      (c) => c.backupWrite('/w/a.md', 'x', version(1), '/w'),
      'backup_write',
      { path: '/w/a.md', content: 'x', version: version(1), root: '/w' },
    ],
    ['backupWrite untitled', (c) => c.backupWrite(null, 'x', null, null), 'backup_write', { path: null, content: 'x', version: null, root: null }],
    ['backupRemove', (c) => c.backupRemove(null), 'backup_remove', { path: null }],
    ['backupList', (c) => c.backupList(), 'backup_list', undefined],
    ['backupClear', (c) => c.backupClear(), 'backup_clear', undefined],
    ['runBegin', (c) => c.runBegin(), 'run_begin', undefined],
    ['runEnd', (c) => c.runEnd(), 'run_end', undefined],
  ])('%s sends its exact argument names and passes the answer through', async (_m, call, command, args) => {
    const answer = { some: 'answer' }
    const shell = fakeShell({ [command]: () => answer })
    await expect(call(new BackendClient(shell))).resolves.toBe(answer)
    expect(shell.invoke.mock.calls).toEqual([args === undefined ? [command] : [command, args]])
  })

  it('replaceInFiles streams the outcomes on its own channel, closed once the call ends', async () => {
    const answer = { replacedCount: 3, filesChanged: 2, filesFailed: 1 }
    const files = [
      { path: '/w/a.md', replacedCount: 2 },
      { path: '/w/b.md', error: 'notUtf8' },
    ]
    const shell = fakeShell({
      replace_in_files: (args) => {
        expect(shell.send(args?.onProgress as number, { files })).toBe(true)
        return answer
      },
    })
    const progress: unknown[] = []
    const targets = [
      { path: '/w/a.md', occurrences: [1, 2] },
      { path: '/w/b.md', occurrences: null },
    ]
    const client = new BackendClient(shell)
    await expect(client.replaceInFiles(options, 'r', targets, (f) => progress.push(f))).resolves.toBe(answer)
    expect(shell.invoke.mock.calls).toEqual([['replace_in_files', { ...options, replacement: 'r', targets, onProgress: 1 }]])
    expect(progress).toEqual([files])
    expect(shell.send(1, { files })).toBe(false)

    const failing = fakeShell({
      replace_in_files: () => {
        throw 'invalidRegex: missing ): ('
      },
    })
    await expect(new BackendClient(failing).replaceInFiles(options, 'r', targets, () => {})).rejects.toBe('invalidRegex: missing ): (')
    expect(failing.send(1, { files })).toBe(false)
  })

  it('lets the error string through untranslated', async () => {
    const shell = fakeShell({
      read_file: () => {
        throw 'tooLarge: 3000000 > 2097152 bytes'
      },
    })
    await expect(new BackendClient(shell).readFile('/big.md')).rejects.toBe('tooLarge: 3000000 > 2097152 bytes')
  })
})
