import type {
  CodeEditor,
  CodeEditorComponent,
  EditorEvent,
  EditorOptions,
  EditorPosition,
  EditorRange,
  EditorTextModel,
  EditorThemeData,
} from '../editor/codeEditorApi'

function emitter<E>(): { event: EditorEvent<E>; fire(e: E): void; count(): number } {
  const listeners = new Set<(e: E) => void>()
  return {
    event: (listener) => {
      listeners.add(listener)
      return { dispose: () => void listeners.delete(listener) }
    },
    fire: (e) => listeners.forEach((l) => l(e)),
    count: () => listeners.size,
  }
}

/** A text model with the component's offset rules (line feeds only) and an undo stack of whole texts. */
export class FakeModel implements EditorTextModel {
  readonly undoStack: string[] = []
  readonly edits: { range: EditorRange; text: string }[] = []
  editor: FakeEditor | null = null
  private disposed = false

  constructor(
    private text: string,
    public language: string,
  ) {}

  getValue(): string {
    return this.text
  }

  getLanguageId(): string {
    return this.language
  }

  getLineContent(lineNumber: number): string {
    return this.text.split('\n')[lineNumber - 1] ?? ''
  }

  getPositionAt(offset: number): EditorPosition {
    const before = this.text.slice(0, offset).split('\n')
    return { lineNumber: before.length, column: (before.at(-1)?.length ?? 0) + 1 }
  }

  offsetAt(p: EditorPosition): number {
    const lines = this.text.split('\n')
    return lines.slice(0, p.lineNumber - 1).reduce((sum, line) => sum + line.length + 1, 0) + p.column - 1
  }

  pushStackElement(): void {}

  pushEditOperations(_before: null, operations: { range: EditorRange; text: string }[]): null {
    this.undoStack.push(this.text)
    for (const op of operations) {
      this.edits.push(op)
      const start = this.offsetAt({ lineNumber: op.range.startLineNumber, column: op.range.startColumn })
      const end = this.offsetAt({ lineNumber: op.range.endLineNumber, column: op.range.endColumn })
      this.text = this.text.slice(0, start) + op.text + this.text.slice(end)
    }
    this.editor?.contentChanged.fire(undefined)
    return null
  }

  /** The user typing at the end of the text. */
  type(text: string): void {
    this.undoStack.push(this.text)
    this.text += text
    this.editor?.contentChanged.fire(undefined)
  }

  undo(): void {
    const previous = this.undoStack.pop()
    if (previous !== undefined) {
      this.text = previous
      this.editor?.contentChanged.fire(undefined)
    }
  }

  isDisposed(): boolean {
    return this.disposed
  }

  isAttachedToEditor(): boolean {
    return this.editor !== null
  }

  dispose(): void {
    this.disposed = true
  }
}

export interface FakeViewState {
  scrollTop: number
  position: EditorPosition
}

/** An editor whose layout is a fixed 100-pixel view over 10 pixels per line. */
export class FakeEditor implements CodeEditor {
  readonly contentChanged = emitter<unknown>()
  readonly cursorMoved = emitter<{ position: EditorPosition }>()
  readonly scrolled = emitter<unknown>()
  readonly textFocused = emitter<unknown>()
  readonly mouseDown = emitter<{ event: { ctrlKey: boolean }; target: { position: EditorPosition | null } }>()
  readonly onDidChangeModelContent = this.contentChanged.event
  readonly onDidChangeCursorPosition = this.cursorMoved.event
  readonly onDidScrollChange = this.scrolled.event
  readonly onDidFocusEditorText = this.textFocused.event
  readonly onMouseDown = this.mouseDown.event
  readonly revealed: EditorPosition[] = []
  model: FakeModel | null = null
  position: EditorPosition = { lineNumber: 1, column: 1 }
  scrollTop = 0
  disposed = false
  focused = false
  readonly triggered: string[] = []

  constructor(
    readonly container: HTMLElement,
    public options: EditorOptions,
  ) {}

  getModel(): FakeModel | null {
    return this.model
  }

  setModel(model: EditorTextModel | null): void {
    if (this.model) this.model.editor = null
    this.model = model as FakeModel | null
    if (this.model) this.model.editor = this
    this.setPosition({ lineNumber: 1, column: 1 })
    this.scrollTo(0)
  }

  saveViewState(): FakeViewState | null {
    return this.model && { scrollTop: this.scrollTop, position: { ...this.position } }
  }

  restoreViewState(state: object | null): void {
    const s = state as FakeViewState | null
    if (s) {
      this.setPosition(s.position)
      this.scrollTo(s.scrollTop)
    }
  }

  setPosition(position: EditorPosition): void {
    this.position = { ...position }
    this.cursorMoved.fire({ position: this.position })
  }

  revealPositionInCenter(position: EditorPosition): void {
    this.revealed.push({ ...position })
  }

  scrollTo(top: number): void {
    this.scrollTop = top
    this.scrolled.fire(undefined)
  }

  getScrollTop(): number {
    return this.scrollTop
  }

  getScrollHeight(): number {
    return Math.max(100, (this.model?.getValue().split('\n').length ?? 0) * 10)
  }

  getLayoutInfo(): { height: number } {
    return { height: 100 }
  }

  updateOptions(options: EditorOptions): void {
    this.options = { ...this.options, ...options }
  }

  hasTextFocus(): boolean {
    return this.focused
  }

  trigger(_source: string, handlerId: string): void {
    this.triggered.push(handlerId)
  }

  listenerCount(): number {
    return this.contentChanged.count() + this.cursorMoved.count() + this.scrolled.count() + this.mouseDown.count()
  }

  dispose(): void {
    this.setModel(null)
    this.disposed = true
  }
}

export class FakeCodeEditorComponent implements CodeEditorComponent {
  readonly editors: FakeEditor[] = []
  readonly models: FakeModel[] = []
  readonly themes = new Map<string, EditorThemeData>()
  theme: string | null = null

  getEditors(): readonly FakeEditor[] {
    return this.editors.filter((editor) => !editor.disposed)
  }

  create(container: HTMLElement, options: EditorOptions): FakeEditor {
    const editor = new FakeEditor(container, options)
    this.editors.push(editor)
    this.theme = String(options.theme)
    return editor
  }

  createModel(text: string, language: string): FakeModel {
    const model = new FakeModel(text, language)
    this.models.push(model)
    return model
  }

  setModelLanguage(model: EditorTextModel, language: string): void {
    ;(model as FakeModel).language = language
  }

  setTheme(name: string): void {
    this.theme = name
  }

  defineTheme(name: string, theme: EditorThemeData): void {
    this.themes.set(name, theme)
  }
}
