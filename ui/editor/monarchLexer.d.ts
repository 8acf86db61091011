// The component's tokenizer for the languages it colours from rules (Markdown, YAML, INI), which
// its published interface does not export: the editor gives it a background tokenizer of ours.
declare module 'monaco-editor/editor/standalone/common/monarch/monarchLexer.js' {
  export const MonarchTokenizer: { prototype: object }
}
