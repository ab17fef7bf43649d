// page_hooks.js -- loaded by the tests' copy of index.html before any script of the page. It
// keeps what a check needs to know in every engine alike, whatever the driver can see: the
// page's console errors and uncaught errors, its console warnings, the fullscreen requests, and
// the rate of every audio context the page makes (the sound itself is recorded from the sound
// server).
'use strict';
(function () {
  const hooks = window.testHooks = {
    errors: [], warnings: [], fullscreenRequests: 0, fullscreenRefusals: [], audioRates: [],
  };
  const error = console.error;
  console.error = function (...args) {
    hooks.errors.push(args.map(String).join(' '));
    return error.apply(this, args);
  };
  const warn = console.warn;
  console.warn = function (...args) {
    hooks.warnings.push(args.map(String).join(' '));
    return warn.apply(this, args);
  };
  window.addEventListener('error', (event) => hooks.errors.push(`uncaught: ${event.message}`));
  window.addEventListener('unhandledrejection',
    (event) => hooks.errors.push(`unhandled rejection: ${event.reason}`));

  const request = Element.prototype.requestFullscreen;
  if (request) {
    Element.prototype.requestFullscreen = function (...args) {
      hooks.fullscreenRequests++;
      const asked = request.apply(this, args);
      if (asked && asked.catch) asked.catch((why) => hooks.fullscreenRefusals.push(String(why)));
      return asked;
    };
  }

  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Native = window[name];
    if (!Native) continue;
    const Wrapped = function (...args) {
      const context = new Native(...args);
      hooks.audioRates.push(context.sampleRate);
      return context;
    };
    Wrapped.prototype = Native.prototype;
    window[name] = Wrapped;
  }
})();
