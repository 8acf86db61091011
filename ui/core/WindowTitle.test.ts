import { describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { EditorStore } from '../editor/EditorStore'
import { fakeShell } from '../testing/fakeShell'
import { windowTitle, WindowTitle } from './WindowTitle'
import { WorkspaceStore } from './WorkspaceStore'

function stores() {
  return { ws: new WorkspaceStore(), editor: new EditorStore() }
}

describe('the window title', () => {
  it.each<[string, (s: ReturnType<typeof stores>) => void, string]>([
    ['the welcome page', () => {}, 'Ovek'],
    ['a folder without a document', ({ ws }) => ws.openFolderWorkspace('/home/me/trips', []), 'trips — Ovek'],
    ['a document in a folder', ({ ws }) => (ws.openFolderWorkspace('/home/me/trips', []), ws.openTab('/home/me/trips/notes.md')), 'notes.md — trips — Ovek'],
    [
      'a dirty document in a folder',
      ({ ws, editor }) => (ws.openFolderWorkspace('/t', []), ws.openTab('/t/notes.md'), editor.setContent('edited')),
      '• notes.md — t — Ovek',
    ],
    ['a single file', ({ ws }) => ws.openSingleFile('/home/me/notes.md'), 'notes.md — Ovek'],
    ['the untitled document', ({ ws, editor }) => (ws.startUntitled(), editor.setContent('draft')), '• Untitled — Ovek'],
    ['the search tab', ({ ws }) => (ws.openFolderWorkspace('/t', []), ws.openTab('ovek://search')), 't — Ovek'],
  ])('for %s', (_name, arrange, title) => {
    const s = stores()
    arrange(s)
    expect(windowTitle(s.ws, s.editor)).toBe(title)
  })

  it('is sent at start and then only when it changes; never outside the desktop shell', async () => {
    const shell = fakeShell({ 'plugin:window|set_title': () => null })
    const { ws, editor } = stores()
    const stop = new WindowTitle(shell, ws, editor).start()
    ws.openSingleFile('/n/a.md')
    await nextTick()
    editor.setContent('x')
    await nextTick()
    editor.setContent('xy')
    await nextTick()
    stop()
    editor.setContent('')
    await nextTick()
    expect(shell.invoke.mock.calls.map((c) => c[1]?.title)).toEqual(['Ovek', 'a.md — Ovek', '• a.md — Ovek'])

    const browser = fakeShell({}, false)
    new WindowTitle(browser, ws, editor).start()
    await nextTick()
  })
})
