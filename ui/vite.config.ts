import { fileURLToPath } from 'node:url'
import tailwindcss from '@tailwindcss/vite'
import vue from '@vitejs/plugin-vue'
import { defineConfig } from 'vitest/config'

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  plugins: [vue(), tailwindcss()],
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
