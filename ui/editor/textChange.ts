/** The one span that turns `before` into `after`: [start, end) of before, replaced by text. */
export interface TextChange {
  start: number
  end: number
  text: string
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff
}

// Splitting a surrogate pair or a CR LF pair would hand the editor half a character or half a line break.
function splitsPair(s: string, offset: number): boolean {
  return isLowSurrogate(s.charCodeAt(offset)) || (s[offset - 1] === '\r' && s[offset] === '\n')
}

/** Keeps the edit small, so cursors and scroll position outside the changed part stay where they are. */
export function textChange(before: string, after: string): TextChange {
  const shorter = Math.min(before.length, after.length)
  let start = 0
  while (start < shorter && before.charCodeAt(start) === after.charCodeAt(start)) start++
  while (start > 0 && (splitsPair(before, start) || splitsPair(after, start))) start--

  let suffix = 0
  while (suffix < shorter - start && before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)) suffix++
  while (suffix > 0 && (splitsPair(before, before.length - suffix) || splitsPair(after, after.length - suffix))) suffix--

  return { start, end: before.length - suffix, text: after.slice(start, after.length - suffix) }
}
