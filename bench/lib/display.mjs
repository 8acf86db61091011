import { spawn } from 'node:child_process';

// Starts an X server of our own; answers its display name (":N") and the Xvfb process to kill at
// the end. Xvfb picks a free display itself; -noreset keeps it from resetting (and refusing new
// clients meanwhile) whenever its last client leaves.
export async function startXvfb({ screen = '1600x1200x24' } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  return { display, xvfb };
}

// An X server of our own when there is none, so the benchmarks that drive the real app need no
// desktop; answers the Xvfb process to kill at the end, or null when a display was already set.
export async function ownDisplay() {
  if (process.env.DISPLAY) return null;
  const { display, xvfb } = await startXvfb();
  process.env.DISPLAY = display;
  return xvfb;
}
