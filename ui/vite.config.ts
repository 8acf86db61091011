import { fileURLToPath } from 'node:url'
import tailwindcss from '@tailwindcss/vite'
import vue from '@vitejs/plugin-vue'
import type { Plugin } from 'vite'
import { defineConfig } from 'vitest/config'

// The code editor is most of the interface's code and what a document opened at launch waits
// for: the web view fetches it while the interface starts, and runs it only when it is imported.
function preloadCodeEditor(): Plugin {
  return {
    name: 'ovek-preload-code-editor',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (_html, { bundle }) =>
        Object.values(bundle ?? {}).flatMap((chunk) =>
          chunk.type === 'chunk' && chunk.moduleIds.some((id) => id.endsWith('/editor/codeEditorComponent.ts'))
            ? [
                { tag: 'link', attrs: { rel: 'modulepreload', href: `/${chunk.fileName}` }, injectTo: 'head' as const },
                ...[...(chunk.viteMetadata?.importedCss ?? [])].map((css) => ({
                  tag: 'link',
                  attrs: { rel: 'preload', as: 'style', href: `/${css}` },
                  injectTo: 'head' as const,
                })),
              ]
            : [],
        ),
    },
  }
}

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  plugins: [vue(), tailwindcss(), preloadCodeEditor()],
  build: {
    outDir: '../dist/ovek/browser',
    emptyOutDir: true,
    target: ['es2022', 'safari16'],
    // The polyfill is an inline script, which the app's content security policy refuses.
    modulePreload: { polyfill: false },
  },
  worker: { format: 'es' },
  server: { port: 4200, strictPort: true },
  test: {
    environment: 'happy-dom',
    // Views that pull in the code editor take seconds to import on a loaded machine.
    testTimeout: 20_000,
  },
})
