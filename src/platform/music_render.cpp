// music_render.cpp -- offline module rendering with libopenmpt: the whole file is read into
// memory, decoded with the library's default mixing settings but no dither, and repeated
// forever.
#include "platform/music_render.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdio>
#include <vector>

struct MusicRender {
  openmpt_module* module;
  int sampleRate;
};

namespace {

bool ReadWholeFile(const char* path, std::vector<char>* data) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    data->insert(data->end(), buffer, buffer + got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace

MusicRender* MusicRenderOpen(const char* path, int sampleRate) {
  if (!path || sampleRate <= 0) return nullptr;
  std::vector<char> data;
  if (!ReadWholeFile(path, &data)) return nullptr;
  // The library's own log and error reports would land on the terminal; failure is the result.
  openmpt_module* module = openmpt_module_create_from_memory2(
      data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, nullptr);
  if (!module) return nullptr;
  // -1 repeats forever; at the song's end the library jumps to the restart position.
  openmpt_module_set_repeat_count(module, -1);
  // The library's default dither for 16-bit output is noise from a randomly seeded generator:
  // without it every render of the same module is the same, sample for sample.
  openmpt_module_ctl_set_integer(module, "dither", 0);
  return new MusicRender{module, sampleRate};
}

bool MusicRenderRead(MusicRender* render, int16_t* interleavedStereo, int frames) {
  if (!render || !interleavedStereo || frames < 0) return false;
  int done = 0;
  while (done < frames) {
    size_t got = openmpt_module_read_interleaved_stereo(
        render->module, render->sampleRate, size_t(frames - done), interleavedStereo + 2 * done);
    if (got == 0) break;  // only a song that cannot go on stops; the rest stays silent
    done += int(got);
  }
  std::fill(interleavedStereo + 2 * done, interleavedStereo + 2 * frames, int16_t(0));
  return true;
}

void MusicRenderClose(MusicRender* render) {
  if (!render) return;
  openmpt_module_destroy(render->module);
  delete render;
}
