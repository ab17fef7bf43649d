// music_openmpt.cpp -- the decoding half of the music layer: libopenmpt reads the module and
// renders it. The sound outputs call it from their audio threads; tools and tests render offline.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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

// The whole file, or false (the file named with the reason) when it cannot be opened or read.
// Only a regular file of at most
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
  if (!withinLimit) {
    DataFileCheck grown{kDataFileTooLarge};
    char reason[64];
    SayDataFileRefused(path, DescribeDataFileCheck(grown, kMusicFileLimit, reason, sizeof reason));
  } else if (!readAll) {
    SayDataFileRefused(path, "unreadable");
  }
  return readAll;
}

// --- XM limits and completeness ---
// libopenmpt takes an XM's counts as they come, and its patterns cost memory by their count, rows
// and channels, however small the file: 65535 empty patterns of 256 rows on 32 channels take
// gigabytes. So the counts are held to the format's own limits (FastTracker 2's) first: 256
// orders, 32 channels, 256 patterns of at most 256 rows, 128 instruments of at most 16 samples.
// Within them a module's patterns take at most 256 x 256 x 32 cells, about 12 MiB in libopenmpt,
// and its samples no more than the file holds.
// libopenmpt also plays an XM cut short as far as it goes (missing samples stay silent, missing
// patterns empty). A file that lacks bytes its own headers announce is damaged, so it is refused
// like any other bad module. The parts lie back to back: song header, patterns (each a header
// and its packed data), instruments (each a header, its sample headers, then their data).

constexpr uint32_t kXmMostOrders = 256;
constexpr uint32_t kXmMostChannels = 32;
constexpr uint32_t kXmMostPatterns = 256;
constexpr uint32_t kXmMostRows = 256;
constexpr uint32_t kXmMostInstruments = 128;
constexpr uint32_t kXmMostSamples = 16;
constexpr uint64_t kXmDamaged = UINT64_MAX;  // an end that lies past any file

// Why a module is refused: a few words, or a count outside the format's limits.
struct XmFault {
  char text[80] = {};

  bool Say(const char* what, uint32_t count = 0, uint32_t most = 0) {
    if (most)
      std::snprintf(text, sizeof text, "%u %s (an XM has at most %u)", count, what, most);
    else
      std::snprintf(text, sizeof text, "%s", what);
    return false;
  }
};

uint32_t ReadLe(const std::vector<unsigned char>& data, uint64_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[at + i];
  return value;
}

bool IsXm(const std::vector<unsigned char>& data) {
  static const char kSignature[] = "Extended Module: ";
  return data.size() >= 17 && std::memcmp(data.data(), kSignature, 17) == 0;
}

bool IsXm104(const std::vector<unsigned char>& data) {
  return IsXm(data) && data.size() >= 60 && ReadLe(data, 58, 2) == 0x0104;
}

// The song header's counts, the same in every version of the format.
bool XmCountsWithinLimits(const std::vector<unsigned char>& data, XmFault* fault) {
  if (data.size() < 80) return fault->Say("header cut short");
  uint32_t orders = ReadLe(data, 64, 2), channels = ReadLe(data, 68, 2);
  uint32_t patterns = ReadLe(data, 70, 2), instruments = ReadLe(data, 72, 2);
  if (orders > kXmMostOrders) return fault->Say("orders", orders, kXmMostOrders);
  if (channels == 0 || channels > kXmMostChannels)
    return fault->Say("channels", channels, kXmMostChannels);
  if (patterns > kXmMostPatterns) return fault->Say("patterns", patterns, kXmMostPatterns);
  if (instruments > kXmMostInstruments)
    return fault->Say("instruments", instruments, kXmMostInstruments);
  return true;
}

// The end of one instrument with its samples, or kXmDamaged when a header is cut or holds more
// samples than the format allows.
uint64_t InstrumentEnd(const std::vector<unsigned char>& data, uint64_t at, XmFault* fault) {
  if (at + 29 > data.size()) return kXmDamaged;
  uint32_t headerSize = ReadLe(data, at, 4);
  uint32_t sampleCount = headerSize >= 29 ? ReadLe(data, at + 27, 2) : 0;
  if (sampleCount == 0) return at + headerSize;
  if (sampleCount > kXmMostSamples) {
    fault->Say("samples in an instrument", sampleCount, kXmMostSamples);
    return kXmDamaged;
  }
  if (at + 33 > data.size()) return kXmDamaged;
  uint32_t sampleHeaderSize = ReadLe(data, at + 29, 4);
  uint64_t sampleHeader = at + headerSize;
  uint64_t sampleData = sampleHeader + uint64_t(sampleCount) * sampleHeaderSize;
  for (uint32_t i = 0; i < sampleCount; ++i, sampleHeader += sampleHeaderSize) {
    if (sampleHeader + 4 > data.size()) return kXmDamaged;
    sampleData += ReadLe(data, sampleHeader, 4);  // the length is in bytes, 8- or 16-bit alike
  }
  return sampleData;
}

// Version 1.04 (the one FastTracker 2 writes): every pattern within the row limit, and every
// part the headers announce within the file.
bool XmIsComplete(const std::vector<unsigned char>& data, XmFault* fault) {
  uint32_t patternCount = ReadLe(data, 70, 2);
  uint32_t instrumentCount = ReadLe(data, 72, 2);
  uint64_t at = 60 + uint64_t(ReadLe(data, 60, 4));
  for (uint32_t i = 0; i < patternCount; ++i) {
    if (at + 9 > data.size()) return fault->Say("cut short");
    uint32_t rows = ReadLe(data, at + 5, 2);
    if (rows > kXmMostRows) return fault->Say("rows in a pattern", rows, kXmMostRows);
    at += ReadLe(data, at, 4) + uint64_t(ReadLe(data, at + 7, 2));
  }
  for (uint32_t i = 0; i < instrumentCount && at <= data.size(); ++i)
    at = InstrumentEnd(data, at, fault);
  if (at <= data.size()) return true;
  return fault->text[0] ? false : fault->Say("cut short");
}

bool XmAcceptable(const std::vector<unsigned char>& data, XmFault* fault) {
  if (!IsXm(data)) return true;
  if (!XmCountsWithinLimits(data, fault)) return false;
  return !IsXm104(data) || XmIsComplete(data, fault);
}

// --- Module creation ---

// The module, or null with the reason said: the XM checks' own, or libopenmpt's message.
openmpt_module* CreateModule(const char* path, const std::vector<unsigned char>& data) {
  XmFault fault;
  if (data.empty()) fault.Say("empty");
  if (fault.text[0] || !XmAcceptable(data, &fault)) {
    SayDataFileRefused(path, fault.text);
    return nullptr;
  }
  // No dither: the output is then the same on every run, live and offline alike.
  const openmpt_module_initial_ctl settings[] = {{"dither", "0"}, {nullptr, nullptr}};
  int error = 0;
  const char* message = nullptr;
  openmpt_module* module = openmpt_module_create_from_memory2(
      data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, &error, &message, settings);
  if (!module) {
    std::string reason =
        std::string("libopenmpt: ") + (message && *message ? message : "no module");
    SayDataFileRefused(path, reason.c_str());
  }
  openmpt_free_string(message);
  // Repeat for as long as the intro runs, continuing at the module's own restart position.
  if (module) openmpt_module_set_repeat_count(module, -1);
  return module;
}

}  // namespace

MusicSong* MusicLoad(const char* path) {
  std::vector<unsigned char> data;
  if (!ReadWholeFile(path, &data)) return nullptr;
  openmpt_module* module = CreateModule(path, data);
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
