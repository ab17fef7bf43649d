// lockstep.h -- which samples of the soundtrack belong to which frame. Frame n carries the
// samples from n * rate / fps up to (n + 1) * rate / fps: computed from the frame number alone,
// in 64-bit integers, so no rounding error can pile up over a long capture.
#pragma once

#include <cstdint>

constexpr int64_t FirstSampleOfFrame(int64_t frame, int fps, int rate) {
  return frame * rate / fps;
}

constexpr int64_t SamplesOfFrame(int64_t frame, int fps, int rate) {
  return FirstSampleOfFrame(frame + 1, fps, rate) - FirstSampleOfFrame(frame, fps, rate);
}

// Both rates give every frame the same whole number of samples at the usual frame rates.
static_assert(SamplesOfFrame(0, 50, 44100) == 882 && SamplesOfFrame(0, 60, 44100) == 735);
static_assert(SamplesOfFrame(0, 50, 48000) == 960 && SamplesOfFrame(0, 60, 48000) == 800);
