// xm_writer.h -- an extended module (XM, version 0x0104) held as plain records and encoded to
// the byte layout trackers and players read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kXmKeyOff = 97;  // the note value that releases a held note

struct XmEnvelopePoint {
  uint16_t tick;   // time since the note started, in ticks
  uint16_t value;  // 0..64
};

struct XmEnvelope {
  std::vector<XmEnvelopePoint> points;  // at most 12; empty means no envelope
  int sustainPoint = -1;                // held here until key-off; -1 for none
};

// One instrument with one 16-bit sample. A note C-4 plays the data at 8363 Hz, moved by
// relativeNote semitones and finetune 1/128ths of a semitone.
struct XmInstrument {
  std::string name;
  std::vector<int16_t> data;
  uint32_t loopStart = 0;  // in sample frames; loopLength 0 means one-shot
  uint32_t loopLength = 0;
  uint8_t volume = 64;  // 0..64
  int8_t finetune = 0;
  uint8_t panning = 128;  // 0 left .. 255 right
  int8_t relativeNote = 0;
  XmEnvelope volumeEnvelope;
  uint16_t fadeout = 0;      // volume lost per tick after key-off, 0..0xFFF
  uint8_t vibratoDepth = 0;  // automatic sine vibrato
  uint8_t vibratoRate = 0;
  uint8_t vibratoSweep = 0;
};

struct XmCell {
  uint8_t note = 0;        // 1 = C-0 .. 96 = B-7, kXmKeyOff, or 0 for none
  uint8_t instrument = 0;  // 1-based, 0 for none
  uint8_t volume = 0;      // volume column: 0x10 + 0..64 sets the volume, 0 for none
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct XmPattern {
  int rows = 64;
  int channels = 0;
  std::vector<XmCell> cells;  // row by row, channels per row

  XmPattern(int rowCount, int channelCount)
      : rows(rowCount), channels(channelCount), cells(size_t(rowCount) * channelCount) {}
  XmCell& At(int row, int channel) { return cells[size_t(row) * channels + channel]; }
  const XmCell& At(int row, int channel) const { return cells[size_t(row) * channels + channel]; }
};

struct XmModule {
  std::string name;
  int channels = 4;
  uint16_t speed = 6;  // ticks per row
  uint16_t bpm = 125;
  std::vector<uint8_t> orders;
  uint16_t restartOrder = 0;  // where the song continues after its last order
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

// The whole file: header, packed patterns, instruments with delta-encoded sample data.
std::vector<uint8_t> EncodeXm(const XmModule& module);
