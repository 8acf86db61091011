import { computed, shallowReactive } from 'vue'

export interface CursorPosition {
  line: number
  column: number
}

/** A heading to bring into view in the editor and the preview; seq tells repeated jumps apart. */
export interface HeadingJump {
  slug: string
  /** 0-based source line. */
  line: number
  seq: number
}

export interface EditorBuffer {
  content: string
  savedContent: string
  cursor: CursorPosition
  pendingCursor: CursorPosition | null
}

interface ActiveState {
  content: string
  savedContent: string
  cursorLine: number
  cursorColumn: number
  pendingCursor: CursorPosition | null
  scrollProgress: number
  headingJump: HeadingJump | null
  saving: boolean
}

function initialActive(): ActiveState {
  return { content: '', savedContent: '', cursorLine: 1, cursorColumn: 1, pendingCursor: null, scrollProgress: 0, headingJump: null, saving: false }
}

const surrogatePairs = /[\uD800-\uDBFF][\uDC00-\uDFFF]/g

/** The active text document's state, and the parked state of every other loaded text tab. */
export class EditorStore {
  private readonly s = shallowReactive({ ...initialActive(), buffers: new Map<string, EditorBuffer>() as ReadonlyMap<string, EditorBuffer> })

  private readonly dirtyPaths = computed(
    () => new Set([...this.s.buffers].filter(([, b]) => b.content !== b.savedContent).map(([path]) => path)) as ReadonlySet<string>,
  )
  // Code points without spreading the text into an array, which costs a long document a noticeable pause per keystroke.
  private readonly chars = computed(() => this.s.content.length - (this.s.content.match(surrogatePairs)?.length ?? 0))
  private readonly lines = computed(() => this.s.content.split('\n').length)

  get content() { return this.s.content }
  get savedContent() { return this.s.savedContent }
  get cursorLine() { return this.s.cursorLine }
  get cursorColumn() { return this.s.cursorColumn }
  get pendingCursor() { return this.s.pendingCursor }
  get scrollProgress() { return this.s.scrollProgress }
  get headingJump() { return this.s.headingJump }
  get saving() { return this.s.saving }
  get buffers(): ReadonlyMap<string, EditorBuffer> { return this.s.buffers }
  get isDirty(): boolean { return this.s.content !== this.s.savedContent }
  get charCount(): number { return this.chars.value }
  get lineCount(): number { return this.lines.value }
  get dirtyBufferPaths(): ReadonlySet<string> { return this.dirtyPaths.value }

  setContent(text: string): void {
    this.s.content = text
  }

  loadDocument(text: string, cursor: CursorPosition | null = null): void {
    Object.assign(this.s, {
      content: text,
      savedContent: text,
      cursorLine: cursor?.line ?? 1,
      cursorColumn: cursor?.column ?? 1,
      pendingCursor: cursor,
      scrollProgress: 0,
      headingJump: null,
    })
  }

  markSaved(text: string): void {
    this.s.savedContent = text
  }

  setSaving(flag: boolean): void {
    this.s.saving = flag
  }

  setCursor(line: number, column: number): void {
    Object.assign(this.s, { cursorLine: line, cursorColumn: column })
  }

  requestCursor(position: CursorPosition): void {
    Object.assign(this.s, { cursorLine: position.line, cursorColumn: position.column, pendingCursor: { ...position } })
  }

  /** Moves the cursor to a heading's line and asks the preview to show the heading. */
  jumpToHeading(slug: string, line: number): void {
    this.requestCursor({ line: line + 1, column: 1 })
    this.s.headingJump = { slug, line, seq: (this.s.headingJump?.seq ?? 0) + 1 }
  }

  setScrollProgress(p: number): void {
    this.s.scrollProgress = Math.min(1, Math.max(0, p))
  }

  stashBuffer(path: string): void {
    const { content, savedContent, cursorLine, cursorColumn } = this.s
    this.setBuffer(path, { content, savedContent, cursor: { line: cursorLine, column: cursorColumn }, pendingCursor: null })
  }

  setRestoredBuffer(path: string, text: string, cursor: CursorPosition): void {
    this.setBuffer(path, { content: text, savedContent: text, cursor, pendingCursor: cursor })
  }

  hasBuffer(path: string): boolean {
    return this.s.buffers.has(path)
  }

  activateBuffer(path: string): boolean {
    const buffer = this.s.buffers.get(path)
    if (buffer === undefined) {
      return false
    }
    Object.assign(this.s, {
      content: buffer.content,
      savedContent: buffer.savedContent,
      cursorLine: buffer.cursor.line,
      cursorColumn: buffer.cursor.column,
      pendingCursor: buffer.pendingCursor,
      scrollProgress: 0,
      headingJump: null,
    })
    this.dropBuffer(path)
    return true
  }

  dropBuffer(path: string): void {
    if (this.s.buffers.has(path)) {
      const buffers = new Map(this.s.buffers)
      buffers.delete(path)
      this.s.buffers = buffers
    }
  }

  updateBufferContent(path: string, text: string): void {
    const buffer = this.s.buffers.get(path)
    if (buffer) {
      this.setBuffer(path, { ...buffer, content: text })
    }
  }

  markBufferSaved(path: string, text: string): void {
    const buffer = this.s.buffers.get(path)
    if (buffer) {
      this.setBuffer(path, { ...buffer, savedContent: text })
    }
  }

  renameBufferPaths(from: string, to: string): void {
    const moves = (key: string) => key === from || key.startsWith(`${from}/`)
    if (![...this.s.buffers.keys()].some(moves)) {
      return
    }
    this.s.buffers = new Map([...this.s.buffers].map(([key, b]) => [moves(key) ? to + key.slice(from.length) : key, b]))
  }

  resetActive(): void {
    Object.assign(this.s, initialActive())
  }

  reset(): void {
    Object.assign(this.s, initialActive(), { buffers: new Map() })
  }

  private setBuffer(path: string, buffer: EditorBuffer): void {
    this.s.buffers = new Map(this.s.buffers).set(path, buffer)
  }
}
