import { launchApp } from '/work/main/e2e/lib/harness.mjs';
import { markdownDocument } from '/work/main/bench/preview/markdown_document.mjs';
import { setTimeout as sleep } from 'node:timers/promises';
const source = markdownDocument(1024 * 1024);
const app = await launchApp({ files: ['doc.md'], fileText: () => source });
await sleep(8000);
const m = () => app.browser.execute(() => performance.getEntriesByType('measure').map(m => [m.name, Math.round(m.startTime), Math.round(m.duration)]));
console.log(await m());
console.log(await app.browser.execute(async () => {
      const host = document.querySelector('[data-testid="markdown-preview"]');
      const content = host.shadowRoot.querySelector('.ovek-preview');
      const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      for (let i = 0; i < 3; i++) { host.scrollTop = host.scrollHeight; await frames(); }
      const r = [content.lastElementChild.style.height, content.getElementsByTagName('*').length];
      host.scrollTop = 0; await frames(); return r; }));
await app.browser.execute(() => { const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor; editor.revealLineInCenter(Math.ceil(editor.getModel().getLineCount() / 2)); });
await sleep(1500);
console.log(await app.browser.execute(() => { const host = document.querySelector('[data-testid="markdown-preview"]'); return [host.scrollTop, host.scrollHeight, host.shadowRoot.querySelectorAll('[data-ovek-block]').length]; }));
await app.browser.execute(() => { window.__muts = 0; const content = document.querySelector('[data-testid="markdown-preview"]').shadowRoot.querySelector('.ovek-preview'); new MutationObserver((l) => (window.__muts += l.length)).observe(content, { childList: true, subtree: true, attributes: true }); });
await app.browser.execute(() => { const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor; const model = editor.getModel(); const line = Math.ceil(model.getLineCount() / 2); const column = model.getLineMaxColumn(line); editor.executeEdits('bench', [{ range: { startLineNumber: line, startColumn: column, endLineNumber: line, endColumn: column }, text: 'x' }]); });
await sleep(3000);
console.log(await m());
console.log(await app.browser.execute(() => { const host = document.querySelector('[data-testid="markdown-preview"]'); return [window.__muts, host.scrollTop, host.scrollHeight]; }));
console.log(await app.browser.getLogs?.('browser').catch(() => 'nolog'));
await app.close();
