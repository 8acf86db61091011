import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeEditor } from '../testing/fakeCodeEditor'
import { blinkCaretWhileActive, caretBlinkMs, caretRestClass } from './caretBlink'

describe('blinkCaretWhileActive', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const resting = (container: HTMLElement) => container.classList.contains(caretRestClass)

  it('blinks after each move or focus and rests once nothing happened for a while', () => {
    const container = document.createElement('div')
    const editor = new FakeEditor(container, {})
    blinkCaretWhileActive(editor, container)
    vi.advanceTimersByTime(caretBlinkMs - 1)
    editor.cursorMoved.fire({ position: { lineNumber: 1, column: 2 } })
    vi.advanceTimersByTime(caretBlinkMs - 1)
    expect(resting(container)).toBe(false)
    vi.advanceTimersByTime(1)
    expect(resting(container)).toBe(true)
    editor.textFocused.fire(undefined)
    expect(resting(container)).toBe(false)
    vi.advanceTimersByTime(caretBlinkMs)
    expect(resting(container)).toBe(true)
    expect(editor.options).toEqual({})
  })

  it('does nothing more once disposed', () => {
    const container = document.createElement('div')
    const editor = new FakeEditor(container, {})
    const dispose = blinkCaretWhileActive(editor, container)
    dispose()
    vi.advanceTimersByTime(caretBlinkMs)
    expect(resting(container)).toBe(false)
  })
})
