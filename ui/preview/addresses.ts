/** Addresses in a document as the preview reads them: relative to the document's file. */

const withScheme = /^[a-z][a-z\d+.-]*:/i

/** Whether the address names a scheme ("https:", "mailto:", "file:", …). */
export function hasScheme(address: string): boolean {
  return withScheme.test(address)
}

function decoded(address: string): string {
  try {
    return decodeURIComponent(address)
  } catch {
    return address
  }
}

/** The absolute path with "." and ".." taken out, as a page resolves an address; never above "/". */
export function normalizedPath(path: string): string {
  const parts: string[] = []
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue
    if (part === '..') parts.pop()
    else parts.push(part)
  }
  return `/${parts.join('/')}`
}

function folderOf(path: string): string {
  return path.slice(0, Math.max(0, path.lastIndexOf('/'))) || '/'
}

/** An address split into its path (percent-decoded) and its fragment (decoded; null without one); the query is dropped. */
export function splitAddress(address: string): { path: string; fragment: string | null } {
  const hash = address.indexOf('#')
  const beforeHash = hash < 0 ? address : address.slice(0, hash)
  const query = beforeHash.indexOf('?')
  return {
    path: decoded(query < 0 ? beforeHash : beforeHash.slice(0, query)),
    fragment: hash < 0 ? null : decoded(address.slice(hash + 1)),
  }
}

/**
 * The file a path written in the document at documentPath (null: the untitled document) names:
 * absolute as written or relative to the document's folder; null when it cannot be told.
 */
export function resolvedPath(path: string, documentPath: string | null): string | null {
  if (path.startsWith('/')) return normalizedPath(path)
  if (documentPath === null) return null
  return normalizedPath(`${folderOf(documentPath)}/${path}`)
}
