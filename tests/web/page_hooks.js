// page_hooks.js -- loaded by the tests' copy of index.html before any script of the page. It
// keeps what a check needs to know in every engine alike, whatever the driver can see: the
// page's console errors and uncaught errors, its console warnings, the fullscreen requests, the
// rate of every audio context the page makes (the sound itself is recorded from the sound
// server) and the event being handled when one was made or asked to resume (the gesture a
// browser wants for sound), the screen wake locks the page was given, and what its controls
// said each time they were shown.
'use strict';
(function () {
  const hooks = window.testHooks = {
    errors: [], warnings: [], fullscreenRequests: 0, fullscreenRefusals: [], audioRates: [],
    audioEvents: [], wakeLocks: [], wakeLockRefusals: [], pointers: 0,
  };
  // Pointers put down on the page: whether a tap reached it at all.
  window.addEventListener('pointerdown', () => hooks.pointers++, true);
  // The type of the event being handled ('' outside one).
  const handling = () => (window.event && window.event.type) || '';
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
      hooks.audioEvents.push(`made in ${handling() || 'no event'}`);
      return context;
    };
    Wrapped.prototype = Native.prototype;
    window[name] = Wrapped;
    const resume = Native.prototype.resume;
    Native.prototype.resume = function (...args) {
      hooks.audioEvents.push(`resumed in ${handling() || 'no event'}`);
      return resume.apply(this, args);
    };
  }

  // What the page's controls said each time they were shown: on a busy machine a check may
  // look only after they have faded again.
  hooks.controlsShown = [];
  new MutationObserver((changes) => {
    for (const { target } of changes) {
      if (target.id === 'controls' && !target.hidden)
        hooks.controlsShown.push(target.textContent.trim());
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['hidden'] });

  if (navigator.wakeLock) {
    const request = navigator.wakeLock.request.bind(navigator.wakeLock);
    navigator.wakeLock.request = (...args) => request(...args).then((lock) => {
      hooks.wakeLocks.push(lock);
      return lock;
    }, (why) => {
      hooks.wakeLockRefusals.push(String(why));
      throw why;
    });
  }
})();
