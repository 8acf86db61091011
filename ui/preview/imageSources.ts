import { errorMessage } from '../core/errors'
import { hasScheme, resolvedPath, splitAddress } from './addresses'
import type { ImageRules } from './sanitizer'

/** Why the preview shows a notice in place of an image. */
export type ImageBlockReason = 'remote' | 'refused' | 'untitled' | 'outside' | 'missing' | 'tooLarge' | 'notImage' | 'unreadable'

/** What the preview does with an image's address. */
export type ImageSource =
  | { kind: 'inline' }
  | { kind: 'file'; path: string }
  | { kind: 'blocked'; reason: ImageBlockReason }

const inlineImage = /^data:image\/(?:png|jpeg|jpg|gif|webp)[;,]/i

/**
 * How an image's address (its src as the Markdown renderer wrote it) is shown in the preview of
 * the document at documentPath (null: the untitled document). Only data images of the raster
 * types show inline; remote and other schemes never load; a path is resolved against the
 * document's folder, after percent-decoding and without its query or fragment.
 */
export function imageSource(src: string, documentPath: string | null): ImageSource {
  const address = src.trim()
  if (/^data:/i.test(address)) return inlineImage.test(address) ? { kind: 'inline' } : { kind: 'blocked', reason: 'refused' }
  if (/^https?:/i.test(address) || address.startsWith('//')) return { kind: 'blocked', reason: 'remote' }
  if (hasScheme(address)) return { kind: 'blocked', reason: 'refused' }
  const { path: written } = splitAddress(address)
  if (written === '') return { kind: 'blocked', reason: 'missing' }
  const path = resolvedPath(written, documentPath)
  return path === null ? { kind: 'blocked', reason: 'untitled' } : { kind: 'file', path }
}

/** The notice's reason for the core's refusal to read an image. */
export function blockReason(error: unknown): ImageBlockReason {
  const message = errorMessage(error)
  if (message === 'outside' || message === 'noWorkspace') return 'outside'
  if (message === 'notFound' || message === 'dangling' || /^resolveFailed: .*\(os error (2|20)\)$/.test(message)) return 'missing'
  if (message.startsWith('tooLarge')) return 'tooLarge'
  if (message === 'unsupported' || message === 'isDirectory') return 'notImage'
  return 'unreadable'
}

/** The preview's image rules for the document documentPath() answers, with notices in t's language. */
export function imageRules(t: (key: string, params?: Record<string, unknown>) => string, documentPath: () => string | null): ImageRules {
  return {
    source: (src) => imageSource(src, documentPath()),
    notice: (alt, reason) => t('preview.imageNotShown', { alt, reason: t(`preview.imageReason.${reason}`) }),
  }
}
