// lockstep.h -- which samples of the soundtrack belong to which frame. Frame n carries the
// samples from n * rate / fps up to (n + 1) * rate / fps: computed from the frame number alone,
// in 64-bit integers, so no rounding error can pile up over a long capture.
#pragma once

#include <cstdint>

#include "platform/music_render.h"

constexpr int kSampleRate = kMusicRenderRate;

constexpr int64_t FirstSampleOfFrame(int64_t frame, int fps) {
  return frame * kSampleRate / fps;
}

constexpr int64_t SamplesOfFrame(int64_t frame, int fps) {
  return FirstSampleOfFrame(frame + 1, fps) - FirstSampleOfFrame(frame, fps);
}
