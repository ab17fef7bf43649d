// sound_compare.h -- what a sound server's monitor or a driver recorded, set against the module
// as the intro's decoder renders it. Both are 16-bit stereo, interleaved; positions and counts
// are in frames (a left and a right sample).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/music_render.h"
#include "support/process.h"

using Samples = std::vector<int16_t>;

// A raw recording, whole frames only (a recorder stopped mid-frame leaves half of one).
Samples ReadSamples(const std::filesystem::path& path);

inline size_t FrameCount(const Samples& samples) {
  return samples.size() / 2;
}

// The first frame from `from` on with a sample that is not zero; FrameCount when all are.
size_t FirstSoundFrame(const Samples& samples, size_t from = 0);

// Whether a silent frame of the recording where the reference has sound ends the match or is
// passed over (a gap, when a loaded machine fed the device late, delays the music but does not
// change it).
enum class SilentGaps { kEndTheMatch, kArePassedOver };

// How many frames of the reference from `refAt` on the recording plays from `at` on, bit for bit;
// `passedOver`, when given, counts the silent frames of the gaps passed over.
size_t MatchingFrames(const Samples& recorded, size_t at, const Samples& reference, size_t refAt,
                      SilentGaps gaps = SilentGaps::kEndTheMatch, size_t* passedOver = nullptr);

// Where the `frames` frames of the recording from `at` on lie in the reference, bit for bit; -1
// when nowhere (or when the recording is shorter).
long FindInReference(const Samples& recorded, size_t at, const Samples& reference, size_t frames);

// How often the recording from `at` on (the module's frame `refAt` there) leaves the module: each
// gap of silence, skip or repeat counts once, and the count goes on where the next `probe` frames
// of sound are found in the reference again. Ends with the recording or the reference, or where
// the recording is nowhere in the reference (counted too).
size_t Departures(const Samples& recorded, size_t at, const Samples& reference, size_t refAt,
                  size_t probe);

// The lag at which the recording best matches a resampled reference near `guess` (in frames,
// whole and a fraction by linear interpolation: two resamplers start at different phases of the
// same clock), and the signal-to-noise ratio there over `frames` frames of the reference from
// `from` on, in dB.
struct LagMatch {
  long lag = 0;
  double fraction = 0;
  double snrDb = -100;
  double Frames() const { return double(lag) + fraction; }
};
LagMatch BestLag(const Samples& recorded, const Samples& reference, size_t from, size_t frames,
                 long guess, long range = 200);

// A stretch of silence in a recording: its first frame and its length.
struct SilentGap {
  size_t at = 0;
  size_t frames = 0;
};
// The stretches of at least `shortest` silent frames in the recording from `from` up to `to`.
std::vector<SilentGap> GapsOfSilence(const Samples& recorded, size_t from, size_t to,
                                     size_t shortest);

// The module's first frames as the intro's decoder renders them at 44100 Hz, from the data the
// build generated; silence when it cannot be read.
inline Samples ModuleStart(size_t frames) {
  Samples samples(frames * 2);
  MusicRender* render = MusicRenderOpen(BuildPath("data/music.xm").c_str());
  if (render) MusicRenderFrames(render, samples.data(), frames);
  MusicRenderClose(render);
  return samples;
}
