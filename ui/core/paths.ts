import type { FileNode } from './BackendClient'

export const searchPath = 'ovek://search'
export const untitledKey = 'ovek://untitled'

export const markdownExtensions = ['md', 'markdown', 'txt']
export const structuredExtensions = ['json', 'toml', 'yaml', 'yml']
export const textExtensions = [...markdownExtensions, ...structuredExtensions]
export const imageExtensions = ['png', 'jpg', 'jpeg', 'svg', 'gif', 'webp']
const knownExtensions = [...textExtensions, ...imageExtensions, 'pdf']

export type DocumentKind = 'text' | 'image' | 'pdf' | 'search'

function segments(p: string): string[] {
  return p.replaceAll('\\', '/').split('/').filter((s) => s !== '')
}

export function basename(p: string): string {
  return segments(p).at(-1) ?? p
}

export function parentDirName(p: string): string | null {
  return segments(p).at(-2) ?? null
}

export function parentDirWithin(p: string, root: string): string {
  const slash = p.replaceAll('\\', '/').lastIndexOf('/')
  if (slash <= 0) {
    return root
  }
  const parent = p.slice(0, slash)
  return parent.startsWith(root) ? parent : root
}

export function fileExtension(p: string): string {
  const name = basename(p)
  const dot = name.lastIndexOf('.')
  return dot <= 0 ? '' : name.slice(dot + 1).toLowerCase()
}

function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase()
}

/** Unlike fileExtension, ".md" counts: the text after the dot is still an extension here. */
export function hasTextExtension(name: string): boolean {
  return textExtensions.includes(extensionOf(name) ?? '')
}

export function hasKnownExtension(name: string): boolean {
  return knownExtensions.includes(extensionOf(name) ?? '')
}

/** Whether p is dir itself or lies inside it. */
export function isSameOrInside(p: string, dir: string): boolean {
  return p === dir || p.startsWith(`${dir}/`)
}

export function remapPath(p: string, from: string, to: string): string {
  if (p === from) {
    return to
  }
  return p.startsWith(`${from}/`) ? to + p.slice(from.length) : p
}

export function findDir(nodes: readonly FileNode[], path: string): FileNode | null {
  for (const node of nodes) {
    if (!node.isDir) {
      continue
    }
    if (node.path === path) {
      return node
    }
    const found = findDir(node.children, path)
    if (found) {
      return found
    }
  }
  return null
}

export function documentKind(path: string | null): DocumentKind {
  if (path === searchPath) {
    return 'search'
  }
  const ext = path === null ? '' : fileExtension(path)
  if (imageExtensions.includes(ext)) {
    return 'image'
  }
  return ext === 'pdf' ? 'pdf' : 'text'
}
