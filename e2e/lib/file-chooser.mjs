import { setTimeout as sleep } from 'node:timers/promises';
import { run, waitFor } from './harness.mjs';

// The id of the visible GTK file chooser titled `title`, once it is shown.
export function chooserWindow(env, title) {
  return waitFor(async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env });
    return stdout.split('\n').filter(Boolean)[0];
  }, { what: `the "${title}" dialog` });
}

async function isShown(env, window, title) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env });
  return stdout.split('\n').includes(window);
}

// Types a path into GTK's file chooser the way a user would: Ctrl+L, the path, Return.
// Keys go to the focused window: GTK ignores keys sent to a window directly.
export async function typePath(env, window, path) {
  await run('xdotool', ['windowactivate', '--sync', window], { env });
  // Without a folder to start in the chooser shows its Recent list, where it ignores a typed
  // location; Alt+Home goes to the home folder first, as a keyboard user would.
  await run('xdotool', ['key', '--clearmodifiers', 'alt+Home'], { env });
  await sleep(300);
  await run('xdotool', ['key', '--clearmodifiers', 'ctrl+l'], { env });
  await sleep(300);
  // The save dialog preselects only the suggested name's stem; replace all of it.
  await run('xdotool', ['key', '--clearmodifiers', 'ctrl+a'], { env });
  await run('xdotool', ['type', '--delay', '20', path], { env });
  await sleep(500);
  await run('xdotool', ['key', 'Return'], { env });
}

// Types the path and presses Return until the chooser has gone: the first Return may only
// close the completion list. It stops once the chooser has gone, so that no Return reaches the page.
export async function choosePath(env, title, path) {
  const window = await chooserWindow(env, title);
  await typePath(env, window, path);
  await waitFor(async () => {
    // Time for the chooser to close after the last Return, before another is sent.
    await sleep(1000);
    if (!(await isShown(env, window, title))) return true;
    await run('xdotool', ['windowactivate', '--sync', window], { env });
    await run('xdotool', ['key', 'Return'], { env });
    return false;
  }, { timeout: 15000, interval: 0, what: `the "${title}" dialog to close` });
}
