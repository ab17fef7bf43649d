import { engines } from './engines.mjs';
import { startPulseAudio, startWebServer, startXvfb } from './servers.mjs';
const x = await startXvfb('1600x1200x24');
const pulse = await startPulseAudio();
const web = await startWebServer('/work/wt25/build-web');
const env = { ...process.env, DISPLAY: x.display, ...pulse.clientEnv };
const e = engines.find(e => e.name === (process.argv[2] || 'firefox'));
const s = await e.launch({ env });
await s.open(web.address, 800, 600);
await new Promise(r => setTimeout(r, 1500));
console.log(await s.evaluate(() => {
  const out = [innerWidth, innerHeight, devicePixelRatio, document.documentElement.clientWidth, document.documentElement.clientHeight, JSON.stringify(document.getElementById('stage').getBoundingClientRect())];
  for (const w of ['800px', '100vw', 'calc(100vh / 3 * 4)', 'calc(100vh * 4 / 3)', 'min(800px, 100vw, calc(100vh / 3 * 4))']) {
    const d = document.createElement('div'); d.style.width = w; d.style.height = '10px'; d.style.position = 'absolute'; document.body.append(d);
    out.push(w + ' -> ' + d.getBoundingClientRect().width); d.remove(); }
  const c = document.getElementById('canvas'); out.push(getComputedStyle(c).width, getComputedStyle(c).height);
  return out.join('\n'); }));
await s.quit(); web.stop(); pulse.stop(); x.stop();
