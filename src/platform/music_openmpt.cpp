// music_openmpt.cpp -- the decoding half of the music layer: libopenmpt reads the module and
// renders it. The sound outputs call it from their audio threads; tools and tests render offline.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/data_file.h"
#include "platform/music.h"
#include "platform/music_decoder.h"
#include "platform/music_render.h"

struct MusicSong {
  openmpt_module* module;
};

struct MusicRender {
  MusicSong* song;
  int rate;
  int16_t block[2 * kMusicBlockFrames];
  size_t blockUsed;  // frames of block already handed out
};

namespace {

// --- Reading the file ---

// The whole file, or false when it cannot be opened or read. Only a regular file of at most
// kMusicFileLimit bytes is read (data_file.h): a device such as /dev/zero, a FIFO or a directory
// is refused before a byte is read, and a file that grows past the limit while it is read is
// refused when it does.
bool ReadWholeFile(const char* path, std::vector<unsigned char>* bytes) {
  uint64_t size = 0;
  std::FILE* file = OpenDataFileOrSay(path, kMusicFileLimit, &size);
  if (!file) return false;
  bytes->reserve(size_t(size));
  unsigned char chunk[65536];
  size_t got;
  bool withinLimit = true;
  while (withinLimit && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    withinLimit = bytes->size() + got <= kMusicFileLimit;
    if (withinLimit) bytes->insert(bytes->end(), chunk, chunk + got);
  }
  bool readAll = withinLimit && !std::ferror(file);
  std::fclose(file);
  return readAll;
}

// --- XM completeness ---
// libopenmpt plays an XM cut short as far as it goes (missing samples stay silent, missing
// patterns empty). A file that lacks bytes its own headers announce is damaged, so it is refused
// like any other bad module. The parts lie back to back: song header, patterns (each a header
// and its packed data), instruments (each a header, its sample headers, then their data).

uint32_t ReadLe(const std::vector<unsigned char>& data, uint64_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[at + i];
  return value;
}

bool IsXm104(const std::vector<unsigned char>& data) {
  static const char kSignature[] = "Extended Module: ";
  return data.size() >= 60 && std::memcmp(data.data(), kSignature, 17) == 0 &&
         ReadLe(data, 58, 2) == 0x0104;
}

// The end of one instrument with its samples, or past the file when a header is cut.
uint64_t InstrumentEnd(const std::vector<unsigned char>& data, uint64_t at) {
  if (at + 29 > data.size()) return UINT64_MAX;
  uint32_t headerSize = ReadLe(data, at, 4);
  uint32_t sampleCount = headerSize >= 29 ? ReadLe(data, at + 27, 2) : 0;
  if (sampleCount == 0) return at + headerSize;
  if (at + 33 > data.size()) return UINT64_MAX;
  uint32_t sampleHeaderSize = ReadLe(data, at + 29, 4);
  uint64_t sampleHeader = at + headerSize;
  uint64_t sampleData = sampleHeader + uint64_t(sampleCount) * sampleHeaderSize;
  for (uint32_t i = 0; i < sampleCount; ++i, sampleHeader += sampleHeaderSize) {
    if (sampleHeader + 4 > data.size()) return UINT64_MAX;
    sampleData += ReadLe(data, sampleHeader, 4);  // the length is in bytes, 8- or 16-bit alike
  }
  return sampleData;
}

bool XmIsComplete(const std::vector<unsigned char>& data) {
  if (data.size() < 80) return false;
  uint32_t patternCount = ReadLe(data, 70, 2);
  uint32_t instrumentCount = ReadLe(data, 72, 2);
  uint64_t at = 60 + uint64_t(ReadLe(data, 60, 4));
  for (uint32_t i = 0; i < patternCount; ++i) {
    if (at + 9 > data.size()) return false;
    at += ReadLe(data, at, 4) + uint64_t(ReadLe(data, at + 7, 2));
  }
  for (uint32_t i = 0; i < instrumentCount && at <= data.size(); ++i) at = InstrumentEnd(data, at);
  return at <= data.size();
}

// --- Module creation ---

openmpt_module* CreateModule(const std::vector<unsigned char>& data) {
  if (data.empty()) return nullptr;
  if (IsXm104(data) && !XmIsComplete(data)) return nullptr;
  // No dither: the output is then the same on every run, live and offline alike.
  const openmpt_module_initial_ctl settings[] = {{"dither", "0"}, {nullptr, nullptr}};
  openmpt_module* module = openmpt_module_create_from_memory2(
      data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, settings);
  // Repeat for as long as the intro runs, continuing at the module's own restart position.
  if (module) openmpt_module_set_repeat_count(module, -1);
  return module;
}

}  // namespace

MusicSong* MusicLoad(const char* path) {
  std::vector<unsigned char> data;
  if (!ReadWholeFile(path, &data)) return nullptr;
  openmpt_module* module = CreateModule(data);
  if (!module) return nullptr;
  return new MusicSong{module};
}

void MusicDecode(MusicSong* song, int rate, int16_t* stereo, size_t frames) {
  size_t done =
      song ? openmpt_module_read_interleaved_stereo(song->module, rate, frames, stereo) : 0;
  std::memset(stereo + 2 * done, 0, (frames - done) * kMusicBytesPerFrame);
}

void MusicRewind(MusicSong* song) {
  openmpt_module_set_position_seconds(song->module, 0.0);
}

void MusicDestroySong(MusicSong* song) {
  if (!song) return;
  openmpt_module_destroy(song->module);
  delete song;
}

// --- Offline rendering ---

MusicRender* MusicRenderOpen(const char* path, int rate) {
  MusicSong* song = MusicLoad(path);
  if (!song) return nullptr;
  return new MusicRender{song, rate, {}, kMusicBlockFrames};
}

void MusicRenderFrames(MusicRender* render, int16_t* stereo, size_t frames) {
  while (frames > 0) {
    if (render->blockUsed == kMusicBlockFrames) {
      MusicDecode(render->song, render->rate, render->block, kMusicBlockFrames);
      render->blockUsed = 0;
    }
    size_t take = std::min(frames, kMusicBlockFrames - render->blockUsed);
    std::memcpy(stereo, render->block + 2 * render->blockUsed, take * kMusicBytesPerFrame);
    render->blockUsed += take;
    stereo += 2 * take;
    frames -= take;
  }
}

void MusicRenderClose(MusicRender* render) {
  if (!render) return;
  MusicDestroySong(render->song);
  delete render;
}
