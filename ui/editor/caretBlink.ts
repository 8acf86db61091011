import type { CodeEditor } from './codeEditorApi'

/** How long the caret blinks after the last move, edit or focus, as GTK's own text views do. */
export const caretBlinkMs = 10_000

/** The class that holds the caret of the editor inside still (see styles.css). */
export const caretRestClass = 'ovek-caret-rest'

type BlinkingEditor = Pick<CodeEditor, 'onDidChangeCursorPosition' | 'onDidFocusEditorText'>

/**
 * Lets the caret in `container` blink only for a while after the reader last did something: a
 * blinking caret repaints the page twice a second, which is all an idle window would otherwise cost.
 * A class and a style rule hold it shown, not an editor option: changing one re-renders the whole
 * editor, a long task with a long document. Answers the disposer.
 */
export function blinkCaretWhileActive(editor: BlinkingEditor, container: HTMLElement, blinkMs = caretBlinkMs): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined
  const wake = () => {
    container.classList.remove(caretRestClass)
    clearTimeout(timer)
    timer = setTimeout(() => container.classList.add(caretRestClass), blinkMs)
  }
  const subscriptions = [editor.onDidChangeCursorPosition(wake), editor.onDidFocusEditorText(wake)]
  wake()
  return () => {
    clearTimeout(timer)
    subscriptions.forEach((s) => s.dispose())
  }
}
