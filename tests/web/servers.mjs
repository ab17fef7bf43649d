// servers.mjs -- the servers the browser tests start for themselves and stop again: an X server
// (Xvfb on a display number it picks itself), a PulseAudio server with one null sink on a private
// socket and a recording of that sink's monitor (parec), and the web server (tools/web-server.mjs).
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { sleep } from './page_helpers.mjs';

// The first line a child writes on the given stream, or an error when it ends before.
function firstLine(child, stream, what) {
  return new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.split('\n')[0].trim());
    });
    child.once('exit', () => reject(new Error(`${what} did not start`)));
  });
}

function stop(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

// Xvfb picks a free display number and writes it on descriptor 3 once it accepts clients.
export async function startXvfb(size) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', size, '-dpi', '96',
    '-nolisten', 'tcp', '-noreset'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await firstLine(child, child.stdio[3], 'Xvfb');
  return { display: `:${number}`, stop: () => stop(child) };
}

// A PulseAudio server of its own, reached through PULSE_SERVER only, with one null sink of stereo
// at each of the given rates (the first the default), in 16-bit (the intro's own format: at
// 44100 Hz a stream of the intro's is passed on unchanged) or in 32-bit float (`float32le`, as
// Chromium plays: nothing of its stream is converted).
export async function startPulseAudio(rates, { format = 's16le' } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'keldrovan-pulse-'));
  chmodSync(dir, 0o700);
  mkdirSync(join(dir, 'pulse'));
  mkdirSync(join(dir, 'home'));
  const socket = join(dir, 'pulse', 'native');
  const sink = (rate) => `keldrovan_${rate}`;
  writeFileSync(join(dir, 'server.pa'), rates.map((rate) =>
    `load-module module-null-sink sink_name=${sink(rate)} rate=${rate} format=${format} channels=2\n`)
    .join('') +
    `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1\n` +
    `set-default-sink ${sink(rates[0])}\n`);
  const clientEnv = { XDG_RUNTIME_DIR: dir, PULSE_SERVER: `unix:${socket}` };
  const env = { ...process.env, ...clientEnv, HOME: join(dir, 'home'),
    PULSE_RUNTIME_PATH: join(dir, 'pulse'), PULSE_STATE_PATH: join(dir, 'pulse-state'),
    XDG_CONFIG_HOME: join(dir, 'home') };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  // Logged at the debug level, which names every underrun of a stream (see underruns()).
  const log = join(dir, 'server.log');
  const child = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1',
    '--use-pid-file=no', '--log-level=debug', `--log-target=file:${log}`, '-F',
    join(dir, 'server.pa')], { env, stdio: 'ignore' });
  const pactl = (...args) => spawnSync('pactl', args, { env: { ...process.env, ...clientEnv },
    encoding: 'utf8' });
  const defaultSink = () => pactl('get-default-sink').stdout.trim();
  for (let tries = 0; defaultSink() !== sink(rates[0]); ++tries) {
    if (tries > 300 || child.exitCode !== null) throw new Error('PulseAudio did not start');
    await sleep(100);
  }
  // A stream of silence keeps each sink running: an idle null sink renders next to nothing, and
  // its monitor then misses the start of a stream that arrives (WebKitGTK's, half a second).
  // Adding zeros changes no sample.
  const silence = rates.map((rate) => spawn('pacat', ['--raw', '--format=s16le', '--channels=2',
    `--rate=${rate}`, `--device=${sink(rate)}`, '/dev/zero'],
  { env: { ...process.env, ...clientEnv }, stdio: 'ignore' }));
  return {
    clientEnv,
    // Streams made from now on play into the sink of that rate.
    use(rate) {
      pactl('set-default-sink', sink(rate));
      if (defaultSink() !== sink(rate)) throw new Error(`no sink at ${rate} Hz`);
    },
    // The monitor of the sink at that rate, in the sink's format, from now on until the returned
    // stop(); its samples() and stop() give 16-bit stereo (a float f as f x 32768, exact for what
    // the page plays: sample / 32768). It returns once a fifth of a second of sound (silence, at
    // first) has come in: parec's first data can take a second on a loaded machine, and what is
    // played before would be missed.
    async record(rate) {
      const chunks = [];
      let received = 0;
      const bytesPerSample = format === 's16le' ? 2 : 4;
      const recorder = spawn('parec', ['--raw', `--format=${format}`, '--channels=2',
        `--rate=${rate}`, '--latency-msec=20', `--device=${sink(rate)}.monitor`],
      { env: { ...process.env, ...clientEnv }, stdio: ['ignore', 'pipe', 'inherit'] });
      recorder.stdout.on('data', (chunk) => {
        chunks.push(chunk);
        received += chunk.length;
      });
      for (let tries = 0; received < (rate / 5) * 2 * bytesPerSample; ++tries) {
        if (tries > 600 || recorder.exitCode !== null) throw new Error('parec recorded nothing');
        await sleep(50);
      }
      const samples = () => {
        const bytes = Buffer.concat(chunks);
        const count = Math.floor(bytes.length / (2 * bytesPerSample)) * 2;
        if (bytesPerSample === 2) return new Int16Array(bytes.buffer, bytes.byteOffset, count);
        const floats = new Float32Array(bytes.buffer.slice(bytes.byteOffset,
          bytes.byteOffset + 4 * count));
        return Int16Array.from(floats, (f) => Math.round(f * 32768));
      };
      return { samples, stop: () => { stop(recorder); return samples(); } };
    },
    streams: () => pactl('list', 'sink-inputs').stdout,
    // How often a stream of the given name ran out of data at the server so far: the server
    // played silence for it, and the late data's first frames, now due in the past, were
    // dropped (the music goes on in time, short of what the silence stood in for).
    underruns(name) {
      const line = `Implicit underrun of '${name}'`;
      return readFileSync(log, 'utf8').split('\n').filter((l) => l.includes(line)).length;
    },
    stop() {
      silence.forEach(stop);
      stop(child);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// tools/web-server.mjs serving ROOT on a free port of the loopback address.
export async function startWebServer(root) {
  const child = spawn('node', [new URL('../../tools/web-server.mjs', import.meta.url).pathname,
    root], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await firstLine(child, child.stdout, 'the web server');
  return { address, stop: () => stop(child) };
}
