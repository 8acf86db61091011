import { launchApp } from '/work/main/e2e/lib/harness.mjs';
import { memoryOf } from '/work/main/bench/lib/memory.mjs';
import { markdownDocument } from '/work/main/bench/preview/markdown_document.mjs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
for (const [viewMode, nofence] of [['split', false], ['split', true], ['editor', true], ['editor', false]]) {
  let source = markdownDocument(1024 * 1024);
  if (nofence) source = source.replace(/```[a-z]*\n[\s\S]*?```/g, 'plain paragraph');
  const app = await launchApp({ files: ['doc.md'], fileText: () => source, configFiles: { 'settings.json': JSON.stringify({ 'ovek-settings': { viewMode } }) } });
  await sleep(15000);
  const pid = Number(await readFile(join(app.dirs.root, 'app.pid'), 'utf8'));
  const mem = await memoryOf(pid);
  console.log(viewMode, nofence ? 'nofence' : 'fences', (mem.reduce((s, p) => s + p.rssKiB, 0) / 1024).toFixed(1), mem.map((p) => `${p.comm}:${(p.rssKiB / 1024).toFixed(0)}`).join(' '));
  await app.close();
}
