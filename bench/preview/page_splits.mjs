// Bundled into the app's page by preview_bench.mjs: the preview's renderer, a second instance of the
// same sources, with its steps timed (parse, highlight, HTML output, sanitiser), then the HTML put
// into a hidden copy of the preview and laid out.
import { CodeHighlighter } from '../../ui/preview/CodeHighlighter.ts'
import { MarkdownRenderer } from '../../ui/preview/MarkdownRenderer.ts'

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

export function makeRenderer() {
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
  wrap(renderer, 'sanitize', 'sanitize')

  return async (source, theme, width) => {
    Object.assign(splits, { parse: 0, highlight: 0, html: 0, sanitize: 0 })
    const start = performance.now()
    const { html } = await renderer.render(source, theme)
    const rendered = performance.now()
    const host = document.createElement('div')
    host.className = 'ovek-preview-host'
    host.style.cssText = `position: fixed; top: 0; left: 0; width: ${width}px; visibility: hidden`
    const content = host.appendChild(document.createElement('div'))
    content.className = 'ovek-preview'
    document.body.append(host)
    const inserting = performance.now()
    content.innerHTML = html
    const inserted = performance.now()
    void host.scrollHeight
    const laidOut = performance.now()
    host.remove()
    return {
      ...splits,
      render: rendered - start,
      innerHTML: inserted - inserting,
      layout: laidOut - inserted,
      elements: content.getElementsByTagName('*').length,
      htmlBytes: html.length,
    }
  }
}
