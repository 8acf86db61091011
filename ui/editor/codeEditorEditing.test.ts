import { describe, expect, it } from 'vitest'
import { FakeCodeEditorComponent } from '../testing/fakeCodeEditor'
import { CodeEditorEditing } from './codeEditorEditing'

describe('the menu editing items in the code editor', () => {
  it('runs undo, redo and select all in the focused editor, and leaves the clipboard items to the web view', () => {
    const component = new FakeCodeEditorComponent()
    const other = component.create(document.body, {})
    const focused = component.create(document.body, {})
    focused.focused = true
    const editing = new CodeEditorEditing({ instance: component })
    const answers = (['undo', 'redo', 'selectAll', 'cut', 'copy', 'paste'] as const).map((command) => editing.run(command))
    expect(answers).toEqual([true, true, true, false, false, false])
    expect([focused.triggered, other.triggered]).toEqual([['undo', 'redo', 'editor.action.selectAll'], []])
  })

  it('leaves everything to the web view while no editor has the focus, or before the editor is loaded', () => {
    const component = new FakeCodeEditorComponent()
    component.create(document.body, {})
    expect([new CodeEditorEditing({ instance: component }).run('undo'), new CodeEditorEditing({ instance: null }).run('undo')]).toEqual([false, false])
  })
})
