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

// The environment of a fresh desktop user: its own folders (`dirs`: home, config, data, cache),
// runtime folder and session bus, on `display`, with nothing inherited but PATH.
export function userEnvironment(dirs, { display, runtime, address }) {
  return {
    PATH: process.env.PATH,
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: runtime,
    DBUS_SESSION_BUS_ADDRESS: address,
  };
}
