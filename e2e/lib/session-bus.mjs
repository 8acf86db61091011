import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const busConfig = fileURLToPath(new URL('./session-bus.conf', import.meta.url));

// A private session bus with no services, its socket in `runtimeDir`; `launch` starts the daemon
// (spawn's signature), so a caller can keep it among the processes it ends.
export async function startSessionBus(runtimeDir, launch = spawn) {
  const bus = launch('dbus-daemon', [`--config-file=${busConfig}`, '--nofork', '--print-address=1', `--address=unix:path=${join(runtimeDir, 'bus')}`], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    bus.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    bus.once('exit', (code) => reject(new Error(`dbus-daemon exited with status ${code}`)));
  });
  return { bus, address };
}
