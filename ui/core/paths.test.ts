import { describe, expect, it } from 'vitest'
import type { FileNode } from './BackendClient'
import {
  basename,
  documentKind,
  fileExtension,
  findDir,
  hasKnownExtension,
  hasTextExtension,
  isSameOrInside,
  parentDirName,
  parentDirWithin,
  remapPath,
} from './paths'

describe('path rules', () => {
  it.each([
    ['/w/a/README.md', 'README.md', 'a'],
    ['/w/dir/', 'dir', 'w'],
    ['C:\\w\\x.md', 'x.md', 'w'],
    ['/top', 'top', null],
    ['/', '/', null],
  ])('basename and parentDirName of %j', (p, name, parent) => {
    expect([basename(p), parentDirName(p)]).toEqual([name, parent])
  })

  it.each([
    ['/w/proj/docs/a.md', '/w/proj', '/w/proj/docs'],
    ['/w/proj/a.md', '/w/proj', '/w/proj'],
    ['/elsewhere/a.md', '/w/proj', '/w/proj'],
    ['a.md', '/w/proj', '/w/proj'],
    ['/a.md', '/w/proj', '/w/proj'],
  ])('parentDirWithin(%j, %j) is %j', (p, root, parent) => {
    expect(parentDirWithin(p, root)).toBe(parent)
  })

  it.each([
    ['notes.MD', 'md'],
    ['/w/.gitignore', ''],
    ['/w/Makefile', ''],
    ['/w.d/file', ''],
    ['/w/a.tar.GZ', 'gz'],
  ])('fileExtension(%j) is %j', (p, ext) => {
    expect(fileExtension(p)).toBe(ext)
  })

  it.each([
    ['a.YML', true, true],
    ['.md', true, true],
    ['photo.webp', false, true],
    ['doc.pdf', false, true],
    ['archive.zip', false, false],
    ['md', false, false],
  ])('%j: text %j, known %j', (name, text, known) => {
    expect([hasTextExtension(name), hasKnownExtension(name)]).toEqual([text, known])
  })

  it.each([
    ['/w/a', '/w/a', '/w/b', '/w/b'],
    ['/w/a/x.md', '/w/a', '/w/b', '/w/b/x.md'],
    ['/w/ab/x.md', '/w/a', '/w/b', '/w/ab/x.md'],
  ])('remapPath(%j, %j, %j) is %j', (p, from, to, result) => {
    expect(remapPath(p, from, to)).toBe(result)
  })

  it.each([
    ['/w/a', true],
    ['/w/a/x.md', true],
    ['/w/ab/x.md', false],
    ['/w', false],
  ])('isSameOrInside(%j, "/w/a") is %j', (p, inside) => {
    expect(isSameOrInside(p, '/w/a')).toBe(inside)
  })

  it('finds folders depth first and never files', () => {
    const dir = (path: string, children: FileNode[] = []): FileNode => ({ name: basename(path), path, isDir: true, children })
    const file: FileNode = { name: 'f', path: '/w/f', isDir: false, children: [] }
    const deep = dir('/w/a/b')
    const tree = [file, dir('/w/a', [deep]), dir('/w/c')]
    expect(findDir(tree, '/w/a/b')).toBe(deep)
    expect(findDir(tree, '/w/f')).toBeNull()
    expect(findDir(tree, '/w/z')).toBeNull()
  })

  it.each([
    ['ovek://search', 'search'],
    ['/w/photo.JPG', 'image'],
    ['/w/doc.pdf', 'pdf'],
    ['/w/data.toml', 'text'],
    ['/w/.png', 'text'],
    [null, 'text'],
  ])('documentKind(%j) is %s', (p, kind) => {
    expect(documentKind(p)).toBe(kind)
  })
})
