import type { TextModel } from './EditorModelRegistry'

// The part of the code-editor component the interface relies on. The real component satisfies
// these shapes (codeEditorComponent.ts checks it at compile time); unit tests stand in for it.

export interface EditorPosition {
  lineNumber: number
  column: number
}

export interface EditorRange {
  startLineNumber: number
  startColumn: number
  endLineNumber: number
  endColumn: number
}

export interface EditorDisposable {
  dispose(): void
}

export type EditorEvent<E> = (listener: (event: E) => void) => EditorDisposable

export interface EditorTextModel {
  getValue(): string
  getLineContent(lineNumber: number): string
  getLanguageId(): string
  getPositionAt(offset: number): EditorPosition
  pushStackElement(): void
  pushEditOperations(before: null, operations: { range: EditorRange; text: string }[], cursorComputer: () => null): unknown
  isDisposed(): boolean
  isAttachedToEditor(): boolean
  dispose(): void
}

/** Scroll position, selections and folding of one document, as the component saves them. */
export type EditorViewState = object

export interface EditorOptions {
  [option: string]: unknown
}

export interface CodeEditor {
  getModel(): EditorTextModel | null
  setModel(model: EditorTextModel | null): void
  saveViewState(): EditorViewState | null
  restoreViewState(state: EditorViewState | null): void
  setPosition(position: EditorPosition): void
  revealPositionInCenter(position: EditorPosition): void
  getScrollTop(): number
  getScrollHeight(): number
  getLayoutInfo(): { height: number }
  updateOptions(options: EditorOptions): void
  onDidChangeModelContent: EditorEvent<unknown>
  onDidChangeCursorPosition: EditorEvent<{ position: EditorPosition }>
  onDidScrollChange: EditorEvent<unknown>
  onDidFocusEditorText: EditorEvent<unknown>
  onMouseDown: EditorEvent<{ event: { ctrlKey: boolean }; target: { position: EditorPosition | null } }>
  dispose(): void
}

export interface EditorThemeData {
  base: 'vs' | 'vs-dark'
  inherit: boolean
  rules: { token: string; foreground: string; fontStyle?: string }[]
  colors: Record<string, string>
}

/** An editor as the menu's editing items reach it. */
export interface FocusableEditor {
  hasTextFocus(): boolean
  trigger(source: string, handlerId: string, payload: unknown): void
}

export interface CodeEditorComponent {
  create(container: HTMLElement, options: EditorOptions): CodeEditor
  getEditors(): readonly FocusableEditor[]
  createModel(text: string, language: string): EditorTextModel
  setModelLanguage(model: EditorTextModel, language: string): void
  setTheme(name: string): void
  defineTheme(name: string, theme: EditorThemeData): void
}

/** A component model kept by the registry; the wrapper gives it the registry's vocabulary. */
export class HostedModel implements TextModel {
  constructor(readonly model: EditorTextModel) {}

  get language(): string {
    return this.model.getLanguageId()
  }

  getValue(): string {
    return this.model.getValue()
  }

  isDisposed(): boolean {
    return this.model.isDisposed()
  }

  isAttached(): boolean {
    return this.model.isAttachedToEditor()
  }

  dispose(): void {
    this.model.dispose()
  }
}
