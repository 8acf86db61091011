import { hasScheme, resolvedPath, splitAddress } from './addresses'

/** Where a link in a document leads. */
export type LinkTarget =
  | { kind: 'heading'; fragment: string }
  | { kind: 'outside'; address: string }
  | { kind: 'file'; path: string; fragment: string | null }
  | { kind: 'none' }

const outsideScheme = /^(?:https?:\/\/[^/?#\s]|mailto:)/i

/**
 * Where a link's address (href as written) in the document at documentPath (null: the untitled
 * document) leads: a heading of the document itself, a web or mail address for the desktop, a
 * file (resolved against the document's folder, percent-decoded, without its query), or nowhere
 * (every other scheme, and a relative address of the untitled document).
 */
export function linkTarget(href: string, documentPath: string | null): LinkTarget {
  const address = href.trim()
  if (address.startsWith('#')) return { kind: 'heading', fragment: address.slice(1) }
  if (outsideScheme.test(address)) return { kind: 'outside', address }
  if (hasScheme(address) || address.startsWith('//') || address === '') return { kind: 'none' }
  const { path: written, fragment } = splitAddress(address)
  if (written === '') return { kind: 'heading', fragment: fragment ?? '' }
  const path = resolvedPath(written, documentPath)
  return path === null ? { kind: 'none' } : { kind: 'file', path, fragment: fragment || null }
}
