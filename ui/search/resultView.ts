import type { SearchFileResult, SearchLine } from '../core/BackendClient'
import { basename } from '../core/paths'
import { relativePath } from './pathPatterns'
import type { SearchBlock } from './SearchCoordinator'

/** Line records of consecutive numbers, shown together. */
export interface LineBlock extends SearchBlock {
  lines: SearchLine[]
}

export function blocksOf(lines: readonly SearchLine[]): LineBlock[] {
  const blocks: LineBlock[] = []
  for (const record of lines) {
    const last = blocks.at(-1)
    if (last !== undefined && record.line === last.last + 1) {
      last.lines.push(record)
      last.last = record.line
    } else {
      blocks.push({ first: record.line, last: record.line, lines: [record] })
    }
  }
  return blocks
}

/** Texts of a file section, looked up once for all sections. */
export interface SectionLabels {
  openFile: string
  dismissFile: string
  dismissLine: string
  expandUp: string
  expandDown: string
}

export interface TextSegment {
  text: string
  /** plain, a live match, or the active match */
  kind: 'plain' | 'match' | 'active'
}

/** The line's text cut at its ranges; dismissed ranges read as plain text. */
export function segmentsOf(record: SearchLine, isDismissed: (rangeIndex: number) => boolean, activeRange: number | null): TextSegment[] {
  const segments: TextSegment[] = []
  const plain = (text: string) => {
    if (text === '') return
    const last = segments.at(-1)
    if (last?.kind === 'plain') last.text += text
    else segments.push({ text, kind: 'plain' })
  }
  let at = 0
  record.ranges.forEach(([start, end], r) => {
    plain(record.text.slice(at, start))
    const text = record.text.slice(start, end)
    if (isDismissed(r)) plain(text)
    else segments.push({ text, kind: r === activeRange ? 'active' : 'match' })
    at = end
  })
  plain(record.text.slice(at))
  return segments.length === 0 ? [{ text: '', kind: 'plain' }] : segments
}

/** The path below the open folder, or the file name alone outside it. */
export function displayPath(path: string, root: string | null): string {
  if (root === null) return basename(path)
  const relative = relativePath(path, root)
  return relative === path ? basename(path) : relative
}

export function lineKey(path: string, line: number): string {
  return `${path}:${line}`
}

/** An Enter (or any key) that belongs to an input method's composition. */
export function isComposing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229
}

/** Pixel heights of the parts of a file section, for a stand-in of the same size. */
export const sectionMetrics = { header: 29, line: 20, expander: 16, blockPadding: 4, border: 1 }

/** The height a file section will take, its lines unwrapped. */
export function estimatedSectionHeight(file: SearchFileResult, collapsed: boolean, lineCount: number | undefined): number {
  const m = sectionMetrics
  if (collapsed) return m.header + m.border
  const blocks = blocksOf(file.lines)
  const content = blocks.reduce((height, block) => {
    const up = block.first > 1 ? m.expander : 0
    const down = lineCount === undefined || block.last < lineCount ? m.expander : 0
    return height + m.blockPadding + up + down + block.lines.length * m.line
  }, 0)
  return m.header + m.border + content + Math.max(0, blocks.length - 1) * m.border
}
