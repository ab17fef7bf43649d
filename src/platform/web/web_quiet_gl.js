// web_quiet_gl.js -- put at the start of keldrovan.js (--pre-js). emscripten's GL emulation
// writes three notices to the console every time it starts, that it is in use and how little
// it promises; no link setting turns the first and the third off (GL_UNSAFE_OPTS=0 would drop
// the second only, and change how every draw is issued). The intro knowingly draws through the
// emulation, whose pictures the browser tests compare with Mesa's, so the notices tell a
// visitor nothing: exactly these lines are held back from the program's error output. Every
// other line (the emulation's warnings about a call it cannot do, the program's own messages)
// goes to the console as before, or to the page's printErr when it gives one.
(function () {
  var notices = [
    'WARNING: using emscripten GL emulation. This is a collection of limited workarounds, ' +
      'do not expect it to work.',
    'WARNING: using emscripten GL emulation unsafe opts. If weirdness happens, try ' +
      '-s GL_UNSAFE_OPTS=0',
    'WARNING: using emscripten GL immediate mode emulation. This is very limited in what it ' +
      'supports',
  ];
  var printErr = Module['printErr'] || console.warn.bind(console);
  Module['printErr'] = function (text) {
    if (notices.indexOf(text) < 0) printErr(text);
  };
})();
