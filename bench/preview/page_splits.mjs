// Bundled into the app's page by preview_bench.mjs: the preview's model and renderer, second
// instances of the same sources, with their steps timed (parse, inline parse, highlight, HTML
// output, sanitiser, insertion), rendering every block of the document (the preview itself renders
// only those near its view) into a hidden copy of the preview, laid out.
import { CodeHighlighter } from '../../ui/preview/CodeHighlighter.ts'
import { HighlightClient } from '../../ui/preview/HighlightClient.ts'
import { createMarkdownParser, MarkdownModel } from '../../ui/preview/markdownModel.ts'
import { MarkdownRenderer } from '../../ui/preview/MarkdownRenderer.ts'
import { PreviewDocument } from '../../ui/preview/PreviewDocument.ts'
import { createSanitizer } from '../../ui/preview/sanitizer.ts'
import { InProcessHighlightWorker } from '../../ui/testing/fakeHighlightWorker.ts'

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
  // The highlighter runs in the page here (the app runs it in a worker), so its work can be timed.
  const highlighter = new CodeHighlighter()
  const md = createMarkdownParser()
  const model = new MarkdownModel(md, async () => {})
  const renderer = new MarkdownRenderer((key) => key, new HighlightClient(() => new InProcessHighlightWorker(highlighter)), md)
  const splits = {}
  const wrap = (owner, property, name) => {
    owner[property] = timed(splits, name, owner[property].bind(owner))
  }
  // The model and the renderer run unchanged; only the parts they call are timed.
  // The block stage over the whole text, then each block's inline content as it is rendered.
  wrap(md.block, 'parse', 'parse')
  wrap(md.core, 'process', 'inline')
  wrap(highlighter, 'highlight', 'highlight')
  wrap(md.renderer, 'render', 'html')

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
    Object.assign(splits, { parse: 0, inline: 0, highlight: 0, html: 0, sanitize: 0 })
    const start = performance.now()
    const document = await model.parse(source)
    const blocks = []
    let codeBase = 0
    for (const block of document.blocks) {
      let out = renderer.blockHtml(block, theme, codeBase)
      while (out.highlighting && (await out.highlighting)) out = renderer.blockHtml(block, theme, codeBase)
      blocks.push({ key: block, html: out.html })
      codeBase += block.fences
    }
    const rendered = performance.now()
    shown.show(blocks, 0, 0)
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
