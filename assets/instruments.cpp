// instruments.cpp -- additive-synthesis tones and filtered-noise drums. Every tone's loop holds
// a whole number of cycles of each of its oscillators, so it repeats without a seam; detuned
// oscillators differ by one cycle per loop, which gives a slow, even chorus beat.
#include "instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Tonal samples are stored at four times 8363 Hz (relative note +24), with one cycle of C
// lasting 128 frames; finetune 2 lifts that from 261.34 Hz to within a cent of C4.
constexpr double kRate = 8363.0 * 4;
constexpr int kCycleFrames = 128;
constexpr int8_t kToneRelativeNote = 24;
constexpr int8_t kToneFinetune = 2;

// A fixed linear congruential generator: the drums' noise is the same on every run.
struct Noise {
  uint32_t state = 0x1234567u;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 23) - 1.0;
  }
};

// Harmonic n's amplitude at a given frame of the sample.
using HarmonicShape = std::function<double(int n, int frame)>;

struct ToneRecipe {
  int attackFrames;              // before the loop; the timbre may change here
  int loopCycles;                // cycles of the base oscillator in one loop
  std::vector<int> oscillators;  // cycles per loop of each oscillator
  int harmonics;
  HarmonicShape shape;  // must not depend on frame once the loop has begun
};

std::vector<double> RenderTone(const ToneRecipe& recipe) {
  int loopFrames = recipe.loopCycles * kCycleFrames;
  std::vector<double> out(size_t(recipe.attackFrames + loopFrames), 0.0);
  for (size_t i = 0; i < out.size(); ++i) {
    double sum = 0;
    for (size_t j = 0; j < recipe.oscillators.size(); ++j) {
      double cycles = double(recipe.oscillators[j]) * double(i) / loopFrames;
      double phase = 2 * kPi * cycles + 1.7 * double(j);
      for (int n = 1; n <= recipe.harmonics; ++n) {
        sum += recipe.shape(n, int(i)) * std::sin(n * phase);
      }
    }
    out[i] = sum;
  }
  return out;
}

// Scales to the given peak (of full scale) and rounds to 16-bit frames.
std::vector<int16_t> ToPcm(const std::vector<double>& signal, double peak) {
  double largest = 1e-9;
  for (double v : signal) largest = std::max(largest, std::fabs(v));
  std::vector<int16_t> pcm(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) {
    pcm[i] = int16_t(std::lround(signal[i] / largest * peak * 32767.0));
  }
  return pcm;
}

double SawHarmonic(int n) {
  return 1.0 / n;
}
double PulseHarmonic(int n, double duty) {
  return std::sin(kPi * n * duty) / n;
}

XmInstrument ToneInstrument(const char* name, const ToneRecipe& recipe) {
  XmInstrument instrument;
  instrument.name = name;
  instrument.data = ToPcm(RenderTone(recipe), 0.9);
  instrument.loopStart = uint32_t(recipe.attackFrames);
  instrument.loopLength = uint32_t(recipe.loopCycles * kCycleFrames);
  instrument.relativeNote = kToneRelativeNote;
  instrument.finetune = kToneFinetune;
  return instrument;
}

// A drum of `seconds`, made sample by sample: `sampleAt` gets each sample's time in seconds and
// the drum's own noise, and keeps its filters' state between calls.
template <typename SampleAt>
XmInstrument Drum(const char* name, double seconds, SampleAt sampleAt) {
  Noise noise;
  std::vector<double> signal(size_t(seconds * kRate));
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = sampleAt(double(i) / kRate, noise);
  XmInstrument instrument;
  instrument.name = name;
  instrument.data = ToPcm(signal, 0.9);
  instrument.relativeNote = kToneRelativeNote;
  return instrument;
}

// A sine that falls from 155 Hz to 45 Hz, with a short click on top for the attack.
XmInstrument MakeKick() {
  double phase = 0;
  return Drum("kick", 0.40, [&phase](double t, Noise& noise) {
    phase += 2 * kPi * (45.0 + 110.0 * std::exp(-t / 0.03)) / kRate;
    double body = std::sin(phase) * std::exp(-t / 0.16);
    double click = noise.Next() * 0.4 * std::exp(-t / 0.002);
    return std::tanh(1.6 * (body + click));
  });
}

// A short 185 Hz tone under band-limited noise.
XmInstrument MakeSnare() {
  double low = 0;
  return Drum("snare", 0.26, [&low](double t, Noise& noise) {
    double n = noise.Next();
    low += 0.25 * (n - low);  // keep the upper noise, lose the hiss above it
    double tone = std::sin(2 * kPi * 185.0 * t) * 0.55 * std::exp(-t / 0.045);
    double rattle = (low - 0.3 * n) * std::exp(-t / 0.075);
    return tone + rattle;
  });
}

// Noise with its lows removed twice over: a bright, short tick.
XmInstrument MakeHiHat() {
  double low1 = 0, low2 = 0;
  return Drum("hihat", 0.09, [&low1, &low2](double t, Noise& noise) {
    double n = noise.Next();
    low1 += 0.3 * (n - low1);
    double high = n - low1;
    low2 += 0.3 * (high - low2);
    return (high - low2) * std::exp(-t / 0.022);
  });
}

// A saw whose upper harmonics die away in the first 0.15 s: a plucked, round bass.
XmInstrument MakeBass() {
  constexpr int attack = 40 * kCycleFrames;
  ToneRecipe recipe{attack, 16, {16}, 48, [](int n, int frame) {
                      double bright = frame < attack ? 1.0 - double(frame) / attack : 0.0;
                      double cutoff = 4.0 + 26.0 * bright * bright;
                      return SawHarmonic(n) / (1.0 + std::pow(n / cutoff, 4.0));
                    }};
  XmInstrument bass = ToneInstrument("bass", recipe);
  bass.volumeEnvelope = {{{0, 64}, {4, 54}, {16, 40}, {40, 32}}, 3};
  bass.fadeout = 0x600;
  return bass;
}

// Two pulse waves a few cents apart with a touch of automatic vibrato.
XmInstrument MakeLead() {
  ToneRecipe recipe{0, 100, {100, 101}, 16, [](int n, int) {
                      return PulseHarmonic(n, 0.3) / (1.0 + std::pow(n / 9.0, 2.0));
                    }};
  XmInstrument lead = ToneInstrument("lead", recipe);
  lead.volumeEnvelope = {{{0, 0}, {2, 64}, {10, 50}, {30, 44}}, 3};
  lead.fadeout = 0x380;
  lead.vibratoDepth = 3;
  lead.vibratoRate = 22;
  lead.vibratoSweep = 40;
  return lead;
}

// A hollow square for the sixteenth-note arpeggios; the envelope makes it a pluck.
XmInstrument MakeArp() {
  ToneRecipe recipe{0, 8, {8}, 12, [](int n, int) { return n % 2 ? 1.0 / n : 0.15 / n; }};
  XmInstrument arp = ToneInstrument("arp", recipe);
  arp.volumeEnvelope = {{{0, 64}, {5, 26}, {16, 8}, {30, 0}}, -1};
  return arp;
}

// Three detuned saws and a soft octave: the chord pad.
XmInstrument MakePad() {
  ToneRecipe recipe{0, 200, {200, 199, 201, 400}, 28, [](int n, int) {
                      return SawHarmonic(n) / (1.0 + std::pow(n / 8.0, 2.0));
                    }};
  XmInstrument pad = ToneInstrument("pad", recipe);
  pad.volumeEnvelope = {{{0, 0}, {14, 40}, {34, 48}, {70, 42}, {110, 0}}, 3};
  pad.fadeout = 0x200;
  return pad;
}

}  // namespace

std::vector<XmInstrument> MakeInstruments() {
  std::vector<XmInstrument> all = {MakeKick(), MakeSnare(), MakeHiHat(), MakeBass(),
                                   MakeLead(), MakeArp(),   MakePad()};
  const uint8_t panning[] = {128, 136, 176, 128, 112, 80, 168};
  const uint8_t volume[] = {64, 50, 30, 52, 40, 26, 30};
  for (size_t i = 0; i < all.size(); ++i) {
    all[i].panning = panning[i];
    all[i].volume = volume[i];
  }
  return all;
}
