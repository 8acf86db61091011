import { describe, expect, it } from 'vitest'
import { type EntryNameKind, sanitizeEntryName, uniqueCopyName, validateEntryName } from './entryNames'

describe('entry names', () => {
  it.each([
    ['surrounding white space', '  notes.md \t', 'notes.md'],
    ['a leading dot', '.notes.md', '.notes.md'],
    ['255 characters', 'x'.repeat(255), 'x'.repeat(255)],
    // 128 characters outside the Basic Multilingual Plane are 256 UTF-16 units.
    ['256 UTF-16 units in 128 characters', '😀'.repeat(128), null],
    ['256 characters', 'x'.repeat(256), null],
    ['only white space', '   ', null],
    ['"."', '.', null],
    ['".."', '..', null],
    ['"..."', '...', '...'],
    ['a slash', 'a/b', null],
    ['a backslash', 'a\\b', null],
  ])('sanitizeEntryName: %s', (_, text, result) => {
    expect(sanitizeEntryName(text)).toBe(result)
  })

  const siblings = new Set(['notes.md', 'photo.png', 'docs'])

  it.each<[string, EntryNameKind, string | null]>([
    ['notes', 'newFile', 'alreadyExists'],
    ['Notes.MD', 'newFile', 'alreadyExists'],
    ['notes.txt', 'newFile', null],
    // An image name is not a text name, so a new file gets ".md" after it.
    ['photo.png', 'newFile', null],
    ['photo.png', 'renamedFile', 'alreadyExists'],
    ['photo', 'renamedFile', null],
    ['notes', 'renamedFile', 'alreadyExists'],
    ['DOCS', 'folder', 'alreadyExists'],
    ['notes', 'folder', null],
    ['', 'newFile', null],
    ['  ', 'folder', null],
    ['a/b', 'newFile', 'invalidName'],
    ['..', 'folder', 'invalidName'],
    ['.notes.md', 'newFile', null],
  ])('validateEntryName(%j, %s) is %j', (text, kind, result) => {
    expect(validateEntryName(text, kind, siblings)).toBe(result)
  })

  it.each([
    ['report.md', [], 'report.md'],
    ['report.md', ['report.md'], 'report copy.md'],
    ['report.md', ['report.md', 'report copy.md'], 'report copy 2.md'],
    ['Report.MD', ['report.md', 'report copy.md', 'report copy 2.md'], 'Report copy 3.MD'],
    ['archive.tar.gz', ['archive.tar.gz'], 'archive.tar.gz copy'],
    ['docs', ['docs', 'docs copy'], 'docs copy 2'],
    ['photo.png', ['photo.png'], 'photo copy.png'],
  ])('uniqueCopyName(%j) among %j is %j', (name, taken, result) => {
    expect(uniqueCopyName(name, new Set(taken))).toBe(result)
  })
})
