// sound_compare.cpp -- sample for sample, or by the signal-to-noise ratio where one side was
// resampled.
#include "support/sound_compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/read_file.h"

// Compares a recording with its reference, both held as 16-bit samples in pairs, with positions
// counted in frames of two samples. For exact copies, MatchingFrames measures how long the two
// agree, and Departures uses it with FirstSoundFrame and FindInReference to pick up again after
// each break. For resampled sound, BestLag tries shifts and rates each with SnrDb.
Samples ReadSamples(const std::filesystem::path& path) {
  std::string bytes = ReadFileText(path);
  // An incomplete last frame is dropped: 10 bytes give 4 samples.
  Samples samples(bytes.size() / 4 * 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
  return samples;
}

namespace {

bool Silent(const Samples& samples, size_t frame) {
  return samples[frame * 2] == 0 && samples[frame * 2 + 1] == 0;
}

bool SameFrame(const Samples& a, size_t atA, const Samples& b, size_t atB) {
  return a[atA * 2] == b[atB * 2] && a[atA * 2 + 1] == b[atB * 2 + 1];
}

double SnrDb(const Samples& recorded, const Samples& reference, size_t from, size_t frames,
             long lag, double fraction) {
  long first = long(from) + lag;
  // The extra frame is the one that interpolation reads ahead. A lag reaching outside the
  // recording scores -100.
  if (first < 0 || size_t(first) + frames + 1 > FrameCount(recorded)) return -100;
  double signal = 0, noise = 0;
  for (size_t i = from * 2; i < (from + frames) * 2; ++i) {
    // i counts samples, so the lag is doubled and the channel stays the same.
    size_t at = size_t(long(i) + 2 * lag);
    double ref = reference[i], rec = (1 - fraction) * recorded[at] + fraction * recorded[at + 2];
    signal += ref * ref;
    noise += (rec - ref) * (rec - ref);
  }
  // 200 stands for an exact match and avoids a division by zero.
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

}  // namespace

size_t FirstSoundFrame(const Samples& samples, size_t from) {
  for (size_t frame = from; frame < FrameCount(samples); ++frame)
    if (!Silent(samples, frame)) return frame;
  return FrameCount(samples);
}

size_t MatchingFrames(const Samples& recorded, size_t at, const Samples& reference, size_t refAt,
                      SilentGaps gaps, size_t* passedOver) {
  size_t same = 0, gap = 0;
  for (; at < FrameCount(recorded) && refAt + same < FrameCount(reference); ++at) {
    // Equality is tested first, so silence that the reference shares counts as matching. Where
    // gaps are passed over, recorded frames 5, 0, 0, 6 against 5, 6 give 2 matching and 2 passed
    // over.
    if (SameFrame(recorded, at, reference, refAt + same))
      ++same;
    else if (gaps == SilentGaps::kEndTheMatch || !Silent(recorded, at))
      break;
    else
      ++gap;
  }
  if (passedOver) *passedOver = gap;
  return same;
}

long FindInReference(const Samples& recorded, size_t at, const Samples& reference, size_t frames) {
  if (at + frames > FrameCount(recorded)) return -1;
  // The earliest match wins when a passage repeats.
  for (size_t i = 0; i + frames <= FrameCount(reference); ++i)
    if (reference[i * 2] == recorded[at * 2] &&
        std::memcmp(&reference[i * 2], &recorded[at * 2], frames * 2 * sizeof(int16_t)) == 0)
      return long(i);
  return -1;
}

size_t Departures(const Samples& recorded, size_t at, const Samples& reference, size_t refAt,
                  size_t probe) {
  size_t count = 0;
  for (;;) {
    size_t same = MatchingFrames(recorded, at, reference, refAt);
    at += same;
    refAt += same;
    if (at >= FrameCount(recorded) || refAt >= FrameCount(reference)) return count;
    ++count;
    at = FirstSoundFrame(recorded, at);
    long found = FindInReference(recorded, at, reference, probe);
    // The break is already counted when the probe is not found or too little recording is left for
    // it.
    if (found < 0) return count;
    refAt = size_t(found);
  }
}

LagMatch BestLag(const Samples& recorded, const Samples& reference, size_t from, size_t frames,
                 long guess, long range) {
  LagMatch best;
  for (long lag = guess - range; lag <= guess + range; ++lag) {
    double snr = SnrDb(recorded, reference, from, frames, lag, 0);
    if (snr > best.snrDb) best = LagMatch{lag, 0, snr};
  }
  long around = best.lag;
  // The true shift may lie on either side of the best whole lag. For 3.6 the whole search may
  // settle on 4, and lag 3 with fraction 0.6 is then found here.
  for (long lag : {around - 1, around})
    for (double fraction = 0.05; fraction < 1; fraction += 0.05) {
      double snr = SnrDb(recorded, reference, from, frames, lag, fraction);
      if (snr > best.snrDb) best = LagMatch{lag, fraction, snr};
    }
  return best;
}

std::vector<SilentGap> GapsOfSilence(const Samples& recorded, size_t from, size_t to,
                                     size_t shortest) {
  std::vector<SilentGap> gaps;
  to = std::min(to, FrameCount(recorded));
  for (size_t frame = from; frame < to;) {
    size_t end = frame;
    while (end < to && Silent(recorded, end)) ++end;
    if (end - frame >= shortest) gaps.push_back(SilentGap{frame, end - frame});
    // The frame at end is either sounding or past the range, so it can be skipped.
    frame = end + 1;
  }
  return gaps;
}
