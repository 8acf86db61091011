import { describe, expect, it } from 'vitest'
import { effect } from 'vue'
import { WorkspaceStore } from './WorkspaceStore'

function withTabs(tabs: string[], active: string | null = null, root: string | null = null) {
  const store = new WorkspaceStore()
  if (root !== null) store.openFolderWorkspace(root, [])
  store.restoreTabs(tabs, active)
  return store
}

describe('WorkspaceStore derived values', () => {
  it('labels tabs that share a name with their folder names, until one closes', () => {
    const store = withTabs(['/w/a/README.md', '/w/b/README.md', '/w/c.md'])
    expect(store.tabItems.map((t) => [t.name, t.dirName])).toEqual([
      ['README.md', 'a'],
      ['README.md', 'b'],
      ['c.md', null],
    ])
    store.removeTab('/w/a/README.md')
    expect(store.tabItems.map((t) => t.dirName)).toEqual([null, null])
  })

  it.each<[string, string | null, string | null, boolean, string[]]>([
    ['a file under the root', '/w/proj', '/w/proj/docs/guide.md', false, ['proj', 'docs', 'guide.md']],
    ['a root with a trailing slash', '/w/proj/', '/w/proj/guide.md', false, ['proj', 'guide.md']],
    ['the search tab', '/w/proj', 'ovek://search', false, []],
    ['only the folder', '/w/proj', null, false, ['proj']],
    ['the untitled document', '/w/proj', null, true, ['Untitled']],
    ['a file outside the root', '/w/proj', '/w/projects/x.md', false, ['x.md']],
    ['nothing open', null, null, false, []],
  ])('breadcrumbs for %s', (_name, root, active, untitled, crumbs) => {
    const store = withTabs(active === null ? [] : [active], active, root)
    if (untitled) store.startUntitled()
    expect(store.breadcrumbs).toEqual(crumbs)
  })

  it.each([
    ['/w/notes.MD', 'Markdown', 'markdown', true],
    ['/w/config.yml', 'YAML', 'yaml', false],
    ['/w/photo.JPG', 'Image', 'markdown', false],
    ['/w/LICENSE', 'Markdown', 'markdown', false],
    ['/w/data.toml', 'TOML', 'ini', false],
    ['/w/notes.txt', 'Plain Text', 'markdown', true],
    ['/w/a.json', 'JSON', 'json', false],
    ['/w/doc.pdf', 'PDF', 'markdown', false],
    ['ovek://search', 'Search', 'markdown', false],
  ])('%s: type label %j, language %j, preview %j', (path, label, language, preview) => {
    const store = withTabs([path], path)
    expect([store.activeTypeLabel, store.activeLanguage, store.supportsPreview]).toEqual([label, language, preview])
  })

  it('describes the untitled document', () => {
    const store = withTabs(['/w/a.md'], '/w/a.md')
    store.startUntitled()
    expect([store.activeFileName, store.activeTypeLabel, store.supportsPreview, store.hasDocument, store.openTabs]).toEqual([
      'Untitled',
      'Markdown',
      true,
      true,
      ['/w/a.md'],
    ])
  })

  it.each<[string, string | null, string | null, boolean, boolean]>([
    ['nothing', null, null, false, false],
    ['a folder', '/w', null, true, false],
    ['a single file', null, '/a.md', true, true],
  ])('with %s: hasWorkspace and hasDocument', (_name, root, active, workspace, document) => {
    const store = withTabs(active ? [active] : [], active, root)
    expect([store.hasWorkspace, store.hasDocument]).toEqual([workspace, document])
  })
})

describe('WorkspaceStore mutations', () => {
  it('activates an open tab without moving it', () => {
    const store = withTabs(['/a.md', '/b.md'], '/b.md')
    store.openTab('/a.md')
    expect([store.openTabs, store.activePath]).toEqual([['/a.md', '/b.md'], '/a.md'])
  })

  it.each([
    [0, 2, ['/b', '/c', '/a']],
    [2, 0, ['/c', '/a', '/b']],
    [0, 3, ['/a', '/b', '/c']],
    [1, 1, ['/a', '/b', '/c']],
    [-1, 0, ['/a', '/b', '/c']],
  ])('moveTab(%i, %i)', (from, to, tabs) => {
    const store = withTabs(['/a', '/b', '/c'])
    store.moveTab(from, to)
    expect(store.openTabs).toEqual(tabs)
  })

  it('stores the root as no selection, so new files go to the root', () => {
    const store = withTabs([], null, '/w')
    store.setSelectedDir('/w/sub')
    expect(store.createTargetDir).toBe('/w/sub')
    store.setSelectedDir('/w')
    expect([store.selectedDir, store.createTargetDir]).toEqual([null, '/w'])
  })

  it('re-keys tabs and the active path under a renamed folder', () => {
    const store = withTabs(['/w/a/x.md', '/w/ab.md', '/w/a'], '/w/a/x.md')
    store.renameTabPaths('/w/a', '/w/z')
    expect([store.openTabs, store.activePath]).toEqual([['/w/z/x.md', '/w/ab.md', '/w/z'], '/w/z/x.md'])
  })

  it('notifies expanded folders only when they change', () => {
    const store = new WorkspaceStore()
    let runs = 0
    effect(() => {
      void store.expandedDirs
      runs++
    })
    store.expandDir('/w/a')
    store.expandDir('/w/a')
    store.toggleDir('/w/a')
    expect([runs, [...store.expandedDirs]]).toEqual([3, []])
  })

  it('forgets the previous workspace when a folder or a single file opens', () => {
    const store = withTabs(['/w/a.md'], '/w/a.md', '/w')
    store.setClipboard({ path: '/w/a.md', isDir: false, mode: 'cut' })
    store.expandDir('/w/d')
    store.setError('boom')
    store.openSingleFile('/x/b.md')
    expect([store.rootPath, store.openTabs, store.activePath, store.clipboard, store.expandedDirs.size, store.error]).toEqual([
      null,
      ['/x/b.md'],
      '/x/b.md',
      null,
      0,
      null,
    ])
  })
})
