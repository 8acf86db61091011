import { execFile, spawn } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import { createInterface } from 'node:readline';

// The screen_frames watcher on a display: collects its frames as they come.
export async function watchScreen(program, display, folder) {
  const watcher = spawn(program, [folder], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'inherit'] });
  const frames = [];
  const ready = new Promise((resolve, reject) => {
    watcher.once('exit', (code) => reject(new Error(`screen_frames ended with status ${code}`)));
    createInterface({ input: watcher.stdout }).on('line', (line) => {
      const [kind, t, ...rest] = line.split(' ');
      if (kind === 'ready') resolve();
      else if (kind === 'frame') {
        const [path, x, y, width, height] = rest;
        frames.push({ t: Number(t), path, x: Number(x), y: Number(y), width: Number(width), height: Number(height) });
      }
    });
  });
  await ready;
  return {
    frames,
    stopGrabbing: () => watcher.kill('SIGUSR1'),
    async stop() {
      if (watcher.exitCode !== null) return;
      const gone = new Promise((resolve) => watcher.once('exit', resolve));
      watcher.kill('SIGTERM');
      await gone;
    },
  };
}

// The top rows of a grey PGM frame, where a document's first lines show, as a PGM of their own:
// reading less of the screen makes the OCR quicker and keeps the rest of the interface out of it.
async function topOf(path, rows) {
  const data = await readFile(path);
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(data.subarray(0, 64).toString('latin1'));
  if (!header) throw new Error(`${path} is not a grey PGM frame`);
  const width = Number(header[1]);
  const kept = Math.min(rows, Number(header[2]));
  const pixels = data.subarray(header[0].length, header[0].length + width * kept);
  return Buffer.concat([Buffer.from(`P5\n${width} ${kept}\n255\n`), pixels]);
}

const tesseract = (input) =>
  new Promise((resolve, reject) => {
    execFile('tesseract', [input, 'stdout'], { maxBuffer: 16 * 1024 * 1024 }, (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });

/** Whether OCR reads the word in the top rows of a frame. */
export async function frameShows(frame, word, { rows = 480, scratch }) {
  await writeFile(scratch, await topOf(frame.path, rows));
  return new RegExp(`\\b${word}\\b`).test(await tesseract(scratch));
}
