import type { CodeEditor } from './codeEditorApi'

/** How long the caret blinks after the last move, edit or focus, as GTK's own text views do. */
export const caretBlinkMs = 10_000

type BlinkingEditor = Pick<CodeEditor, 'updateOptions' | 'onDidChangeCursorPosition' | 'onDidFocusEditorText'>

/**
 * Lets the caret blink only for a while after the reader last did something: a blinking caret
 * repaints the page twice a second, which is all an idle window would otherwise cost.
 * Answers the disposer.
 */
export function blinkCaretWhileActive(editor: BlinkingEditor, blinkMs = caretBlinkMs): () => void {
  let blinking = true
  let timer: ReturnType<typeof setTimeout> | undefined
  const rest = () => {
    blinking = false
    editor.updateOptions({ cursorBlinking: 'solid' })
  }
  const wake = () => {
    if (!blinking) {
      blinking = true
      editor.updateOptions({ cursorBlinking: 'blink' })
    }
    clearTimeout(timer)
    timer = setTimeout(rest, blinkMs)
  }
  const subscriptions = [editor.onDidChangeCursorPosition(wake), editor.onDidFocusEditorText(wake)]
  wake()
  return () => {
    clearTimeout(timer)
    subscriptions.forEach((s) => s.dispose())
  }
}
