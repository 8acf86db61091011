// The diagram library as its own browser build ships it, with its parsers bundled in: the package's
// main entry would pull in a parser framework whose dependencies clash with our tools' own.
declare module 'mermaid/dist/mermaid.esm.min.mjs' {
  const mermaid: (typeof import('mermaid'))['default']
  export default mermaid
}
