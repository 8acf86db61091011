import type { ThemeName } from '../core/ThemeService'
import type { EditorThemeData } from './codeEditorApi'

// [token, light, dark]
const tokenColours: readonly (readonly [string, string, string])[] = [
  ['comment', '6E7781', '8D9AAA'],
  ['keyword', '315F8C', '9DC4EA'],
  ['storage', '315F8C', '9DC4EA'],
  ['string', '875F36', 'E2C08D'],
  ['number', '7B538E', 'D4A9E2'],
  ['type', '2F6F6B', '83C7C1'],
  ['type.identifier', '2F6F6B', '83C7C1'],
  ['function', '7B4F1F', 'F0C987'],
  ['function.declaration', '7B4F1F', 'F0C987'],
  ['variable', '0F1E32', 'FAF4EC'],
  ['tag', '355C91', 'A8C6E3'],
  ['attribute.name', '8A5B24', 'E2B06F'],
  ['delimiter', '657181', 'A7B0BC'],
]

// [colour key, light, dark]
const surfaceColours: readonly (readonly [string, string, string])[] = [
  ['editor.background', '#FFFCF7', '#0B1422'],
  ['editor.foreground', '#0F1E32', '#FAF4EC'],
  ['editorLineNumber.foreground', '#98A0AA', '#627084'],
  ['editorLineNumber.activeForeground', '#0F1E32', '#D7E2EE'],
  ['editorCursor.foreground', '#0F1E32', '#FAF4EC'],
  ['editor.selectionBackground', '#D7E2EE', '#284A6C'],
  ['editor.inactiveSelectionBackground', '#E6EDF3', '#1D3853'],
  ['editor.lineHighlightBackground', '#F6EFE7', '#101F31'],
  ['editorIndentGuide.background1', '#E5DDD3', '#203247'],
  ['editorIndentGuide.activeBackground1', '#B9C4D0', '#48617D'],
  ['editor.findMatchBackground', '#E2B06F99', '#B7793FCC'],
  ['editor.findMatchHighlightBackground', '#D7E2EECC', '#315F8C99'],
  ['editorWidget.background', '#FFFCF7', '#0F1E32'],
  ['editorWidget.border', '#D9CFC3', '#30445B'],
  ['editorWidget.foreground', '#0F1E32', '#FAF4EC'],
  ['editorHoverWidget.background', '#FFFCF7', '#0F1E32'],
  ['editorHoverWidget.border', '#D9CFC3', '#30445B'],
  ['editorSuggestWidget.background', '#FFFCF7', '#0F1E32'],
  ['editorSuggestWidget.border', '#D9CFC3', '#30445B'],
  ['editorSuggestWidget.selectedBackground', '#D7E2EE', '#1D3853'],
  ['editorSuggestWidget.highlightForeground', '#315F8C', '#9DC4EA'],
  ['input.background', '#FAF4EC', '#0B1422'],
  ['input.border', '#C8BCAF', '#30445B'],
  ['input.foreground', '#0F1E32', '#FAF4EC'],
  ['inputOption.activeBorder', '#315F8C', '#9DC4EA'],
  ['focusBorder', '#315F8C', '#9DC4EA'],
  ['list.activeSelectionBackground', '#D7E2EE', '#1D3853'],
  ['list.activeSelectionForeground', '#0F1E32', '#FAF4EC'],
  ['list.hoverBackground', '#F2EAE0', '#182A40'],
  ['scrollbarSlider.background', '#0F1E3226', '#A8C6E326'],
  ['scrollbarSlider.hoverBackground', '#0F1E3240', '#A8C6E340'],
  ['scrollbarSlider.activeBackground', '#0F1E3259', '#A8C6E359'],
  ['editorBracketMatch.background', '#D7E2EE', '#284A6C'],
  ['editorBracketMatch.border', '#315F8C', '#9DC4EA'],
  ['editorWhitespace.foreground', '#D9CFC3', '#30445B'],
  ['editorOverviewRuler.border', '#D9CFC3', '#30445B'],
  ['editorGutter.background', '#FFFCF7', '#0B1422'],
  ['dropdown.background', '#FFFCF7', '#0F1E32'],
  ['dropdown.border', '#D9CFC3', '#30445B'],
]

function theme(base: EditorThemeData['base'], column: 1 | 2): EditorThemeData {
  return {
    base,
    inherit: true,
    rules: tokenColours.map((row) => ({
      token: row[0],
      foreground: row[column],
      ...(row[0] === 'comment' ? { fontStyle: 'italic' } : {}),
    })),
    colors: Object.fromEntries(surfaceColours.map((row) => [row[0], row[column]])),
  }
}

/** The code editor's two themes, named like the interface themes they belong to. */
export const editorThemes: Readonly<Record<ThemeName, EditorThemeData>> = {
  'ovek-light': theme('vs', 1),
  'ovek-dark': theme('vs-dark', 2),
}
