// frame_hooks.js -- loaded by the frame checks' copy of index.html after page_hooks.js. A page of
// another origin cannot look into the frame, and a driver sees the top page only: the framing
// page asks by postMessage, and this answers with what the checks read in the frame. It also
// counts the animation frames the browser gives the frame, to set the intro's steps against, and
// the clicks that reach the frame.
'use strict';
(function () {
  let clicks = 0;
  window.addEventListener('click', () => clicks++, true);
  let keys = 0;
  window.addEventListener('keydown', () => keys++, true);
  // Animation frames, and the steps their gaps left no frame for: the intro takes at most one
  // step a frame, so a gap of g seconds holds back g * 60 - 1 of its steps.
  let ticks = 0;
  let heldBack = 0;
  let last = 0;
  const tick = (now) => {
    if (last) heldBack += Math.max(0, ((now - last) * 60) / 1000 - 1);
    last = now;
    ticks++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);

  const shown = (id) => {
    const element = document.getElementById(id);
    return element && !element.hidden ? element.textContent : '';
  };

  function look() {
    const keldrovan = window.keldrovan || {};
    const hooks = window.testHooks;
    const box = document.getElementById('canvas').getBoundingClientRect();
    return {
      state: keldrovan.state,
      notice: shown('notice'),
      refused: shown('refused'),
      framesDrawn: (keldrovan.instance && keldrovan.instance.framesDrawn) || 0,
      sound: (keldrovan.instance && keldrovan.instance.musicContext &&
        keldrovan.instance.musicContext.state) || 'none',
      ticks,
      heldBack,
      clicks,
      keys,
      focused: document.hasFocus(),
      time: performance.now(),
      fullscreen: document.fullscreenElement ? document.fullscreenElement.id : '',
      fullscreenEnabled: document.fullscreenEnabled,
      fullscreenRequests: hooks.fullscreenRequests,
      fullscreenRefusals: hooks.fullscreenRefusals,
      errors: hooks.errors,
      warnings: hooks.warnings,
      canvas: [box.left, box.top, box.width, box.height],
      viewport: [window.innerWidth, window.innerHeight],
    };
  }

  window.addEventListener('message', (event) => {
    if (!event.data || event.data.ask !== 'look') return;
    event.source.postMessage({ id: event.data.id, answer: look() }, event.origin);
  });
})();
