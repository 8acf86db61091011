import createDOMPurify, { type WindowLike } from 'dompurify'

/**
 * The HTML sanitiser of the preview: the library's default allow-lists, and images that would load
 * from a file or the network replaced by a notice (only inline data images show).
 */
export function createSanitizer(blockedImageText: (alt: string) => string, window: WindowLike = globalThis.window): (html: string) => string {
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
  return (html) => purify.sanitize(html)
}
