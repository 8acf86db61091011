import { launchApp } from '/work/main/e2e/lib/harness.mjs';
import { markdownDocument } from '/work/main/bench/preview/markdown_document.mjs';
import { setTimeout as sleep } from 'node:timers/promises';
const source = markdownDocument(1024 * 1024);
const app = await launchApp({ files: ['doc.md'], fileText: () => source, configFiles: { 'settings.json': JSON.stringify({ 'ovek-settings': { viewMode: 'editor', ...(process.argv[2] ? { sidebarVisible: false } : {}) } }) } });
await sleep(12000);
const r = await app.browser.executeAsync((done) => {
  const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
  const lines = editor.getModel().getLinesContent();
  const heads = []; lines.forEach((l, i) => { if (l.startsWith('## ')) heads.push(i + 1); });
  const times = [];
  let k = 0;
  const step = () => {
    if (k >= 10) { done({ times, rows: document.querySelectorAll('[data-testid="outline-row"]').length }); return; }
    const t0 = performance.now();
    editor.setPosition({ lineNumber: heads[k * 50] + 1, column: 1 });
    const t1 = performance.now();
    k++;
    Promise.resolve().then(() => Promise.resolve()).then(() => { const t2 = performance.now(); setTimeout(() => { const t3 = performance.now(); requestAnimationFrame(() => { times.push([Math.round(t1 - t0), Math.round(t2 - t1), Math.round(t3-t2), Math.round(performance.now() - t3)]); setTimeout(step, 100); }) }, 0); });
  };
  step();
});
console.log(JSON.stringify(r));
await app.close();
