import type { EditorOptions } from './codeEditorApi'

const proseLanguages = ['markdown', 'plaintext']

// Writing prose, a pop-up of words from the document would take Enter for itself, colour swatches
// would mark every "#fff" in a sentence, and letters of another alphabet that look like Latin ones
// would be boxed as suspicious all through a text in that language; finding those sends the whole
// document to a worker, which a long text keeps busy after it opens.
const proseOptions: EditorOptions = {
  wordBasedSuggestions: 'off',
  quickSuggestions: false,
  suggestOnTriggerCharacters: false,
  colorDecorators: false,
  unicodeHighlight: { ambiguousCharacters: false, invisibleCharacters: false },
}

// The component's own defaults, written out because a switch back from prose must restore them.
const codeOptions: EditorOptions = {
  wordBasedSuggestions: 'offWithInlineSuggestions',
  quickSuggestions: { other: 'offWhenInlineCompletions', comments: 'off', strings: 'off' },
  suggestOnTriggerCharacters: true,
  colorDecorators: true,
  unicodeHighlight: { ambiguousCharacters: true, invisibleCharacters: true },
}

export function isProse(language: string): boolean {
  return proseLanguages.includes(language)
}

/** What the editor offers in a document of this language: completions and colour swatches. */
export function languageOptions(language: string): EditorOptions {
  return isProse(language) ? proseOptions : codeOptions
}
