// sound.mjs -- the browser checks' sound: libopenmpt's render of the module (keldrovan-capture
// --lossless, rendered offline from the module's start) as 16-bit stereo, and the comparison of
// a recording with it: equal stereo frames from their first sounds, or, where something on the
// way resampled, the best lag and how closely the two agree there.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { run } from './page_helpers.mjs';

// The intro's own rate.
export const kSampleRate = 44100;

const asSamples = (bytes) => new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);

// The first `seconds` of the render at 44100 Hz, or resampled to another rate by sox (its
// default, very high quality resampler). `capture` is keldrovan-capture, run in the folder
// `data`; the files are kept in `work` and made once.
export function renderedSound({ capture, data, work }, seconds, rate = kSampleRate) {
  const raw = join(work, `sound-${seconds}s.raw`);
  if (!existsSync(raw)) {
    const mkv = join(work, `sound-${seconds}s.mkv`);
    run(capture, ['--lossless', '-o', mkv, '-n', String(seconds * 60)], data);
    run('ffmpeg', ['-loglevel', 'error', '-i', mkv, '-map', '0:a', '-f', 's16le', '-acodec',
      'pcm_s16le', raw]);
  }
  if (rate === kSampleRate) return asSamples(readFileSync(raw));
  const side = (hz, path) => ['-t', 'raw', '-r', String(hz), '-e', 'signed', '-b', '16', '-c', '2',
    path];
  const resampled = join(work, `sound-${seconds}s-${rate}.raw`);
  if (!existsSync(resampled)) run('sox', [...side(kSampleRate, raw), ...side(rate, resampled)]);
  return asSamples(readFileSync(resampled));
}

// The index of the first sample that is not silence, at the start of its stereo frame; -1 in
// silence.
export const firstSound = (samples) => samples.findIndex((s) => s !== 0) & ~1;

// The recording against the render, stereo frame by frame from their first sounds, over `count`
// samples of the render. Silence the engine put in between (a late buffer played as a gap) is
// counted apart: every sample of the render must still come out, unchanged and in order, and a
// caller that allows no gap holds `silence` to 0. A stretch played twice, skipped or changed
// counts as differences.
export function compareSound(recorded, reference, count) {
  const from = firstSound(recorded);
  const refFrom = firstSound(reference);
  let equal = 0;
  let gaps = 0;
  let silence = 0;
  let firstDifference = -1;
  let inGap = false;
  for (let i = from, j = refFrom; from >= 0 && j < refFrom + count && i + 1 < recorded.length;) {
    if (recorded[i] === reference[j] && recorded[i + 1] === reference[j + 1]) {
      equal += 2;
      i += 2;
      j += 2;
      inGap = false;
    } else if (recorded[i] === 0 && recorded[i + 1] === 0) {
      if (!inGap) gaps++;
      inGap = true;
      silence++;
      i += 2;
    } else {
      if (firstDifference < 0) firstDifference = j - refFrom;
      i += 2;
      j += 2;
      inGap = false;
    }
  }
  return { equal, gaps, silence, firstDifference, from, refFrom };
}

// Signal to noise in dB of `length` samples of the reference from `from` against the recording
// `lag` samples later, read `fraction` of a stereo frame further on (linearly between frames).
function snrDb(recorded, reference, from, length, lag, fraction) {
  if (from + lag < 0 || from + lag + length + 2 > recorded.length) return -100;
  let signal = 0;
  let noise = 0;
  for (let i = from; i < from + length; ++i) {
    const at = i + lag;
    const rec = (1 - fraction) * recorded[at] + fraction * recorded[at + 2];
    signal += reference[i] * reference[i];
    noise += (rec - reference[i]) ** 2;
  }
  return noise === 0 ? 200 : 10 * Math.log10(signal / noise);
}

// Where the recording matches the resampled reference best within `range` samples of the lag
// `guess` (two resamplers delay by a few samples apiece), to a twentieth of a frame.
export function bestMatch(recorded, reference, from, length, guess, range) {
  let best = { lag: guess, fraction: 0, snr: -100 };
  for (let lag = guess - range; lag <= guess + range; lag += 2) {
    const snr = snrDb(recorded, reference, from, length, lag, 0);
    if (snr > best.snr) best = { lag, fraction: 0, snr };
  }
  const around = best.lag;
  for (const lag of [around - 2, around]) {
    for (let fraction = 0.05; fraction < 1; fraction += 0.05) {
      const snr = snrDb(recorded, reference, from, length, lag, fraction);
      if (snr > best.snr) best = { lag, fraction, snr };
    }
  }
  return best;
}
