import { describe, expect, it } from 'vitest'
import type { ViewMode } from '../core/settingsRecord'
import { WorkspaceStore } from '../core/WorkspaceStore'
import { pageView } from './pageView'

function activeWorkspace(path: string | null): WorkspaceStore {
  const workspace = new WorkspaceStore()
  if (path === null) workspace.startUntitled()
  else workspace.openSingleFile(path)
  return workspace
}

describe('pageView', () => {
  const modes: ViewMode[] = ['editor', 'split', 'preview']

  it.each(['/d/a.md', '/d/b.MARKDOWN', '/d/notes.txt', null])('%s follows the view-mode setting', (path) => {
    const workspace = activeWorkspace(path)
    expect(modes.map((mode) => pageView(workspace, mode))).toEqual(modes)
  })

  it.each(['/d/a.json', '/d/b.toml', '/d/c.yaml', '/d/d.YML'])('%s is shown in the editor alone whatever the setting', (path) => {
    const workspace = activeWorkspace(path)
    expect(modes.map((mode) => pageView(workspace, mode))).toEqual(['editor', 'editor', 'editor'])
  })

  it.each([
    ['/d/a.png', 'image'],
    ['/d/b.svg', 'image'],
    ['/d/c.pdf', 'pdf'],
    ['ovek://search', 'search'],
  ])('%s shows the %s view', (path, view) => {
    expect(pageView(activeWorkspace(path), 'split')).toBe(view)
  })
})
