import type { PreviewTheme } from './CodeHighlighter'

/** A diagram drawn from its source: the SVG, or the error that kept it from being drawn. */
export type Diagram = { svg: string } | { error: string }

type Mermaid = (typeof import('mermaid'))['default']

/** Diagrams kept drawn; the oldest go first (each edit of a diagram draws a new one). */
const keptDiagrams = 100

/**
 * Draws diagrams with the diagram library, loaded from the bundle when the first one is needed,
 * one at a time (the library's settings are global): strict security (no script, no click
 * handlers, text labels only), in the app's theme.
 */
export class Diagrams {
  private library: Promise<Mermaid> | null = null
  private readonly drawn = new Map<string, Diagram>()
  private readonly drawing = new Map<string, Promise<boolean>>()
  private queue: Promise<unknown> = Promise.resolve()
  private count = 0

  constructor(private readonly load: () => Promise<Mermaid> = async () => (await import('mermaid/dist/mermaid.esm.min.mjs')).default) {}

  lookup(code: string, theme: PreviewTheme): Diagram | undefined {
    return this.drawn.get(`${theme}\n${code}`)
  }

  /** Draws the diagram; answers whether it is there to look up (an error drawn counts). */
  request(code: string, theme: PreviewTheme): Promise<boolean> {
    const key = `${theme}\n${code}`
    let asked = this.drawing.get(key)
    if (!asked) {
      asked = this.queue.then(() => this.draw(code, theme)).then(
        (diagram) => {
          this.drawn.set(key, diagram)
          if (this.drawn.size > keptDiagrams) this.drawn.delete(this.drawn.keys().next().value as string)
          return true
        },
        (error: unknown) => {
          console.warn('ovek: the diagram library could not be loaded', error)
          this.library = null
          return false
        },
      )
      asked.finally(() => this.drawing.delete(key)).catch(() => {})
      this.queue = asked
      this.drawing.set(key, asked)
    }
    return asked
  }

  private async draw(code: string, theme: PreviewTheme): Promise<Diagram> {
    this.library ??= this.load()
    const mermaid = await this.library
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      theme: theme === 'dark' ? 'dark' : 'default',
      htmlLabels: false,
      flowchart: { htmlLabels: false },
      suppressErrorRendering: true,
    })
    const id = `ovek-diagram-${++this.count}`
    try {
      return { svg: (await mermaid.render(id, code)).svg }
    } catch (error) {
      return { error: error instanceof Error ? error.message : String(error) }
    } finally {
      // What the library leaves in the page while it measures, after a failure too.
      for (const leftover of [id, `d${id}`, `i${id}`]) document.getElementById(leftover)?.remove()
    }
  }
}

export const sharedDiagrams = new Diagrams()
