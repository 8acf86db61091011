import createDOMPurify, { type WindowLike } from 'dompurify'

/** Safe nodes for an HTML string, owned by the page's document and ready to insert. */
export type Sanitizer = (html: string) => DocumentFragment

/**
 * The HTML sanitiser of the preview: the library's default allow-lists, and images that would load
 * from a file or the network replaced by a notice (only inline data images show). It hands back the
 * nodes it checked, so the HTML is not parsed a second time to show it.
 */
export function createSanitizer(blockedImageText: (alt: string) => string, window: WindowLike = globalThis.window): Sanitizer {
  const purify = createDOMPurify(window)
  purify.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName !== 'IMG') {
      return
    }
    const src = node.getAttribute('src') ?? ''
    if (src.startsWith('data:')) {
      return
    }
    const notice = node.ownerDocument.createElement('span')
    notice.className = 'ovek-blocked-image'
    notice.textContent = blockedImageText(node.getAttribute('alt') || src || 'image')
    node.replaceWith(notice)
  })
  // Set once rather than per call: the preview sanitises block by block.
  purify.setConfig({ RETURN_DOM_FRAGMENT: true })
  return (html) => purify.sanitize(html) as unknown as DocumentFragment
}
