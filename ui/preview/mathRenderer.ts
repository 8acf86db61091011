import type Katex from 'katex'
import type { MathRender } from './math'
import { addStyles } from './sharedStyles'

let katex: typeof Katex | null = null
let loading: Promise<boolean> | null = null

/** Loads the math renderer once, from the bundle; answers whether it is there. */
export function loadMath(): Promise<boolean> {
  loading ??= Promise.all([import('katex'), import('katex/dist/katex.min.css?inline')]).then(
    ([module, css]) => {
      katex = module.default
      addStyles(css.default, { inDocument: true })
      return true
    },
    (error: unknown) => {
      console.warn('ovek: the math renderer could not be loaded', error)
      loading = null
      return false
    },
  )
  return loading
}

export function mathLoaded(): boolean {
  return katex !== null
}

/**
 * A formula as HTML, its error in place when it has one. No command may reach outside the formula
 * (links, classes, ids and styles stay text), and macros expand only so far.
 */
export const renderMath: MathRender = (tex, display) =>
  katex?.renderToString(tex, { displayMode: display, throwOnError: false, output: 'htmlAndMathml', trust: false, strict: 'ignore', maxExpand: 1000 }) ??
  null
