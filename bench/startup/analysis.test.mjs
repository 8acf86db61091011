import assert from 'node:assert/strict';
import { test } from 'node:test';
import { busyUntil, cpuPercent, firstShowing, lastScreenChange } from './analysis.mjs';

// Samples every 100 ms from t = 0, with the CPU ms used in each interval.
const samples = (perInterval) => {
  let cpuMs = 0;
  return [{ t: 0, cpuMs: 0 }, ...perInterval.map((used, i) => ({ t: (i + 1) * 100, cpuMs: (cpuMs += used) }))];
};

test('CPU percent of one core between two times', () => {
  assert.equal(cpuPercent(samples([100, 100, 100, 100]), 0, 400), 100);
  assert.equal(cpuPercent(samples([0, 0, 10, 0]), 0, 400), 2.5);
  assert.equal(cpuPercent(samples([5, 5]), 150, 160), null);
});

test('busy lasts until the last second over the threshold', () => {
  const cases = [
    { name: 'quiet from the start', used: Array(30).fill(0), from: 0, want: { until: null, stillBusy: false } },
    // Quiet from the end of the last interval that used the processor, not a window later.
    { name: 'busy then quiet', used: [...Array(10).fill(100), ...Array(30).fill(0)], from: 0, want: { until: 1000, stillBusy: false } },
    // A timer's fraction of a millisecond in every interval does not stretch the busy time.
    { name: 'busy then a timer', used: [...Array(10).fill(100), ...Array(30).fill(0.1)], from: 0, want: { until: 1000, stillBusy: false } },
    // A burst after a quiet stretch counts: busy is "until quiet for good".
    { name: 'late burst', used: [...Array(20).fill(0), 50, ...Array(20).fill(0)], from: 0, want: { until: 2100, stillBusy: false } },
    // 10 ms per second is 1 %: under the threshold.
    { name: 'a caret blinking', used: Array(40).fill(0).map((_, i) => (i % 10 === 0 ? 10 : 0)), from: 0, want: { until: null, stillBusy: false } },
    // Two wakeups of 6 ms in one second are 1.2 %, though they may cross two 10 ms clock ticks.
    { name: 'two small wakeups', used: [...Array(20).fill(0), 6, 0, 0, 6, ...Array(20).fill(0)], from: 0, want: { until: null, stillBusy: false } },
    { name: 'busy to the end', used: Array(20).fill(30), from: 0, want: { until: 2000, stillBusy: true } },
    { name: 'busy only before from', used: [...Array(10).fill(100), ...Array(30).fill(0)], from: 2500, want: { until: null, stillBusy: false } },
  ];
  for (const { name, used, from, want } of cases) assert.deepEqual(busyUntil(samples(used), from), want, name);
});

test('a caret blinking is no screen change', () => {
  const changes = [
    { t: 100, width: 1100, height: 760 },
    { t: 600, width: 2, height: 18 },
    { t: 1100, width: 60, height: 60 },
    { t: 1600, width: 2, height: 18 },
  ];
  assert.equal(lastScreenChange(changes, 0), 1100);
  assert.equal(lastScreenChange(changes, 1200), null);
});

test('the first frame showing the text, asking as few frames as bisection needs', async () => {
  const frames = Array.from({ length: 100 }, (_, i) => ({ t: i }));
  for (const first of [0, 1, 37, 99]) {
    const asked = [];
    const shown = await firstShowing(frames, async (frame) => {
      asked.push(frame.t);
      return frame.t >= first;
    });
    assert.equal(shown.t, first);
    assert.ok(asked.length <= 8, `${asked.length} frames read for ${first}`);
  }
  assert.equal(await firstShowing(frames, async () => false), null);
  assert.equal(await firstShowing([], async () => true), null);
});
