// The start-up benchmark's reading of what it recorded: CPU samples of a process tree and grabbed
// frames of the screen.

// A sample is { t, cpuMs }: epoch ms and the tree's CPU time so far in ms.

/** The tree's CPU use between two times, in percent of one core, from the samples nearest inside. */
export function cpuPercent(samples, from, to) {
  const inside = samples.filter((s) => s.t >= from && s.t <= to);
  if (inside.length < 2) return null;
  const first = inside[0];
  const last = inside.at(-1);
  return ((last.cpuMs - first.cpuMs) * 100) / (last.t - first.t);
}

/**
 * When the tree went quiet for good: the end of the last sample interval that used at least
 * thresholdPercent of one core, inside the last stretch of windowMs ending not earlier than from
 * in which the tree used at least thresholdPercent (until is null when there was no such stretch);
 * stillBusy when that stretch reaches the last sample, so the quiet after it was never seen.
 */
export function busyUntil(samples, from, { windowMs = 1000, thresholdPercent = 2 } = {}) {
  let busy = null;
  let start = 0;
  for (let end = 0; end < samples.length; end++) {
    while (samples[end].t - samples[start].t > windowMs) start++;
    const span = samples[end].t - samples[start].t;
    if (samples[end].t < from || span < windowMs / 2) continue;
    // Over the whole window even when the samples span a little less of it: 10 ms in half a
    // second is no busier than 10 ms in a second.
    const percent = ((samples[end].cpuMs - samples[start].cpuMs) * 100) / windowMs;
    if (percent >= thresholdPercent) busy = { start, end };
  }
  if (busy === null) return { until: null, stillBusy: false };
  // A caret's or a timer's fraction of a millisecond in the window's last intervals is not work.
  const intervalPercent = (i) => ((samples[i].cpuMs - samples[i - 1].cpuMs) * 100) / (samples[i].t - samples[i - 1].t);
  let last = busy.end;
  while (last > busy.start + 1 && intervalPercent(last) < thresholdPercent) last--;
  return { until: samples[last].t, stillBusy: busy.end === samples.length - 1 };
}

// A caret blinking or a cursor drawn is not the screen still changing. A change is a grabbed
// frame with the box of the pixels that changed since the frame before.
const smallestChangePixels = 48 * 48;
export const isScreenChange = (change) => change.width * change.height > smallestChangePixels;

/** The time of the last screen change after since, or null when there was none. */
export function lastScreenChange(changes, since) {
  let last = null;
  for (const change of changes) if (change.t >= since && isScreenChange(change)) last = change.t;
  return last;
}

/**
 * The first of frames (in time order) for which shows answers true, given that once a frame shows
 * it every later one does; null when not even the last one does.
 */
export async function firstShowing(frames, shows) {
  if (frames.length === 0 || !(await shows(frames.at(-1)))) return null;
  let low = 0;
  let high = frames.length - 1;
  while (low < high) {
    const middle = Math.floor((low + high) / 2);
    if (await shows(frames[middle])) high = middle;
    else low = middle + 1;
  }
  return frames[low];
}

export const median = (values) => {
  const sorted = values.filter((v) => v !== null).sort((a, b) => a - b);
  return sorted.length === 0 ? null : sorted[Math.floor(sorted.length / 2)];
};
