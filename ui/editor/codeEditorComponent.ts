// The code-editor component as the page uses it: the editor core, the editing features a user
// expects from it, and the four languages of our documents. Imported on demand only.
import { editor, Range } from 'monaco-editor/editor/editor.api.js'
import EditorWorker from 'monaco-editor/editor/editor.worker.js?worker'
import JsonWorker from 'monaco-editor/language/json/json.worker.js?worker'
import type { CodeEditorComponent } from './codeEditorApi'
import { MonarchTokenizer } from 'monaco-editor/editor/standalone/common/monarch/monarchLexer.js'
import { backgroundTokenizerFor, type TokenizedModel } from './shownLinesTokenizer'

import 'monaco-editor/features/codeEditor/register.js'
import 'monaco-editor/features/codicon/register.js'
import 'monaco-editor/features/bracketMatching/register.js'
import 'monaco-editor/features/caretOperations/register.js'
import 'monaco-editor/features/clipboard/register.js'
import 'monaco-editor/features/colorPicker/register.js'
import 'monaco-editor/features/comment/register.js'
import 'monaco-editor/features/contextmenu/register.js'
import 'monaco-editor/features/cursorUndo/register.js'
import 'monaco-editor/features/dnd/register.js'
import 'monaco-editor/features/dropOrPasteInto/register.js'
import 'monaco-editor/features/find/register.js'
import 'monaco-editor/features/folding/register.js'
import 'monaco-editor/features/fontZoom/register.js'
import 'monaco-editor/features/format/register.js'
import 'monaco-editor/features/gotoError/register.js'
import 'monaco-editor/features/gotoLine/register.js'
import 'monaco-editor/features/hover/register.js'
import 'monaco-editor/features/inPlaceReplace/register.js'
import 'monaco-editor/features/indentation/register.js'
import 'monaco-editor/features/insertFinalNewLine/register.js'
import 'monaco-editor/features/lineSelection/register.js'
import 'monaco-editor/features/linesOperations/register.js'
import 'monaco-editor/features/longLinesHelper/register.js'
import 'monaco-editor/features/multicursor/register.js'
import 'monaco-editor/features/quickCommand/register.js'
import 'monaco-editor/features/smartSelect/register.js'
import 'monaco-editor/features/snippet/register.js'
import 'monaco-editor/features/stickyScroll/register.js'
import 'monaco-editor/features/suggest/register.js'
import 'monaco-editor/features/toggleTabFocusMode/register.js'
import 'monaco-editor/features/tokenization/register.js'
import 'monaco-editor/features/unicodeHighlighter/register.js'
import 'monaco-editor/features/unusualLineTerminators/register.js'
import 'monaco-editor/features/wordHighlighter/register.js'
import 'monaco-editor/features/wordOperations/register.js'
import 'monaco-editor/features/wordPartOperations/register.js'
import 'monaco-editor/languages/definitions/ini/register.js'
import 'monaco-editor/languages/definitions/markdown/register.js'
import 'monaco-editor/languages/definitions/yaml/register.js'
import 'monaco-editor/languages/features/json/register.js'

// Both workers are bundled as module workers of the app's own origin.
globalThis.MonacoEnvironment = {
  getWorker: (_moduleId: string, label: string) => (label === 'json' ? new JsonWorker() : new EditorWorker()),
}

// The component asks a language's tokenizer for a background tokenizer of its own before it uses
// its default one, which colours the whole document as soon as it opens.
Object.assign(MonarchTokenizer.prototype, {
  createBackgroundTokenizer: (model: TokenizedModel) => backgroundTokenizerFor(model),
})

/** What a model of the component holds beyond its published interface. */
interface ModelInternals {
  onDidChangeTokens(listener: () => void): unknown
  bracketPairs: { getBracketPairsInRange(range: Range): unknown }
}

const documentStart = new Range(1, 1, 1, 1)

/**
 * The component matches and colours brackets from a tree it brings up to date with new tokens only
 * when next read; once a long document's background tokenization ends, that read parsed the whole
 * document in one long task. Read after each piece of tokenization, it catches up piece by piece.
 */
function createModel(text: string, language: string): editor.ITextModel {
  const model = editor.createModel(text, language)
  const internals = model as unknown as ModelInternals
  const readBrackets = () => internals.bracketPairs.getBracketPairsInRange(documentStart)
  // Read first while the model has no tokens: the tree is then built from the text alone, quickly.
  readBrackets()
  internals.onDidChangeTokens(readBrackets)
  return model
}

export const codeEditorComponent: CodeEditorComponent = { ...editor, createModel }
