import { setTimeout as sleep } from 'node:timers/promises';

// A driver request fails when the page stays busy for longer than a request may last: ask again,
// up to attempts times, waiting pauseMs between them.
export async function patiently(request, { attempts = 10, pauseMs = 0 } = {}) {
  for (let i = 1; ; i++) {
    try {
      return await request();
    } catch (error) {
      if (i === attempts) throw error;
      if (pauseMs > 0) await sleep(pauseMs);
    }
  }
}
