// Screenshots of the main views in both themes, for looking at the interface as a user sees it:
//   DISPLAY=:N node tools/screenshots.mjs [folder]   (from e2e/, on an X display of its own)
// Writes welcome-light.png, welcome-dark.png, folder-light.png and folder-dark.png into the
// folder (default /tmp/ovek-shots).
import { mkdir, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, waitFor } from '../lib/harness.mjs';

const out = resolve(process.argv[2] ?? '/tmp/ovek-shots');

const guide = `# Field guide

A short guide with the usual **Markdown** parts: *emphasis*, \`inline code\` and a [link](https://example.org).

## Lists

- Pack the map
- Check the weather
  - wind
  - rain
- [x] Tell a friend

> Go slowly; the path is steep near the top.

## Code

\`\`\`js
function distance(a, b) {
  return Math.hypot(a.x - b.x, a.y - b.y)
}
\`\`\`

| Stage | Length | Climb |
|-------|-------:|------:|
| One   | 4.2 km | 310 m |
| Two   | 6.8 km | 540 m |
`;

let ws;
const app = await launchApp({
  async prepare(dirs) {
    ws = join(dirs.home, 'trips');
    await mkdir(join(ws, 'maps'), { recursive: true });
    await writeFile(join(ws, 'guide.md'), guide);
    await writeFile(join(ws, 'packing.json'), '{\n  "tent": true,\n  "stove": "gas",\n  "days": 3\n}\n');
    await writeFile(join(ws, 'maps', 'north.md'), '# North\n');
    const settings = { recentFolders: [ws], recentFiles: [join(ws, 'guide.md'), join(dirs.home, 'letters', 'spring.md')] };
    await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': settings }));
  },
});
const { browser } = app;

// The web view repaints under Xvfb only after input: a pointer move to a quiet corner first.
async function shot(name) {
  const { width, height } = await browser.execute(() => ({ width: innerWidth, height: innerHeight }));
  for (const x of [width - 40, width - 30]) {
    await browser.action('pointer', { parameters: { pointerType: 'mouse' } }).move({ x, y: height - 40, origin: 'viewport' }).perform();
  }
  await sleep(500);
  await browser.saveScreenshot(join(out, `${name}.png`));
  console.log(join(out, `${name}.png`));
}

async function toggleTheme(expected) {
  // The check box itself is hidden inside its label, which takes the click.
  await browser.$('[data-testid="theme-toggle"]').parentElement().click();
  await waitFor(() => browser.execute((theme) => document.documentElement.dataset.theme === `ovek-${theme}`, expected), { what: `the ${expected} theme` });
}

async function openFromTree(path) {
  const row = await browser.$(`[data-testid="tree-row"][data-path="${path}"]`);
  await row.waitForClickable({ timeout: 10000 });
  await row.click();
  await waitFor(() => browser.execute((p) => document.querySelector('[data-testid="tab"][aria-selected="true"]')?.title === p, path), { what: path });
}

try {
  await mkdir(out, { recursive: true });
  await browser.$('[data-testid="recent-folders"]').waitForExist({ timeout: 10000 });
  await shot('welcome-light');

  // The welcome page has no header: the theme is switched from an untitled document's header.
  await browser.$('[data-testid="start-newFile"]').click();
  await browser.$('[data-testid="theme-toggle"]').waitForExist({ timeout: 10000 });
  await toggleTheme('dark');
  await browser.$('[data-testid="tab"] button[aria-label="Close"]').click();
  await browser.$('[data-testid="welcome-page"]').waitForExist({ timeout: 10000 });
  await shot('welcome-dark');

  await browser.$('[data-testid="recent-folders"] button').click();
  await browser.$('[data-testid="file-tree"]').waitForExist({ timeout: 10000 });
  await openFromTree(join(ws, 'packing.json'));
  await openFromTree(join(ws, 'guide.md'));
  await browser.$('[data-testid="markdown-preview"]').shadow$('table').waitForExist({ timeout: 15000 });
  await shot('folder-dark');
  await toggleTheme('light');
  await shot('folder-light');
} finally {
  await app.close();
}
