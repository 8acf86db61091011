import type { EditCommand, EditingTarget } from '../core/NativeMenuService'
import type { CodeEditorLoader } from './CodeEditorLoader'

// The code editor keeps its own undo history and selection, so these go to it. Cut, copy and
// paste are left to the web view: they reach the editor as clipboard events, which it handles.
const editorCommands: Partial<Record<EditCommand, string>> = {
  undo: 'undo',
  redo: 'redo',
  selectAll: 'editor.action.selectAll',
}

/** The menu's editing items, run by the code editor while it has the focus. */
export class CodeEditorEditing implements EditingTarget {
  constructor(private readonly loader: Pick<CodeEditorLoader, 'instance'>) {}

  run(command: EditCommand): boolean {
    const handlerId = editorCommands[command]
    const focused = this.loader.instance?.getEditors().find((editor) => editor.hasTextFocus())
    if (handlerId === undefined || focused === undefined) {
      return false
    }
    focused.trigger('menu', handlerId, null)
    return true
  }
}
