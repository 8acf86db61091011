// Bundled into the app's page by preview_bench.mjs: the preview's renderer, a second instance of the
// same sources, with its steps timed (parse, highlight, HTML output, sanitiser, insertion), shown in
// a hidden copy of the preview and laid out.
import { CodeHighlighter } from '../../ui/preview/CodeHighlighter.ts'
import { MarkdownRenderer } from '../../ui/preview/MarkdownRenderer.ts'
import { PreviewDocument } from '../../ui/preview/PreviewDocument.ts'
import { createSanitizer } from '../../ui/preview/sanitizer.ts'

function timed(splits, name, fn) {
  return (...args) => {
    const start = performance.now()
    const result = fn(...args)
    if (result instanceof Promise) {
      return result.finally(() => (splits[name] += performance.now() - start))
    }
    splits[name] += performance.now() - start
    return result
  }
}

export function makeRenderer(width) {
  const highlighter = new CodeHighlighter()
  const renderer = new MarkdownRenderer((key) => key, highlighter)
  const splits = {}
  const wrap = (owner, property, name) => {
    owner[property] = timed(splits, name, owner[property].bind(owner))
  }
  // The renderer's own render() runs unchanged; only the parts it calls are timed.
  wrap(renderer.md, 'parse', 'parse')
  wrap(highlighter, 'load', 'highlight')
  wrap(highlighter, 'highlight', 'highlight')
  wrap(renderer.md.renderer, 'render', 'html')

  // Built as the preview builds itself: a shadow tree with the preview's own stylesheet.
  const host = document.createElement('div')
  host.style.cssText = `position: fixed; top: 0; left: 0; width: ${width}px; height: 800px; visibility: hidden`
  const root = host.attachShadow({ mode: 'open' })
  const style = root.appendChild(document.createElement('style'))
  style.textContent = document.querySelector('[data-testid="markdown-preview"]').shadowRoot.querySelector('style').textContent
  const content = root.appendChild(document.createElement('div'))
  content.className = 'ovek-preview'
  document.body.append(host)
  const shown = new PreviewDocument(content, timed(splits, 'sanitize', createSanitizer((alt) => alt)))

  return async (source, theme) => {
    Object.assign(splits, { parse: 0, highlight: 0, html: 0, sanitize: 0 })
    const start = performance.now()
    const { blocks } = await renderer.render(source, theme)
    const rendered = performance.now()
    shown.show(blocks)
    const inserted = performance.now()
    void host.scrollHeight
    const laidOut = performance.now()
    return {
      ...splits,
      render: rendered - start,
      show: inserted - rendered - splits.sanitize,
      layout: laidOut - inserted,
      elements: content.getElementsByTagName('*').length,
      blocks: blocks.length,
    }
  }
}
