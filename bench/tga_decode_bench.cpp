// tga_decode_bench.cpp -- TgaImage::LoadFromFile against stb_image's TGA reader and a plain
// memcpy of the same bytes, on 4096x4096 files of 24 and 32 bits that sit in the page cache.
// Both readers must give the same top-row-first RGB(A) bytes before either is timed.
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_table.h"
#include "image/tga_image.h"
#include "tga_writer.h"

namespace {

constexpr uint32_t kSide = 4096;
constexpr int kRepetitions = 11;  // the median of these is reported
constexpr double kMinSeconds = 0.1;

struct TgaCase {
  int depth;
  std::string path;
  size_t decodedBytes;
  std::vector<uint8_t> source;  // the memcpy's input, as many bytes as a decoded picture
  std::vector<uint8_t> target;  // its output, touched once so no page faults are timed
};

// Pixels of a fixed pseudo-random pattern, so that nothing compresses or repeats in cache lines.
void WritePattern(std::FILE* file, size_t bytes) {
  std::vector<uint8_t> block(1 << 20);
  uint32_t state = 12345;
  for (size_t done = 0; done < bytes; done += block.size()) {
    for (uint8_t& byte : block) byte = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    std::fwrite(block.data(), 1, std::min(block.size(), bytes - done), file);
  }
}

// An uncompressed true-colour file, rows bottom first as the format's default origin says, its
// header written by the generator's own encoder; the pixels are streamed, as they are large.
bool WriteTga(const std::string& path, int depth) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  TgaHeader header;
  header.width = header.height = uint16_t(kSide);
  header.bitsPerPixel = uint8_t(depth);
  header.descriptor = depth == 32 ? 8 : 0;
  std::vector<uint8_t> bytes = EncodeTgaHeader(header);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  WritePattern(file, size_t(kSide) * kSide * size_t(depth / 8));
  return std::fclose(file) == 0;
}

// Reads the file once, so the timed loads find it in the page cache.
void ReadThrough(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return;
  std::vector<char> block(1 << 20);
  while (std::fread(block.data(), 1, block.size(), file) == block.size()) {
  }
  std::fclose(file);
}

bool SameBytes(const TgaCase& tga) {
  TgaImage ours;
  int width = 0, height = 0, channels = 0;
  uint8_t* theirs = stbi_load(tga.path.c_str(), &width, &height, &channels, 0);
  bool same = ours.LoadFromFile(tga.path.c_str()) && theirs && ours.Width() == uint32_t(width) &&
              ours.Height() == uint32_t(height) && int(ours.BitsPerPixel()) == channels * 8 &&
              std::memcmp(ours.Pixels(), theirs, tga.decodedBytes) == 0;
  stbi_image_free(theirs);
  return same;
}

void LoadOurs(benchmark::State& state, TgaCase* tga) {
  for (auto _ : state) {
    TgaImage image;
    if (!image.LoadFromFile(tga->path.c_str())) state.SkipWithError("TgaImage refused the file");
    benchmark::DoNotOptimize(image.Pixels());
  }
}

void LoadStb(benchmark::State& state, TgaCase* tga) {
  for (auto _ : state) {
    int width = 0, height = 0, channels = 0;
    uint8_t* pixels = stbi_load(tga->path.c_str(), &width, &height, &channels, 0);
    if (!pixels) state.SkipWithError("stb_image refused the file");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}

void CopyBytes(benchmark::State& state, TgaCase* tga) {
  for (auto _ : state) {
    std::memcpy(tga->target.data(), tga->source.data(), tga->decodedBytes);
    benchmark::ClobberMemory();
  }
}

// Keeps the median of each benchmark's repetitions, in seconds per load.
struct MedianReporter : benchmark::BenchmarkReporter {
  std::map<std::string, double> seconds;
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
  }
};

void Register(const std::string& name, void (*function)(benchmark::State&, TgaCase*),
              TgaCase* tga) {
  benchmark::RegisterBenchmark(name.c_str(), function, tga)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true)
      ->MinTime(kMinSeconds)
      ->UseRealTime();
}

double MegabytesPerSecond(const TgaCase& tga, double seconds) {
  return seconds > 0 ? double(tga.decodedBytes) / seconds / 1e6 : 0;
}

void PrintCase(const TgaCase& tga, const std::map<std::string, double>& seconds) {
  std::string depth = std::to_string(tga.depth);
  for (const char* name : {"ours", "stb", "memcpy"})
    if (!seconds.count(name + depth)) return;  // left out by --benchmark_filter
  double ours = MegabytesPerSecond(tga, seconds.at("ours" + depth));
  double stb = MegabytesPerSecond(tga, seconds.at("stb" + depth));
  double copy = MegabytesPerSecond(tga, seconds.at("memcpy" + depth));
  PrintRow("tga " + depth + "-bit 4096x4096: TgaImage / stb", Format("%.0f MB/s", ours),
           Format("%.0f MB/s (stb_image)", stb), ours / stb);
  PrintRow("tga " + depth + "-bit 4096x4096: TgaImage / memcpy", Format("%.0f MB/s", ours),
           Format("%.0f MB/s (memcpy)", copy), ours / copy);
}

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/keldrovan-tga-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::vector<TgaCase> cases(2);
  bool ok = true;
  for (size_t i = 0; i < cases.size(); ++i) {
    TgaCase& tga = cases[i];
    tga.depth = i == 0 ? 24 : 32;
    tga.path = std::string(folder) + "/picture" + std::to_string(tga.depth) + ".tga";
    tga.decodedBytes = size_t(kSide) * kSide * size_t(tga.depth / 8);
    tga.source.assign(tga.decodedBytes, 0x5A);
    tga.target.assign(tga.decodedBytes, 0);
    ok = ok && WriteTga(tga.path, tga.depth);
    ReadThrough(tga.path);
    if (ok && !SameBytes(tga)) {
      std::fprintf(stderr, "tga_decode_bench: TgaImage and stb_image differ on %d bits\n",
                   tga.depth);
      ok = false;
    }
    std::string depth = std::to_string(tga.depth);
    Register("ours" + depth, LoadOurs, &tga);
    Register("stb" + depth, LoadStb, &tga);
    Register("memcpy" + depth, CopyBytes, &tga);
  }
  if (ok) {
    // Repetitions of the three readers take turns in random order, so that a busy spell of the
    // machine falls on all of them rather than on one.
    setenv("BENCHMARK_ENABLE_RANDOM_INTERLEAVING", "true", 0);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TgaCase& tga : cases) PrintCase(tga, reporter.seconds);
    PrintNote(
        "same top-row-first RGB(A) bytes from both, checked; median of 11 interleaved runs each");
  }
  for (const TgaCase& tga : cases) unlink(tga.path.c_str());
  rmdir(folder);
  return ok ? 0 : 1;
}
