import { engines } from './engines.mjs';
import { startPulseAudio, startWebServer, startXvfb } from './servers.mjs';
const x = await startXvfb('1600x1200x24');
const pulse = await startPulseAudio([44100]);
const web = await startWebServer('/work/wt25/build-web');
const env = { ...process.env, DISPLAY: x.display, ...pulse.clientEnv };
const s = await engines.find(e => e.name === process.argv[2]).launch({ env });
const sleep = (ms) => new Promise(r => setTimeout(r, ms));
await s.open(web.address + (process.argv[3] || ''), 800, 600);
await sleep(1500);
await s.click(10, 10);
await sleep(1000);
const out = [];
for (let i = 0; i < 5; ++i) {
  const a = await s.evaluate(() => [performance.now(), window.keldrovan.instance.framesDrawn]);
  await sleep(4000);
  const b = await s.evaluate(() => [performance.now(), window.keldrovan.instance.framesDrawn]);
  out.push(((b[1] - a[1]) * 1000 / (b[0] - a[0])).toFixed(1));
}
console.log(process.argv[2], process.argv[3] || 'paced', out.join(' '), 'fps');
await s.quit(); web.stop(); pulse.stop(); x.stop();
