// instruments.h -- the song's instruments, their samples synthesised from scratch.
#pragma once

#include <vector>

#include "xm_writer.h"

// Instrument numbers as the pattern cells use them (1-based, in the order MakeInstruments
// returns them).
enum InstrumentNumber : uint8_t {
  kKick = 1,
  kSnare,
  kHiHat,
  kBass,
  kLead,
  kArp,
  kPad,
};

std::vector<XmInstrument> MakeInstruments();
