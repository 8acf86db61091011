import type { FileNode } from './BackendClient'

function mergeNode(old: FileNode | undefined, fresh: FileNode): FileNode {
  if (old === undefined || old.name !== fresh.name || old.isDir !== fresh.isDir) return fresh
  const children = mergeTree(old.children, fresh.children)
  return children === old.children ? old : { ...fresh, children: [...children] }
}

/**
 * The fresh listing, built from the old one's objects wherever an entry and everything below it
 * is unchanged, so a re-list after an outside change redraws only what changed. Answers `old`
 * itself when nothing changed at all, `fresh` itself when nothing of the old one could be kept.
 */
export function mergeTree(old: readonly FileNode[], fresh: readonly FileNode[]): readonly FileNode[] {
  const byPath = new Map(old.map((node) => [node.path, node]))
  const merged = fresh.map((node) => mergeNode(byPath.get(node.path), node))
  if (merged.length === old.length && merged.every((node, i) => node === old[i])) return old
  return merged.every((node, i) => node === fresh[i]) ? fresh : merged
}
