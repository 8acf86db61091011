import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeEditor } from '../testing/fakeCodeEditor'
import { blinkCaretWhileActive, caretBlinkMs } from './caretBlink'

describe('blinkCaretWhileActive', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const blinking = (editor: FakeEditor) => editor.options.cursorBlinking

  it('blinks after each move or focus and rests once nothing happened for a while', () => {
    const editor = new FakeEditor(document.createElement('div'), {})
    blinkCaretWhileActive(editor)
    expect(blinking(editor)).toBeUndefined()
    vi.advanceTimersByTime(caretBlinkMs - 1)
    editor.cursorMoved.fire({ position: { lineNumber: 1, column: 2 } })
    vi.advanceTimersByTime(caretBlinkMs - 1)
    expect(blinking(editor)).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(blinking(editor)).toBe('solid')
    editor.textFocused.fire(undefined)
    expect(blinking(editor)).toBe('blink')
    vi.advanceTimersByTime(caretBlinkMs)
    expect(blinking(editor)).toBe('solid')
  })

  it('does nothing more once disposed', () => {
    const editor = new FakeEditor(document.createElement('div'), {})
    const dispose = blinkCaretWhileActive(editor)
    dispose()
    vi.advanceTimersByTime(caretBlinkMs)
    editor.cursorMoved.fire({ position: { lineNumber: 1, column: 2 } })
    expect(blinking(editor)).toBeUndefined()
  })
})
