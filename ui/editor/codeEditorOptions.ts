import type { EditorOptions } from './codeEditorApi'

const proseLanguages = ['markdown', 'plaintext']

// Writing prose, a pop-up of words from the document would take Enter for itself.
const proseSuggestions: EditorOptions = { wordBasedSuggestions: 'off', quickSuggestions: false, suggestOnTriggerCharacters: false }

// The component's own defaults, written out because a switch back from prose must restore them.
const codeSuggestions: EditorOptions = {
  wordBasedSuggestions: 'offWithInlineSuggestions',
  quickSuggestions: { other: 'offWhenInlineCompletions', comments: 'off', strings: 'off' },
  suggestOnTriggerCharacters: true,
}

export function isProse(language: string): boolean {
  return proseLanguages.includes(language)
}

/** How the editor offers completions for a document of this language. */
export function suggestionOptions(language: string): EditorOptions {
  return isProse(language) ? proseSuggestions : codeSuggestions
}
