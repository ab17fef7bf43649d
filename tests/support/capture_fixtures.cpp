// capture_fixtures.cpp -- small pictures and a tiny module for the capture tests, written with
// the generator's own TGA and XM writers.
#include "support/capture_fixtures.h"

#include "support/read_file.h"
#include "tga_writer.h"
#include "xm_writer.h"

namespace {

// One instrument with one sample: a looped square wave of 32 samples.
XmInstrument SquareWave() {
  XmInstrument square;
  square.name = "square";
  constexpr int kLength = 32;
  // The first 16 samples are 20480 and the other 16 are -20480. The loop spans the whole sample,
  // so a note keeps sounding through the empty rows after it.
  for (int i = 0; i < kLength; ++i) square.data.push_back(i < kLength / 2 ? 80 * 256 : -80 * 256);
  square.loopStart = 0;
  square.loopLength = kLength;
  square.volume = 48;
  return square;
}

uint32_t FontPixel(int x, int y) {
  // Each 16x16 cell its own pattern, with alpha so the faint copies blend visibly.
  int cell = x / 16;
  // Taken modulo 7, the on/off pattern comes back every seventh cell: cells 0 and 7 match. Their
  // off pixels still differ, because red there is cell * 4, which reaches 204 in cell 51 and so
  // stays within its byte.
  bool on = ((x % 16) * (cell + 3) + y * 5) % 7 < 3;
  return on ? 0xFFFFFFFFu : (0x40000000u | uint32_t(cell * 4) << 16);
}

// Red wraps from x = 128 on; the bit carried out lands in alpha, which is already all ones. Green
// reaches only 236 at the logo's last row, 59.
uint32_t LogoPixel(int x, int y) {
  return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 4) << 8 | 0x40;
}

// Both ramps are masked to a byte so that they cannot spill into a neighbouring channel: alpha
// starts again at x + y = 128, and blue goes from 255 at x = 85 to 2 at x = 86.
uint32_t CreditsPixel(int x, int y) {
  return uint32_t((x + y) * 2 & 0xFF) << 24 | 0x00FFC000u | uint32_t(x * 3 & 0xFF);
}

}  // namespace

std::vector<uint8_t> MakeXm(const TestModule& module) {
  XmModule xm;
  xm.name = "capture test";
  xm.channels = 1;
  xm.speed = module.speed;
  xm.bpm = module.bpm;
  xm.orders = module.orders;
  xm.restartOrder = module.restart;
  for (const TestPattern& pattern : module.patterns) {
    XmPattern rows(int(pattern.notes.size()), 1);
    for (size_t row = 0; row < pattern.notes.size(); ++row) {
      rows.At(int(row), 0).note = pattern.notes[row];
      // XM counts instruments from 1, so a row with a note names the square wave and an empty row
      // names none.
      rows.At(int(row), 0).instrument = pattern.notes[row] ? 1 : 0;
    }
    xm.patterns.push_back(rows);
  }
  xm.instruments.push_back(SquareWave());
  return EncodeXm(xm);
}

TestModule MelodyModule() {
  TestPattern melody;
  constexpr uint8_t kTune[] = {49, 53, 56, 61, 56, 53, 51, 54, 58, 63, 58, 54, 44, 49, 52, 56};
  // Each note brings an empty row with it, which makes 32 rows of the 16 notes.
  for (uint8_t note : kTune) melody.notes.insert(melody.notes.end(), {note, 0});
  return TestModule{{melody}, {0}, 0, 6, 125};
}

bool WriteTga(const std::string& path, int width, int height, int bits,
              uint32_t (*rgbaAt)(int x, int y)) {
  Picture picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t argb = rgbaAt(x, y);  // 0xAARRGGBB
      uint8_t* p = picture.At(x, y);
      // The packed colour is split into the picture's R, G, B, A byte order; 0x40100000 becomes
      // 16, 0, 0, 64.
      p[0] = uint8_t(argb >> 16), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb);
      p[3] = uint8_t(argb >> 24);
    }
  }
  return WriteBytes(path, EncodeTga(picture, bits));
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteBytes(path, bytes);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  return ReadFileBytes(path);
}

// Stops at the first file that cannot be written, leaving those before it in the folder. The
// font's 832 pixels are 52 cells of 16.
bool WriteIntroData(const std::string& folder) {
  return WriteTga(folder + "/font.tga", 832, 16, 32, FontPixel) &&
         WriteTga(folder + "/logo.tga", 201, 60, 24, LogoPixel) &&
         WriteTga(folder + "/credz.tga", 120, 80, 32, CreditsPixel) &&
         WriteFile(folder + "/music.xm", MakeXm(MelodyModule()));
}
