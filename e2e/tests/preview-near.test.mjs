import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { markdownDocument } from '../../bench/preview/markdown_document.mjs';
import { launchApp, saveArtifactsOnFailure, waitFor } from '../lib/harness.mjs';

let app;
afterEach(saveArtifactsOnFailure(() => app));

// A 1 MiB note with a link at its top to a heading put in its middle.
function noteWithTarget() {
  const text = markdownDocument(1024 * 1024);
  const middle = text.indexOf('\n## ', text.length / 2) + 1;
  const source = `${text.slice(0, middle)}## Target in the middle\n\nThe jump lands here.\n\n${text.slice(middle)}`.replace(
    '\n\n',
    '\n\nJump to [the middle](#target-in-the-middle).\n\n',
  );
  const lines = source.split('\n');
  let fenced = false;
  const headings = [];
  lines.forEach((line, index) => {
    if (line.startsWith('```')) fenced = !fenced;
    else if (!fenced && /^#{1,6} /.test(line)) headings.push({ text: line.replace(/^#+ /, ''), line: index + 1 });
  });
  return { source, target: headings.find((heading) => heading.text === 'Target in the middle'), last: headings.at(-1) };
}

/** Runs in the page: the preview's host and its content element. */
const previewParts = `
  const host = document.querySelector('[data-testid="markdown-preview"]');
  const content = host?.shadowRoot?.querySelector('.ovek-preview');
`;

describe('the preview of a long document', () => {
  const { source, target, last } = noteWithTarget();

  before(async () => {
    app = await launchApp({ files: ['note.md'], fileText: () => source });
    // Its beginning shows first, while the rest is parsed; the whole is recorded once shown.
    await waitFor(
      () =>
        app.browser.execute(
          () =>
            document.querySelector('[data-testid="markdown-preview"]')?.shadowRoot?.querySelector('a[href="#target-in-the-middle"]') != null &&
            performance.getEntriesByName('ovek-preview-render').length > 0,
        ),
      { timeout: 60000, what: 'the note in the preview' },
    );
  });
  after(() => app?.close());

  const elementCount = () =>
    app.browser.execute(`${previewParts} return content.getElementsByTagName('*').length;`);

  test('holds only the blocks near its view, and shows its end within two frames of scrolling there', async () => {
    assert.ok((await elementCount()) < 5000, `${await elementCount()} elements in the preview`);
    const shown = await app.browser.execute(
      `${previewParts}
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      host.scrollTop = host.scrollHeight;
      await frame();
      await frame();
      return [...content.querySelectorAll('h1, h2, h3')].map((heading) => heading.textContent);`,
    );
    assert.ok(shown.includes(last.text), `the last heading ${JSON.stringify(last.text)} among ${JSON.stringify(shown)}`);
    assert.ok((await elementCount()) < 5000, `${await elementCount()} elements in the preview at its end`);
  });

  test('a link to a heading brings the heading to the top of the preview and the editor\'s cursor to its line', async () => {
    await app.browser.execute(`${previewParts} host.scrollTop = 0;`);
    const url = await app.browser.getUrl();
    // The top of the note comes back into the page in the frame after the scroll.
    const link = await app.browser.$('[data-testid="markdown-preview"]').shadow$('a[href="#target-in-the-middle"]');
    await link.waitForExist({ timeout: 5000 });
    await link.click();
    const where = () =>
      app.browser.execute(`${previewParts}
        const heading = content.querySelector('#user-content-target-in-the-middle');
        const editor = document.querySelector('[data-testid="code-editor"]').ovekCodeEditor;
        return {
          offset: heading ? Math.round(heading.getBoundingClientRect().top - host.getBoundingClientRect().top) : null,
          line: editor.getPosition().lineNumber,
        };`);
    await waitFor(async () => {
      const now = await where();
      return now.offset !== null && Math.abs(now.offset) <= 1 && now.line === target.line;
    }, { timeout: 10000, what: `the heading at the top of the preview and the cursor on line ${target.line}` });
    // The editor scrolled to the heading too: that does not pull the preview away from it.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const settled = await where();
    assert.ok(Math.abs(settled.offset) <= 1, `the heading ${settled.offset} px from the preview's top`);
    assert.equal(settled.line, target.line);
    assert.equal(await app.browser.getUrl(), url);
  });
});
