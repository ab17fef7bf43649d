// music_output_web.cpp -- plays one module in the browser through an AudioWorklet
// (web_sound_worklet.js, on the audio thread), decoded by music_openmpt.cpp on the page's thread so
// that the page plays what the capture renders; how the worklet's queue is kept fed, and why this
// way round, is in docs/web.md ("The sound"). `Module.soundUnderruns` is the worklet's count of
// render quanta it had nothing for, for the checks.
#include <emscripten.h>

#include <cstdint>

#include "platform/music.h"
#include "platform/music_decoder.h"

namespace {

// 128 blocks of 1024 frames: 2.97 s at 44,100 Hz, decoded in about 10 ms. A quarter as many ran
// dry on two busy processors while the page's thread drew its first frames, and half as many
// once.
constexpr int kTargetBlocks = 128;
// The browser's output buffer asked for, in seconds: Chromium gives at most 8,192 frames
// (0.186 s) and keeps twice that queued at a PulseAudio server. Its 'playback' buffer (1,024
// frames, twice that at the server) ran out there on two busy processors, and the server played
// silence in place of the music. The cost is a later sound, at the start and after F1, by about
// the depth of the two.
constexpr double kOutputBufferSeconds = 0.2;

int deviceRate = 0;
MusicSong* playing = nullptr;
int16_t block[2 * kMusicBlockFrames];

// clang-format off
// One AudioContext per instance, made at the first open (inside the gesture that started the
// intro, which browsers require before sound) and kept for every later one: a mode switch reopens
// the sound and must not depend on a fresh gesture. The worklet's script is added once per
// context. A long output buffer (`bufferSeconds`): a short one is what a busy machine starves
// first. Resolves to 1 when the node plays, 0 when the browser has no AudioWorklet or refuses the
// rate.
EM_ASYNC_JS(int, OpenWorkletNode, (int rate, double bufferSeconds, int targetBlocks,
                                   int blockFrames), {
  try {
    var context = Module['musicContext'];
    if (!context || context.sampleRate !== rate) {
      if (context) context.close();
      context = Module['musicContext'] =
          new AudioContext({ sampleRate: rate, latencyHint: bufferSeconds });
      // When the browser suspends the context, what it had taken from the worklet and not yet
      // sounded is dropped with its output buffer: the worklet plays that again on resuming.
      // Gecko (Firefox) is not asked: it makes its output timestamp from its output latency,
      // and its page thread can hang for good reading that while its sound changes driver (as
      // the context suspends or starts, the more often the busier the machine); there only the
      // render quantum below is played again, as its timestamp at that moment says nothing is
      // held anyway. The page asks for the sound back.
      var readsOutput = !/ Gecko[/][0-9]/.test(navigator.userAgent);
      context.addEventListener('statechange', function() {
        var sound = Module['musicNode'];
        if (context.state === 'running' || !sound || sound.context !== context) return;
        var unheard = 0;
        if (readsOutput && context.getOutputTimestamp) {
          var stamp = context.getOutputTimestamp();
          if (stamp.contextTime > 0) unheard = context.currentTime - stamp.contextTime;
        }
        if (readsOutput && !(unheard > 0))
          unheard = (context.baseLatency || 0) + (context.outputLatency || 0);
        // The timestamp is good to about one render quantum (128 frames): one more is played
        // again, since a few milliseconds heard twice are kinder than a skip.
        sound.node.port.postMessage({ generation: sound.generation,
                                      rewind: Math.round(unheard * context.sampleRate) + 128 });
      });
      if (Module['onSoundContext']) Module['onSoundContext'](context);
      Module['musicWorklet'] = context.audioWorklet.addModule(
          locateFile('keldrovan-sound.js'));
    }
    await Module['musicWorklet'];
    var node = new AudioWorkletNode(context, 'keldrovan-music',
        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
    var sound = Module['musicNode'] = { node: node, context: context, generation: 0, sent: 0,
                                        played: 0, start: 0, target: targetBlocks,
                                        blockFrames: blockFrames };
    node.port.onmessage = function(event) {
      var message = event.data;
      if (message.generation !== sound.generation) return;  // from before a restart
      sound.played += message.played;
      Module['soundUnderruns'] = message.underruns;
      Module['_MusicWebTopUp']();
    };
    node.connect(context.destination);
    // The page decides whether it may ask for the sound outside a gesture (on a touch screen it
    // waits for the next tap).
    if (context.state !== 'running') {
      if (Module['onSoundHeld']) Module['onSoundHeld']();
      else context.resume();
    }
    return 1;
  } catch (error) {
    err('audio: ' + error);
    return 0;
  }
});

// Drops whatever the worklet still holds: the next blocks start a new stretch of sound.
EM_JS(void, RestartWorkletQueue, (), {
  var sound = Module['musicNode'];
  sound.generation++;
  sound.sent = 0;
  sound.played = 0;
  sound.start = sound.context.currentTime;
  sound.node.port.postMessage({ generation: sound.generation, restart: true });
});

// How many more blocks the worklet's queue can take: what it has played is what it said, or what
// the sound clock says it must have played by now if that is more (the clock starts a little
// before the first block plays, so the queue may come out a little deeper than its target).
EM_JS(int, WorkletRoom, (), {
  var sound = Module['musicNode'];
  if (!sound) return 0;
  var elapsed = (sound.context.currentTime - sound.start) * sound.context.sampleRate;
  var played = Math.max(sound.played, Math.floor(elapsed / sound.blockFrames));
  return sound.target - (sound.sent - played);
});

// Hands one block (a copy: the buffer is transferred to the audio thread) to the worklet.
EM_JS(void, SendWorkletBlock, (const int16_t* samples, int count), {
  var sound = Module['musicNode'];
  var copy = HEAP16.slice(samples >> 1, (samples >> 1) + count);
  sound.sent++;
  sound.node.port.postMessage({ generation: sound.generation, block: copy }, [copy.buffer]);
});

EM_JS(void, CloseWorkletNode, (), {
  var sound = Module['musicNode'];
  if (!sound) return;
  sound.node.port.onmessage = null;
  sound.node.port.postMessage({ generation: sound.generation + 1, restart: true });
  sound.node.disconnect();
  Module['musicNode'] = null;
});
// clang-format on

}  // namespace

// Decodes and hands over blocks until the worklet's queue is full again; called by the worklet's
// messages, when a song starts, and by the web port before each wait for the browser.
extern "C" EMSCRIPTEN_KEEPALIVE void MusicWebTopUp() {
  if (!playing) return;
  for (int room = WorkletRoom(); room > 0; --room) {
    MusicDecode(playing, deviceRate, block, kMusicBlockFrames);
    SendWorkletBlock(block, int(2 * kMusicBlockFrames));
  }
}

bool MusicOpen(int mixRate, int, unsigned) {
  MusicClose();
  if (!OpenWorkletNode(mixRate, kOutputBufferSeconds, kTargetBlocks, int(kMusicBlockFrames)))
    return false;
  deviceRate = mixRate;
  return true;
}

bool MusicPlay(MusicSong* song) {
  if (!song || deviceRate == 0) return false;
  MusicRewind(song);
  playing = song;
  RestartWorkletQueue();
  MusicWebTopUp();
  return true;
}

void MusicFree(MusicSong* song) {
  if (!song) return;
  if (playing == song) {
    playing = nullptr;
    if (deviceRate != 0) RestartWorkletQueue();
  }
  MusicDestroySong(song);
}

void MusicClose() {
  if (deviceRate != 0) CloseWorkletNode();
  deviceRate = 0;
  playing = nullptr;
}
