import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { chooserWindow, choosePath } from '../lib/file-chooser.mjs';
import { launchApp, run, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

/** A PNG of one colour, width × height pixels. */
function png(width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Runs in the page: the preview's host and its content element. */
const previewParts = `
  const host = document.querySelector('[data-testid="markdown-preview"]');
  const content = host?.shadowRoot?.querySelector('.ovek-preview');
`;

describe('images in the preview', () => {
  const note = [
    '# Trip',
    '',
    '![beside](beside.png)',
    '',
    '![below](pics/my%20map.png)',
    '',
    '![vector](pics/vector.svg)',
    '',
    '![away](../away.png)',
    '',
    '![web](https://example.com/a.png)',
    '',
  ].join('\n');

  before(async () => {
    app = await launchApp({
      files: ['notes/trip.md'],
      fileText: () => note,
      async prepare(dirs) {
        await mkdir(join(dirs.docs, 'notes', 'pics'), { recursive: true });
        await writeFile(join(dirs.docs, 'notes', 'beside.png'), png(40, 30, [200, 30, 30]));
        await writeFile(join(dirs.docs, 'notes', 'pics', 'my map.png'), png(64, 48, [30, 30, 200]));
        await writeFile(join(dirs.docs, 'away.png'), png(10, 10, [0, 0, 0]));
        // Shown as an image only: neither its script nor its handler may run.
        await writeFile(
          join(dirs.docs, 'notes', 'pics', 'vector.svg'),
          '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" onload="top.ovekPwned = 1">' +
            '<script>top.ovekPwned = 2</script><rect width="20" height="20" fill="green"/></svg>',
        );
      },
    });
  });
  after(() => app?.close());

  test('shows the images beside the note and below it at their own size, and says why the others are not shown', async () => {
    const shown = () =>
      app.browser.execute(`${previewParts}
        if (!content) return null;
        return {
          images: [...content.querySelectorAll('img')].map((img) => ({
            alt: img.alt,
            complete: img.complete,
            natural: [img.naturalWidth, img.naturalHeight],
            size: [Math.round(img.getBoundingClientRect().width), Math.round(img.getBoundingClientRect().height)],
            blob: img.src.startsWith('blob:'),
          })),
          notices: [...content.querySelectorAll('.ovek-blocked-image')].map((notice) => notice.textContent),
        };`);
    await waitFor(
      async () => {
        const now = await shown();
        return now?.notices.length === 2 && now.images.length === 3 && now.images.every((image) => image.complete && image.natural[0] > 0);
      },
      { timeout: 30000, what: 'the images and notices in the preview' },
    );
    assert.deepEqual(await shown(), {
      images: [
        { alt: 'beside', complete: true, natural: [40, 30], size: [40, 30], blob: true },
        { alt: 'below', complete: true, natural: [64, 48], size: [64, 48], blob: true },
        { alt: 'vector', complete: true, natural: [20, 20], size: [20, 20], blob: true },
      ],
      notices: ['Image not loaded: away (outside the open folder)', 'Image not loaded: web (remote images are not loaded)'],
    });
    assert.equal(await app.browser.execute(() => window.ovekPwned ?? null), null);
  });
});

describe('links in the preview', () => {
  let docs;
  const opened = () => join(docs, '..', 'opened.txt');

  before(async () => {
    app = await launchApp({
      files: ['notes/a.md'],
      fileText: () => '# A\n\nGo to [the second part](b.md#second-part) or [the web](https://example.com/page?x=1).\n',
      async prepare(dirs) {
        docs = dirs.docs;
        await mkdir(join(dirs.docs, 'notes'), { recursive: true });
        await writeFile(join(dirs.docs, 'notes', 'b.md'), '# B\n\nFirst.\n\n## Second part\n\nSecond.\n');
        // The desktop's handler for web addresses, as the user's own settings name it: it writes down what it is given.
        await mkdir(join(dirs.data, 'applications'), { recursive: true });
        await writeFile(
          join(dirs.data, 'applications', 'ovek-test-recorder.desktop'),
          `[Desktop Entry]\nType=Application\nName=Recorder\nExec=/bin/sh -c 'printf %%s "$1" > ${join(dirs.root, 'opened.txt')}' sh %u\n` +
            'MimeType=x-scheme-handler/https;x-scheme-handler/http;\n',
        );
        await writeFile(join(dirs.config, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=ovek-test-recorder.desktop\n');
      },
    });
  });
  after(() => app?.close());

  const previewLink = (href) => app.browser.$('[data-testid="markdown-preview"]').shadow$(`a[href="${href}"]`);

  test('a web address goes to the desktop\'s handler and the window stays', async () => {
    const url = await app.browser.getUrl();
    const link = await previewLink('https://example.com/page?x=1');
    await link.waitForExist({ timeout: 30000 });
    assert.equal(await link.getAttribute('title'), 'https://example.com/page?x=1');
    await link.click();
    await waitFor(async () => (await readFile(opened(), 'utf8').catch(() => '')) === 'https://example.com/page?x=1', {
      timeout: 10000,
      what: 'the handler to be given the address',
    });
    assert.equal(await app.browser.getUrl(), url);
  });

  test('a link to another note opens it at the heading it names', async () => {
    const link = await previewLink('b.md#second-part');
    await link.waitForExist({ timeout: 10000 });
    await link.click();
    const where = () =>
      app.browser.execute(() => {
        const editor = document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor;
        return { text: editor?.getModel()?.getValue(), line: editor?.getPosition()?.lineNumber };
      });
    await waitFor(async () => {
      const now = await where();
      return now.text?.startsWith('# B') && now.line === 5;
    }, { timeout: 10000, what: 'b.md with the cursor on its second heading' });
  });
});

describe('formulas and diagrams in the preview', () => {
  const note = [
    '# Maths',
    '',
    'Energy $E = mc^2$ costs \\$5, not $5.',
    '',
    '$$',
    '\\int_0^1 x\\,dx = \\frac{1}{2}',
    '$$',
    '',
    'Broken: $\\frac{1}{$ stays readable.',
    '',
    '```mermaid',
    'graph TD; A-->B',
    '```',
    '',
    '```mermaid',
    'graph TD',
    '  A["<img src=x onerror=\'top.ovekPwned = 1\'>"] --> B',
    '  click A call top.eval("top.ovekPwned = 2")',
    '  click B "javascript:top.ovekPwned = 3"',
    '```',
    '',
    '```mermaid',
    'this is no diagram',
    '```',
    '',
  ].join('\n');

  before(async () => {
    app = await launchApp({ files: ['maths.md'], fileText: () => note });
  });
  after(() => app?.close());

  test('draws the formulas and the diagrams, shows the errors in place, and runs nothing they hold', async () => {
    const shown = () =>
      app.browser.execute(`${previewParts}
        if (!content) return null;
        return {
          formulas: content.querySelectorAll('.katex').length,
          displayed: content.querySelectorAll('.ovek-math-display .katex-display').length,
          formulaErrors: content.querySelectorAll('.katex-error').length,
          diagrams: content.querySelectorAll('.ovek-diagram svg').length,
          diagramErrors: [...content.querySelectorAll('.ovek-diagram-error')].map((el) => el.textContent.length > 0),
          handlers: [...content.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.name)).filter((name) => name.startsWith('on')),
          foreignObjects: content.querySelectorAll('foreignObject').length,
          codeHeads: content.querySelectorAll('.ovek-code-head').length,
          text: content.textContent.includes('costs $5, not $5.'),
        };`);
    await waitFor(async () => {
      const now = await shown();
      return now?.diagrams === 2 && now.formulas >= 2 && now.diagramErrors.length === 1;
    }, { timeout: 60000, what: 'the formulas and diagrams drawn' });
    assert.deepEqual(await shown(), {
      formulas: 2,
      displayed: 1,
      formulaErrors: 1,
      diagrams: 2,
      diagramErrors: [true],
      handlers: [],
      foreignObjects: 0,
      codeHeads: 0,
      text: true,
    });
    // The formulas' fonts are the renderer's own, loaded from the bundle.
    await waitFor(() => app.browser.execute(() => document.fonts.check('16px KaTeX_Main')), { timeout: 10000, what: 'the formula font' });
    await app.browser.execute(`${previewParts} for (const node of content.querySelectorAll('.ovek-diagram svg *')) node.dispatchEvent(new MouseEvent('click', { bubbles: true }));`);
    assert.equal(await app.browser.execute(() => window.ovekPwned ?? null), null);
  });
});

describe('exporting a note as HTML', () => {
  before(async () => {
    app = await launchApp({
      windowManager: true,
      files: ['notes/trip.md'],
      fileText: () => '# Trip\n\n![beside](beside.png)\n\nEnergy $E = mc^2$.\n\n## Last heading\n',
      async prepare(dirs) {
        await mkdir(join(dirs.docs, 'notes'), { recursive: true });
        await writeFile(join(dirs.docs, 'notes', 'beside.png'), png(12, 8, [10, 200, 10]));
      },
    });
  });
  after(() => app?.close());

  test('File › Export as HTML… writes one file that shows the image and the formula with nothing from outside', async () => {
    const target = join(app.dirs.root, 'exported.html');
    // The menu is built again once the note joins the recent files: an item of the bar before is gone.
    await waitFor(async () => JSON.stringify(await app.invoke('plugin:menu|snapshot')).includes('trip.md'), { what: 'the menu with the note among the recent files' });
    await app.invoke('plugin:menu|activate', { id: 'file-export-html' });
    await choosePath(app.env, 'Save', target);
    await waitFor(() => readFile(target, 'utf8').then(() => true, () => false), { timeout: 30000, what: 'the exported file' });
    const html = await readFile(target, 'utf8');
    assert.match(html, /<img alt="beside" src="data:image\/png;base64,[A-Za-z0-9+/=]+"/);
    assert.match(html, /class="katex"/);
    assert.match(html, /@font-face\{font-family:KaTeX_Main;[^}]*src:url\(data:font\/woff2;base64,/);
    assert.match(html, /<h2 id="user-content-last-heading">Last heading<\/h2>/);
    assert.match(html, /content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:"/);
    // Nothing in it names anything to fetch: every address is inline data.
    const addresses = [...html.matchAll(/(?:src|href)=["']?([^"' >]+)|url\(([^)]+)\)/g)].map((m) => m[1] ?? m[2]);
    assert.deepEqual(addresses.filter((address) => !address.startsWith('data:') && !address.startsWith('#')), []);
  });
});

describe('printing a note', () => {
  let pdf;
  before(async () => {
    app = await launchApp({
      windowManager: true,
      files: ['notes/trip.md'],
      fileText: () => '# Trip\n\nA day by the sea, $x^2$.\n\n## Last heading of the trip\n\nThe end.\n',
      async prepare(dirs) {
        await mkdir(join(dirs.docs, 'notes'), { recursive: true });
        pdf = join(dirs.root, 'printed.pdf');
        // The print dialog's choices as a user left them last time: the file printer, to this file.
        await writeFile(
          join(dirs.config, 'ovek', '.print-settings.ini'),
          `[Print Settings]\nprinter=Print to File\noutput-uri=file://${pdf}\noutput-file-format=pdf\n`,
        );
      },
    });
  });
  after(() => app?.close());

  test('File › Print… prints the document through the desktop\'s dialog, to the file chosen there', async () => {
    await waitFor(async () => JSON.stringify(await app.invoke('plugin:menu|snapshot')).includes('trip.md'), { what: 'the menu with the note among the recent files' });
    await app.invoke('plugin:menu|activate', { id: 'file-print' });
    const dialog = await chooserWindow(app.env, 'Print');
    await run('xdotool', ['windowactivate', '--sync', dialog], { env: app.env });
    await run('xdotool', ['key', '--clearmodifiers', 'Return'], { env: app.env });
    await waitFor(async () => (await stat(pdf).catch(() => null))?.size > 0, { timeout: 30000, what: 'the printed file' });
    const text = await waitFor(async () => {
      const { stdout } = await run('pdftotext', [pdf, '-'], { env: app.env });
      return stdout.includes('Last heading of the trip') && stdout;
    }, { timeout: 10000, what: 'the last heading in the printed text' });
    assert.match(text, /Trip/);
    assert.doesNotMatch(text, /Saved|Markdown|Ln 1/, 'only the document is printed');
  });
});
