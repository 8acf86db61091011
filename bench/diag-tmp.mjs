import { launchApp, waitFor } from '/work/main/e2e/lib/harness.mjs';
import { ownDisplay } from '/work/main/bench/lib/display.mjs';
import { markdownDocument } from '/work/main/bench/preview/markdown_document.mjs';
import { setTimeout as sleep } from 'node:timers/promises';
let source = markdownDocument(1024 * 1024); if (process.env.NOFENCE) source = source.replace(/```[a-z]*\n[\s\S]*?```/g, 'plain paragraph');
const xvfb = await ownDisplay();
const viewMode = process.argv[2] ?? 'split';
const app = await launchApp({ files: ['doc.md'], fileText: () => source, configFiles: { 'settings.json': JSON.stringify({ 'ovek-settings': { viewMode, ...(process.argv[3] ? {sidebarVisible:false}:{}) } }) } });
await app.browser.execute(() => {
  const watch = { textShown: null, gaps: [] }; window.__w = watch;
  let last = performance.now();
  setInterval(() => { const now = performance.now(); if (now - last > 60) watch.gaps.push({ start: Math.round(last), duration: Math.round(now - last) }); last = now; }, 10);
  const check = () => { if (document.querySelector('[data-testid="code-editor"] .view-lines')?.textContent) watch.textShown = performance.now(); else requestAnimationFrame(check); }; check();
});
await sleep(25000);
const w = await app.browser.execute(() => ({ ...window.__w, measures: performance.getEntriesByType('measure').map(m => [m.name, Math.round(m.startTime), Math.round(m.duration)]) }));
console.log('textShown', Math.round(w.textShown)); console.log(JSON.stringify(w.gaps)); console.log(JSON.stringify(w.measures));
await app.close(); xvfb?.kill();
