import createDOMPurify, { type WindowLike } from 'dompurify'
import type { ImageBlockReason, ImageSource } from './imageSources'

/** Safe nodes for an HTML string, owned by the page's document and ready to insert. */
export type Sanitizer = (html: string) => DocumentFragment

/** What the sanitiser does with images. */
export interface ImageRules {
  /** How an image's address (as written) is shown. */
  source(src: string): ImageSource
  /** The text shown in place of an image that is not. */
  notice(alt: string, reason: ImageBlockReason): string
}

/** Marks an image the preview loads from a file: the value is the file's path. */
export const fileImageMark = 'data-ovek-image'

/** Puts the notice with text in the place of image. */
export function replaceWithNotice(image: Element, text: string): HTMLElement {
  const notice = image.ownerDocument.createElement('span')
  notice.className = 'ovek-blocked-image'
  notice.textContent = text
  image.replaceWith(notice)
  return notice
}

/**
 * The HTML sanitiser of the preview: the library's default allow-lists, with every image decided
 * by the image rules. An inline data image stays; an image from a file keeps its path in a mark
 * and no address, for the preview to load; any other becomes a notice. It hands back the nodes it
 * checked, so the HTML is not parsed a second time to show it.
 */
export function createSanitizer(images: ImageRules, window: WindowLike = globalThis.window): Sanitizer {
  const purify = createDOMPurify(window)
  // The library drops addresses it does not allow before the hook below sees them: the notice
  // says why from the address as written.
  const written = new WeakMap<Element, string>()
  purify.addHook('beforeSanitizeAttributes', (node) => {
    if (node.nodeName === 'IMG') written.set(node, node.getAttribute('src') ?? '')
  })
  purify.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName === 'A') {
      // The address shows on hover, as the status line of a browser would show it.
      const href = node.getAttribute('href')
      if (href !== null && !node.hasAttribute('title')) node.setAttribute('title', href)
      return
    }
    if (node.nodeName !== 'IMG') {
      return
    }
    const src = written.get(node) ?? ''
    node.removeAttribute('srcset')
    node.removeAttribute(fileImageMark)
    const source = images.source(src)
    if (source.kind === 'inline') {
      return
    }
    if (source.kind === 'file') {
      node.removeAttribute('src')
      node.setAttribute(fileImageMark, source.path)
      return
    }
    replaceWithNotice(node, images.notice(node.getAttribute('alt') || src || 'image', source.reason))
  })
  // Set once rather than per call: the preview sanitises block by block.
  purify.setConfig({ RETURN_DOM_FRAGMENT: true })
  return (html) => purify.sanitize(html) as unknown as DocumentFragment
}
