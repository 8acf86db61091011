import { describe, expect, it } from 'vitest'
import { ImeFilter, pageShortcut } from './pageShortcuts'

type Press = Partial<Parameters<typeof pageShortcut>[0]>

function press(p: Press) {
  return { key: '', code: '', keyCode: 0, isComposing: false, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...p }
}

describe('the input-method filter', () => {
  type Step = ['start'] | ['end'] | ['key', Press]
  const run = (steps: Step[]) => {
    const filter = new ImeFilter()
    const accepted: boolean[] = []
    for (const step of steps) {
      if (step[0] === 'start') filter.compositionStart()
      else if (step[0] === 'end') filter.compositionEnd()
      else accepted.push(filter.accepts(press(step[1])))
    }
    return accepted
  }
  const letter: Press = { key: 'a', keyCode: 65 }

  it.each<[string, Step[], boolean[]]>([
    ['plain keys pass', [['key', letter], ['key', letter]], [true, true]],
    [
      'Japanese committed with Enter: the composition\'s keys are ignored, the key after it is handled',
      [['start'], ['key', { key: 'a', keyCode: 229, isComposing: true }], ['key', { key: 'Enter', keyCode: 229, isComposing: true }], ['end'], ['key', letter]],
      [false, false, true],
    ],
    [
      'a composition ended by a click swallows the next key once',
      [['start'], ['key', { key: 'k', keyCode: 229 }], ['end'], ['key', { key: 'Enter', keyCode: 13 }], ['key', letter]],
      [false, false, true],
    ],
    [
      'keys the web view marks as composing are ignored even outside a composition',
      [['key', { key: 'Process', keyCode: 229 }], ['key', { key: 'a', isComposing: true }], ['key', letter]],
      [false, false, true],
    ],
    [
      'a new composition forgets a guard left by the previous one',
      [['start'], ['end'], ['start'], ['key', { key: 'Enter', isComposing: true }], ['end'], ['key', letter]],
      [false, true],
    ],
  ])('%s', (_, steps, accepted) => {
    expect(run(steps)).toEqual(accepted)
  })
})

describe('the page shortcuts', () => {
  it.each<[string, Press, string | null]>([
    ['Ctrl+Shift+[ by physical key', { key: '{', code: 'BracketLeft', ctrlKey: true, shiftKey: true }, 'previousTab'],
    ['Cmd+Shift+] by physical key', { key: '}', code: 'BracketRight', metaKey: true, shiftKey: true }, 'nextTab'],
    ['Ctrl+Shift+] on a layout where the key types another character', { key: '*', code: 'BracketRight', ctrlKey: true, shiftKey: true }, 'nextTab'],
    ['Ctrl+Shift and the character ] on another key', { key: ']', code: 'Digit9', ctrlKey: true, shiftKey: true }, null],
    ['Ctrl+[ without Shift', { key: '[', code: 'BracketLeft', ctrlKey: true }, null],
    ['Ctrl+Tab', { key: 'Tab', code: 'Tab', ctrlKey: true }, 'nextTab'],
    ['Ctrl+Shift+Tab', { key: 'Tab', code: 'Tab', ctrlKey: true, shiftKey: true }, 'previousTab'],
    ['Ctrl+Tab with Command held', { key: 'Tab', code: 'Tab', ctrlKey: true, metaKey: true }, null],
  ])('%s, in the shell and in a browser', (_, p, expected) => {
    expect([pageShortcut(press(p), false), pageShortcut(press(p), true)]).toEqual([expected, expected])
  })

  it.each<[string, Press, string | null]>([
    ['Ctrl+S', { key: 's', ctrlKey: true }, 'save'],
    ['Cmd+S with Caps Lock', { key: 'S', metaKey: true }, 'save'],
    ['Ctrl+Shift+S', { key: 'S', ctrlKey: true, shiftKey: true }, 'saveAs'],
    ['Ctrl+N', { key: 'n', ctrlKey: true }, 'newDocument'],
    ['Ctrl+Shift+N', { key: 'N', ctrlKey: true, shiftKey: true }, 'newDocument'],
    ['Ctrl+O', { key: 'o', ctrlKey: true }, 'openFile'],
    ['Ctrl+Shift+O', { key: 'O', ctrlKey: true, shiftKey: true }, 'openFolder'],
    ['Ctrl+Shift+F', { key: 'F', ctrlKey: true, shiftKey: true }, 'searchInFiles'],
    ['Ctrl+Shift+H', { key: 'H', ctrlKey: true, shiftKey: true }, 'replaceInFiles'],
    ['Ctrl+F, left to the focused editor', { key: 'f', ctrlKey: true }, null],
    ['Ctrl+H, left to the focused editor', { key: 'h', ctrlKey: true }, null],
    ['S alone', { key: 's' }, null],
    ['Ctrl+Alt+S (AltGr on many layouts)', { key: 's', ctrlKey: true, altKey: true }, null],
    ['a letter by character, not by key position (Dvorak "s" on the physical O key)', { key: 's', code: 'KeyO', ctrlKey: true }, 'save'],
  ])('%s: handled in a browser, left to the menu accelerators in the shell', (_, p, expected) => {
    expect([pageShortcut(press(p), true), pageShortcut(press(p), false)]).toEqual([expected, null])
  })
})
