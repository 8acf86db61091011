import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { decodePng, markdownDocument, pdfDocument, pngImage } from '../lib/documents.mjs';
import { launchApp, readSettings, run, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

// Near-black pixels of a screenshot inside the rectangle { left, top, right, bottom }.
function darkPixels(png, box) {
  const { pixels, channels, width } = decodePng(png);
  let dark = 0;
  for (let y = Math.ceil(box.top); y < Math.floor(box.bottom); y++) {
    for (let x = Math.ceil(box.left); x < Math.floor(box.right); x++) {
      const i = (y * width + x) * channels;
      if (pixels[i] + pixels[i + 1] + pixels[i + 2] < 150) dark++;
    }
  }
  return dark;
}

// The code editor as its own interface reports it (exposed on its host under WebDriver only).
function editorState() {
  return app.browser.execute(() => {
    const editor = document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor;
    if (!editor?.getModel()) return null;
    const { lineNumber, column } = editor.getPosition();
    return { text: editor.getValue(), line: lineNumber, column, scrollTop: editor.getScrollTop() };
  });
}

const waitForText = (expected) =>
  waitFor(async () => (await editorState())?.text === expected, { what: `the editor to show ${JSON.stringify(expected.slice(0, 40))}` });

// Puts the keyboard focus into the editor where its cursor already is, as a returning user would.
async function focusEditor() {
  await app.browser.execute(() => document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.focus());
  await waitFor(() => app.browser.execute(() => document.activeElement?.closest('.monaco-editor') !== null), { what: 'the editor to take the focus' });
}


describe('the editor page', () => {
  let ws;
  const long = markdownDocument(40000);
  const code = "const greeting = 'hello';\nconsole.log(greeting.toUpperCase());\n";
  const filler = (from) => Array.from({ length: 40 }, (_, i) => `Paragraph ${from + i} fills the preview so that it scrolls.\n`).join('\n');
  const withCode = `# Code\n\n\`\`\`js\n${code}\`\`\`\n\n${filler(1)}\nRead the [guide](https://example.com/guide) or go back to the [anchor](#top).\n\n${filler(41)}`;
  const activeTab = () => app.browser.execute(() => document.querySelector('[data-testid="tab"][aria-selected="true"]')?.getAttribute('title'));
  const pageView = () => app.browser.execute(() => document.querySelector('[data-testid="editor-page"]')?.dataset.view);
  const panes = () =>
    app.browser.execute(() => ['editor-pane', 'preview-pane'].filter((id) => document.querySelector(`[data-testid="${id}"]`) !== null));
  const saveState = () => app.browser.execute(() => document.querySelector('[data-testid="save-state"]')?.textContent.trim());

  async function openFromTree(name) {
    const row = await app.browser.$(`[data-testid="tree-row"][data-path="${join(ws, name)}"]`);
    await row.waitForClickable({ timeout: 10000 });
    await row.click();
    await waitFor(async () => (await activeTab()) === join(ws, name), { what: `${name} to become the active tab` });
  }

  async function selectTab(name) {
    await app.browser.$(`[data-testid="tab"][title="${join(ws, name)}"]`).click();
    await waitFor(async () => (await activeTab()) === join(ws, name), { what: `${name} to become the active tab` });
  }

  async function chooseView(label) {
    await app.browser.$(`[data-testid="view-modes"] button[aria-label="${label}"]`).click();
  }

  before(async () => {
    app = await launchApp({
      async prepare(dirs) {
        ws = join(dirs.docs, 'ws');
        await mkdir(ws);
        await writeFile(join(ws, 'a.md'), '# a.md\n');
        await writeFile(join(ws, 'b.md'), '# b.md\n');
        await writeFile(join(ws, 'long.md'), long);
        await writeFile(join(ws, 'huge.md'), markdownDocument(500_000));
        await writeFile(join(ws, 'code.md'), withCode);
        await writeFile(join(ws, 'data.json'), '{ "a": 1 }\n');
        await writeFile(join(ws, 'big.png'), pngImage(3000, 2000));
        await writeFile(join(ws, 'icon.png'), pngImage(16, 16));
        await writeFile(join(ws, 'doc.pdf'), pdfDocument('Hello from Ovek'));
        await writeFile(join(dirs.config, 'ovek', 'settings.json'), JSON.stringify({ 'ovek-settings': { recentFolders: [ws] } }));
      },
    });
    await app.browser.$('[data-testid="recent-folders"] button').click();
    await app.browser.$('[data-testid="file-tree"]').waitForExist({ timeout: 10000 });
  });
  after(() => app?.close());

  test('typing marks a Markdown file unsaved, and Save writes exactly the text to disk', async () => {
    await openFromTree('a.md');
    await waitForText('# a.md\n');
    assert.equal(await saveState(), 'Saved');

    await focusEditor();
    await app.browser.keys(['Control', 'End']);
    await app.browser.keys('Typed by a user.');
    await waitForText('# a.md\nTyped by a user.');
    await waitFor(async () => (await saveState()) === 'Unsaved', { what: 'the footer to say Unsaved' });

    await app.browser.$('[data-testid="save-button"]').click();
    await waitFor(async () => (await saveState()) === 'Saved', { what: 'the footer to say Saved' });
    assert.equal(await readFile(join(ws, 'a.md'), 'utf8'), '# a.md\nTyped by a user.');
  });

  test('leaving a document and coming back keeps its cursor, scroll position and undo history', async () => {
    await openFromTree('long.md');
    await waitForText(long);
    await focusEditor();
    await app.browser.keys(['Control', 'End']);
    await app.browser.keys('TAIL');
    await waitForText(`${long}TAIL`);
    const before = await editorState();
    assert.ok(before.scrollTop > 0, 'the editor scrolled to the end');

    await openFromTree('b.md');
    await waitForText('# b.md\n');
    await focusEditor();
    await app.browser.keys('B edit ');
    await waitForText('B edit # b.md\n');

    await selectTab('long.md');
    await waitForText(`${long}TAIL`);
    assert.deepEqual(await editorState(), before);

    await focusEditor();
    await app.browser.keys(['Control', 'z']);
    await waitForText(long);

    await selectTab('b.md');
    await waitForText('B edit # b.md\n');
  });

  test('a very long document is coloured as far as it is shown, and exactly where the reader goes', async () => {
    await openFromTree('huge.md');
    const tokens = (script) =>
      app.browser.execute(`const m = document.querySelector('[data-testid="code-editor"]')?.ovekCodeEditor?.getModel(); return m ? (${script})(m) : null;`);
    await waitFor(async () => (await tokens('(m) => m.getLineCount()')) > 5000, { what: 'the long document in the editor' });
    // Long enough for the whole document to be coloured, had it been done on opening.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(await tokens('(m) => m.tokenization.hasAccurateTokensForLine(m.getLineCount())'), false);

    await app.browser.execute(() => {
      const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
      const last = editor.getModel().getLineCount();
      editor.setPosition({ lineNumber: last, column: 1 });
      editor.revealLine(last);
    });
    await waitFor(() => tokens('(m) => m.tokenization.hasAccurateTokensForLine(m.getLineCount())'), { what: 'the exact colours down to the last line' });
  });

  test('the view modes place the editor and the preview; a JSON file stays in the editor without changing the setting', async () => {
    await selectTab('long.md');
    assert.equal(await pageView(), 'split');
    assert.deepEqual(await panes(), ['editor-pane', 'preview-pane']);
    const [editorBox, previewBox] = await app.browser.execute(() =>
      ['editor-pane', 'preview-pane'].map((id) => document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect().width),
    );
    assert.ok(Math.abs(editorBox - previewBox) <= 1, `split panes of equal width: ${editorBox} and ${previewBox}`);

    // The preview renders the text and follows the editor's scroll position to the end.
    const preview = () =>
      app.browser.execute(() => {
        const host = document.querySelector('[data-testid="markdown-preview"]');
        return host && { heading: host.shadowRoot?.querySelector('h2')?.textContent, range: host.scrollHeight - host.clientHeight, top: host.scrollTop };
      });
    // Only the blocks near its view are rendered: the editor is where the last test left it.
    await waitFor(async () => /^Section \d+$/.test((await preview())?.heading ?? ''), { what: 'the rendered preview' });
    await focusEditor();
    await app.browser.keys(['Control', 'Home']);
    await app.browser.keys(['Control', 'End']);
    await waitFor(async () => {
      const p = await preview();
      return p.range > 0 && Math.abs(p.top - p.range) <= 1;
    }, { what: 'the preview at its end' });

    await chooseView('Editor view');
    await waitFor(async () => JSON.stringify(await panes()) === '["editor-pane"]', { what: 'the editor alone' });
    await chooseView('Preview view');
    await waitFor(async () => JSON.stringify(await panes()) === '["preview-pane"]', { what: 'the preview alone' });
    await waitFor(async () => (await readSettings(app.dirs)).viewMode === 'preview', { what: 'viewMode preview in settings.json' });

    await openFromTree('data.json');
    await waitFor(async () => (await pageView()) === 'editor', { what: 'the JSON file in the editor' });
    await waitForText('{ "a": 1 }\n');
    assert.deepEqual(await panes(), ['editor-pane']);
    assert.equal(await app.browser.execute(() => document.querySelector('[data-testid="code-editor"]').ovekCodeEditor.getModel().getLanguageId()), 'json');
    assert.equal((await readSettings(app.dirs)).viewMode, 'preview');

    await selectTab('long.md');
    await waitFor(async () => JSON.stringify(await panes()) === '["preview-pane"]', { what: 'the preview alone again' });
    await chooseView('Split view');
    await waitForText(`${long}`);
  });

  test('switching the theme recolours the same editor', async () => {
    await selectTab('a.md');
    await waitForText('# a.md\nTyped by a user.');
    const background = () =>
      app.browser.execute(() => {
        const node = document.querySelector('[data-testid="code-editor"] .monaco-editor');
        return { marked: node.dataset.e2eMark === 'kept', colour: getComputedStyle(node.querySelector('.monaco-editor-background')).backgroundColor };
      });
    await app.browser.execute(() => {
      document.querySelector('[data-testid="code-editor"] .monaco-editor').dataset.e2eMark = 'kept';
    });
    assert.deepEqual(await background(), { marked: true, colour: 'rgb(255, 252, 247)' });

    // The check box itself is hidden inside its label, which takes the click.
    const toggle = () => app.browser.$('[data-testid="theme-toggle"]').parentElement().click();
    await toggle();
    await waitFor(async () => (await background()).colour === 'rgb(11, 20, 34)', { what: 'the dark editor background' });
    assert.equal((await background()).marked, true);

    await toggle();
    await waitFor(async () => (await background()).colour === 'rgb(255, 252, 247)', { what: 'the light editor background' });
  });

  test('an image larger than the window is scaled down to fit, a small one stays at its size', async () => {
    const imageBox = () =>
      app.browser.execute(() => {
        const area = document.querySelector('[data-testid="image-viewer"]');
        const img = area?.querySelector('img');
        if (!img?.complete || img.naturalWidth === 0) return null;
        const a = area.getBoundingClientRect();
        const i = img.getBoundingClientRect();
        return { area: [a.width, a.height], image: [i.width, i.height], natural: [img.naturalWidth, img.naturalHeight], alt: img.alt };
      });

    await openFromTree('big.png');
    const big = await waitFor(imageBox, { what: 'the image to load' });
    assert.equal(big.alt, 'big.png');
    assert.deepEqual(big.natural, [3000, 2000]);
    assert.ok(big.image[0] <= big.area[0] - 32 + 0.5 && big.image[1] <= big.area[1] - 32 + 0.5, `contained: ${JSON.stringify(big)}`);
    assert.ok(Math.abs(big.image[0] / big.image[1] - 1.5) < 0.01, `aspect ratio kept: ${JSON.stringify(big)}`);

    await openFromTree('icon.png');
    const icon = await waitFor(async () => {
      const box = await imageBox();
      return box?.natural[0] === 16 && box;
    }, { what: 'the icon to load' });
    assert.deepEqual(icon.image, [16, 16]);
  });

  test('a PDF file shows in the embedded viewer', async () => {
    await openFromTree('doc.pdf');
    const embed = await waitFor(
      () =>
        app.browser.execute(() => {
          const node = document.querySelector('[data-testid="pdf-viewer"] embed');
          if (!node) return null;
          const box = node.getBoundingClientRect();
          return { type: node.type, src: node.src, width: box.width, height: box.height, left: box.left, top: box.top, right: box.right, bottom: box.bottom };
        }),
      { what: 'the PDF embed' },
    );
    assert.equal(embed.type, 'application/pdf');
    assert.match(embed.src, /^blob:/);
    assert.ok(embed.width > 300 && embed.height > 300, `the embed fills the area: ${JSON.stringify(embed)}`);

    // The web view draws the document itself, under a toolbar of its own: the black text of the
    // page appearing below that toolbar shows that it rendered.
    const page = { ...embed, top: embed.top + 60 };
    await waitFor(async () => darkPixels(Buffer.from(await app.browser.takeScreenshot(), 'base64'), page) > 2000, {
      timeout: 20000,
      interval: 250,
      what: 'the PDF text on screen',
    });
  });

  test('the preview shows a highlighted code block, and its Copy button copies the code and says Copied', async () => {
    await openFromTree('code.md');
    // The preview may still show the previous document until it renders this one.
    const block = await waitFor(
      () =>
        app.browser.execute((expected) => {
          const block = [...(document.querySelector('[data-testid="markdown-preview"]')?.shadowRoot?.querySelectorAll('.ovek-preview .ovek-code-block') ?? [])].find(
            (node) => `${node.querySelector('pre')?.textContent}\n` === expected,
          );
          const pre = block?.querySelector('pre.shiki');
          if (!pre) return null;
          const colour = (node) => getComputedStyle(node).color;
          const tokens = [...pre.querySelectorAll('span')].filter((span) => span.children.length === 0 && span.textContent.trim() !== '');
          return {
            button: block.querySelector('button[data-ovek-copy]')?.textContent,
            colours: new Set(tokens.map(colour)).size,
            keyword: colour(tokens.find((span) => span.textContent.trim() === 'const')),
            plain: colour(pre),
          };
        }, code),
      { timeout: 20000, what: 'the highlighted code block of code.md' },
    );
    assert.equal(block.button, 'Copy');
    assert.ok(block.colours >= 3, `the tokens come in several colours: ${JSON.stringify(block)}`);
    assert.notEqual(block.keyword, block.plain, 'the keyword stands out from plain text');

    // Every change of the button's label, stamped with the page's clock.
    await app.browser.execute(() => {
      const button = document.querySelector('[data-testid="markdown-preview"]').shadowRoot.querySelector('button[data-ovek-copy]');
      window.e2eCopyLabels = [];
      new MutationObserver(() => window.e2eCopyLabels.push({ text: button.textContent, at: performance.now() })).observe(button, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    const labels = () => app.browser.execute(() => window.e2eCopyLabels);
    await app.browser.$('[data-testid="markdown-preview"]').shadow$('button[data-ovek-copy]').click();
    await waitFor(async () => (await labels()).at(-1)?.text === 'Copied', { what: 'the button to say Copied' });
    await waitFor(async () => (await run('xclip', ['-selection', 'clipboard', '-o'], { env: app.env })).stdout === code, {
      what: 'the clipboard to hold the code',
    });

    await waitFor(async () => (await labels()).at(-1)?.text === 'Copy', { timeout: 5000, what: 'the button to say Copy again' });
    const [copied, copy, ...more] = await labels();
    assert.deepEqual([copied.text, copy.text, more], ['Copied', 'Copy', []]);
    assert.ok(copy.at - copied.at >= 1100, `Copied stayed ${Math.round(copy.at - copied.at)} ms`);
  });

  test('clicking a rendered link leaves the page where it is', async () => {
    await openFromTree('code.md');
    const preview = () =>
      app.browser.execute(() => ({
        href: location.href,
        samePage: window.e2eSamePage === true,
        pages: ['workspace-page', 'editor-page'].filter((id) => document.querySelector(`[data-testid="${id}"]`) !== null),
        scrollTop: document.querySelector('[data-testid="markdown-preview"]').scrollTop,
      }));
    await waitFor(() => app.browser.execute(() => document.querySelector('[data-testid="markdown-preview"]')?.shadowRoot?.querySelector('a[href="#top"]') != null), {
      timeout: 20000,
      what: 'the links of code.md in the preview',
    });

    // Scrolled so that the links sit in the middle of the preview; a page that reloads loses the mark.
    // A followed link would navigate only after the checks below, so each click also notes, once it
    // has been dispatched, whether its default action was left to the web view.
    await app.browser.execute(() => {
      const host = document.querySelector('[data-testid="markdown-preview"]');
      const link = host.shadowRoot.querySelector('a[href="#top"]');
      host.scrollTop += link.getBoundingClientRect().top - host.getBoundingClientRect().top - host.clientHeight / 2;
      window.e2eSamePage = true;
      window.e2eLinkClicks = [];
      window.e2eNoteLinkClick = (event) => {
        const href = event.composedPath()[0].closest?.('a[href]')?.getAttribute('href');
        if (href) setTimeout(() => window.e2eLinkClicks.push({ href, followed: !event.defaultPrevented }));
      };
      window.addEventListener('click', window.e2eNoteLinkClick, true);
    });
    const before = await preview();
    assert.ok(before.scrollTop > 0, 'the preview scrolled');
    const url = await app.browser.getUrl();
    const windows = async () => (await run('xdotool', ['search', '--onlyvisible', '--name', ''], { env: app.env })).stdout;
    const windowsBefore = await windows();

    const hrefs = ['https://example.com/guide', '#top'];
    for (const [i, href] of hrefs.entries()) {
      await app.browser.$('[data-testid="markdown-preview"]').shadow$(`a[href="${href}"]`).click();
      await waitFor(async () => (await app.browser.execute(() => window.e2eLinkClicks.length)) > i, { what: `the click on ${href} to be handled` });
      assert.deepEqual(await preview(), before, `after clicking ${href}`);
      assert.equal(await app.browser.getUrl(), url);
    }
    const clicks = await app.browser.execute(() => {
      window.removeEventListener('click', window.e2eNoteLinkClick, true);
      return window.e2eLinkClicks;
    });
    assert.deepEqual(clicks, hrefs.map((href) => ({ href, followed: false })));
    assert.equal(await windows(), windowsBefore, 'no window opened');
    assert.equal(await activeTab(), join(ws, 'code.md'));
  });
});

describe('the code editor in the interface language', () => {
  before(async () => {
    app = await launchApp({ files: ['a.md'], configFiles: { 'settings.json': JSON.stringify({ 'ovek-settings': { language: 'ja' } }) } });
  });
  after(() => app?.close());

  test('its own texts come from the catalogue of that language', async () => {
    await waitForText('# a.md\n');
    await focusEditor();
    await app.browser.keys(['Control', 'f']);
    const input = await app.browser.$('[data-testid="code-editor"] .find-widget textarea');
    await input.waitForExist({ timeout: 10000 });
    assert.equal(await input.getAttribute('placeholder'), '検索');
  });
});
