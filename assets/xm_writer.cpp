// xm_writer.cpp -- the XM byte layout: a 60-byte preamble and a 276-byte song header, then each
// pattern (9-byte header, packed cells), then each instrument (263-byte header, 40-byte sample
// header, sample data stored as differences between neighbouring values).
#include "xm_writer.h"

namespace {

constexpr uint32_t kSongHeaderSize = 276;
constexpr uint32_t kPatternHeaderSize = 9;
constexpr uint32_t kInstrumentHeaderSize = 263;
constexpr uint32_t kSampleHeaderSize = 40;
constexpr int kEnvelopeMaxPoints = 12;

void Put8(std::vector<uint8_t>& out, int value) {
  out.push_back(uint8_t(value & 0xFF));
}

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  Put8(out, int(value));
  Put8(out, int(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Fixed-width text field, padded with zero bytes (never terminated beyond the field).
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) Put8(out, i < text.size() ? text[i] : 0);
}

void PutSongHeader(std::vector<uint8_t>& out, const XmModule& module) {
  PutText(out, "Extended Module: ", 17);
  PutText(out, module.name, 20);
  Put8(out, 0x1A);
  PutText(out, "keldrovan make_assets", 20);
  Put16(out, 0x0104);
  Put32(out, kSongHeaderSize);
  Put16(out, uint32_t(module.orders.size()));
  Put16(out, module.restartOrder);
  Put16(out, uint32_t(module.channels));
  Put16(out, uint32_t(module.patterns.size()));
  Put16(out, uint32_t(module.instruments.size()));
  Put16(out, 1);  // linear frequency table
  Put16(out, module.speed);
  Put16(out, module.bpm);
  for (size_t i = 0; i < 256; ++i) Put8(out, i < module.orders.size() ? module.orders[i] : 0);
}

// A cell with every field present is stored as its five bytes; any other cell as a flag byte
// (0x80 plus one bit per present field) followed by the present fields. An empty cell is 0x80.
void PutPackedCell(std::vector<uint8_t>& out, const XmCell& cell) {
  uint8_t flags = 0x80;
  if (cell.note) flags |= 0x01;
  if (cell.instrument) flags |= 0x02;
  if (cell.volume) flags |= 0x04;
  if (cell.effect) flags |= 0x08;
  if (cell.param) flags |= 0x10;
  if (flags == 0x9F) {
    for (uint8_t b : {cell.note, cell.instrument, cell.volume, cell.effect, cell.param})
      Put8(out, b);
    return;
  }
  Put8(out, flags);
  if (cell.note) Put8(out, cell.note);
  if (cell.instrument) Put8(out, cell.instrument);
  if (cell.volume) Put8(out, cell.volume);
  if (cell.effect) Put8(out, cell.effect);
  if (cell.param) Put8(out, cell.param);
}

void PutPattern(std::vector<uint8_t>& out, const XmPattern& pattern) {
  std::vector<uint8_t> packed;
  for (const XmCell& cell : pattern.cells) PutPackedCell(packed, cell);
  Put32(out, kPatternHeaderSize);
  Put8(out, 0);  // packing type
  Put16(out, uint32_t(pattern.rows));
  Put16(out, uint32_t(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
}

void PutEnvelopeTable(std::vector<uint8_t>& out, const XmEnvelope& envelope) {
  for (int i = 0; i < kEnvelopeMaxPoints; ++i) {
    bool used = i < int(envelope.points.size());
    Put16(out, used ? envelope.points[i].tick : 0);
    Put16(out, used ? envelope.points[i].value : 0);
  }
}

void PutInstrumentHeader(std::vector<uint8_t>& out, const XmInstrument& instrument) {
  const XmEnvelope& volume = instrument.volumeEnvelope;
  Put32(out, kInstrumentHeaderSize);
  PutText(out, instrument.name, 22);
  Put8(out, 0);   // instrument type
  Put16(out, 1);  // one sample
  Put32(out, kSampleHeaderSize);
  for (int note = 0; note < 96; ++note) Put8(out, 0);  // every note plays sample 0
  PutEnvelopeTable(out, volume);
  PutEnvelopeTable(out, XmEnvelope{});  // no panning envelope
  Put8(out, int(volume.points.size()));
  Put8(out, 0);
  Put8(out, volume.sustainPoint < 0 ? 0 : volume.sustainPoint);
  Put8(out, 0);  // volume loop start
  Put8(out, 0);  // volume loop end
  Put8(out, 0);  // panning sustain, loop start, loop end
  Put8(out, 0);
  Put8(out, 0);
  int volumeType = volume.points.empty() ? 0 : 1;
  if (!volume.points.empty() && volume.sustainPoint >= 0) volumeType |= 2;
  Put8(out, volumeType);
  Put8(out, 0);  // panning envelope off
  Put8(out, 0);  // vibrato waveform: sine
  Put8(out, instrument.vibratoSweep);
  Put8(out, instrument.vibratoDepth);
  Put8(out, instrument.vibratoRate);
  Put16(out, instrument.fadeout);
  for (int i = 0; i < 22; ++i) Put8(out, 0);  // reserved
}

void PutSampleHeader(std::vector<uint8_t>& out, const XmInstrument& instrument) {
  // Lengths and loop points count bytes: two per 16-bit frame.
  Put32(out, uint32_t(instrument.data.size() * 2));
  Put32(out, instrument.loopStart * 2);
  Put32(out, instrument.loopLength * 2);
  Put8(out, instrument.volume);
  Put8(out, instrument.finetune);
  Put8(out, 0x10 | (instrument.loopLength ? 1 : 0));  // 16-bit, forward loop if any
  Put8(out, instrument.panning);
  Put8(out, instrument.relativeNote);
  Put8(out, 0);  // plain delta encoding
  PutText(out, instrument.name, 22);
}

void PutSampleData(std::vector<uint8_t>& out, const std::vector<int16_t>& data) {
  int16_t previous = 0;
  for (int16_t value : data) {
    Put16(out, uint16_t(value - previous));
    previous = value;
  }
}

}  // namespace

std::vector<uint8_t> EncodeXm(const XmModule& module) {
  std::vector<uint8_t> out;
  PutSongHeader(out, module);
  for (const XmPattern& pattern : module.patterns) PutPattern(out, pattern);
  for (const XmInstrument& instrument : module.instruments) {
    PutInstrumentHeader(out, instrument);
    PutSampleHeader(out, instrument);
    PutSampleData(out, instrument.data);
  }
  return out;
}
