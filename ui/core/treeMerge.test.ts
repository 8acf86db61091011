import { describe, expect, it } from 'vitest'
import type { FileNode } from './BackendClient'
import { basename } from './paths'
import { mergeTree } from './treeMerge'

const file = (path: string): FileNode => ({ name: basename(path), path, isDir: false, children: [] })
const dir = (path: string, children: FileNode[] = []): FileNode => ({ name: basename(path), path, isDir: true, children })

function listing() {
  return [dir('/w/docs', [dir('/w/docs/old', [file('/w/docs/old/x.md')]), file('/w/docs/b.md')]), dir('/w/other', [file('/w/other/o.md')]), file('/w/a.md')]
}

describe('mergeTree', () => {
  it('answers the old tree itself when a re-list found nothing new', () => {
    const old = listing()
    expect(mergeTree(old, listing())).toBe(old)
  })

  it('keeps the objects of unchanged entries and puts new ones in their listed place', () => {
    const old = listing()
    const fresh = listing()
    const docs = fresh[0] as FileNode
    docs.children.splice(1, 0, file('/w/docs/a new.md'))
    fresh.pop()

    const merged = mergeTree(old, fresh)
    const [mergedDocs, mergedOther] = merged
    expect(merged).toEqual(fresh)
    expect(mergedOther).toBe(old[1])
    expect(mergedDocs).not.toBe(old[0])
    expect(mergedDocs?.children[0]).toBe(old[0]?.children[0])
    expect(mergedDocs?.children.map((n) => n.name)).toEqual(['old', 'a new.md', 'b.md'])
  })

  it('takes the fresh entry when a name became a folder or the other way round', () => {
    const old = [file('/w/x'), dir('/w/y')]
    const fresh = [dir('/w/x', [file('/w/x/in.md')]), file('/w/y')]
    const merged = mergeTree(old, fresh)
    expect(merged).toBe(fresh)
  })
})
