type KeyPress = Pick<KeyboardEvent, 'key' | 'code' | 'keyCode' | 'isComposing' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>

// The key code web views report for a key that an input method consumed.
const imeKeyCode = 229

/**
 * Keeps key presses that belong to an input-method composition away from the shortcuts. After a
 * composition ends, the next key press is swallowed once (the web view may deliver the key that
 * committed the composition after its end), unless an Enter was already seen during it.
 */
export class ImeFilter {
  imeComposing = false
  imeEnterBlocked = false
  imePendingGuard = false

  compositionStart(): void {
    this.imeComposing = true
    this.imeEnterBlocked = false
    this.imePendingGuard = false
  }

  compositionEnd(): void {
    this.imeComposing = false
    this.imePendingGuard = !this.imeEnterBlocked
    this.imeEnterBlocked = false
  }

  /** Whether the shortcuts may look at this key press. */
  accepts(event: Pick<KeyPress, 'key' | 'keyCode' | 'isComposing'>): boolean {
    if (this.imeComposing || event.isComposing || event.keyCode === imeKeyCode) {
      if (event.key === 'Enter') this.imeEnterBlocked = true
      return false
    }
    if (this.imePendingGuard) {
      this.imePendingGuard = false
      return false
    }
    return true
  }
}

export type ShortcutAction =
  | 'previousTab'
  | 'nextTab'
  | 'save'
  | 'saveAs'
  | 'newDocument'
  | 'openFile'
  | 'openFolder'
  | 'searchInFiles'
  | 'replaceInFiles'

/**
 * The page's own shortcut for a key press, or null. Tab switching works everywhere; the letter
 * shortcuts only in a browser, since in the desktop shell the menu's accelerators deliver them.
 */
export function pageShortcut(event: KeyPress, inBrowser: boolean): ShortcutAction | null {
  const mod = event.ctrlKey || event.metaKey
  // By the physical key: the characters of these keys differ between layouts.
  if (mod && event.shiftKey && event.code === 'BracketLeft') return 'previousTab'
  if (mod && event.shiftKey && event.code === 'BracketRight') return 'nextTab'
  if (event.ctrlKey && !event.metaKey && event.key === 'Tab') return event.shiftKey ? 'previousTab' : 'nextTab'
  // Control with Alt also stands for AltGr, which types characters on many layouts.
  if (!inBrowser || !mod || event.altKey) return null
  switch (event.key.toLowerCase()) {
    case 's':
      return event.shiftKey ? 'saveAs' : 'save'
    case 'n':
      return 'newDocument'
    case 'o':
      return event.shiftKey ? 'openFolder' : 'openFile'
    case 'f':
      return event.shiftKey ? 'searchInFiles' : null
    case 'h':
      return event.shiftKey ? 'replaceInFiles' : null
    default:
      return null
  }
}
