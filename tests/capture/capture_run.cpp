// capture_run.cpp -- the capture's binary, ffmpeg's decoder and the references, for the tests.
#include "capture/capture_run.h"

#include <libopenmpt/libopenmpt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "shell/intro_app.h"
#include "support/gl_context.h"

// Builds the command without running it, so that a caller can still change the options, as the
// --help test does to capture standard output. The scratch folder is the working directory, which
// is where relative names in args lead.
ProcessOptions CaptureCommand(const TempDir& dir, const std::vector<std::string>& args,
                              std::vector<std::string> env) {
  ProcessOptions options;
  options.argv = {BuildPath("keldrovan-capture")};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(env);
  options.cwd = dir.path();
  return options;
}

ProcessResult Capture(const TempDir& dir, const std::vector<std::string>& args,
                      std::vector<std::string> env) {
  return RunProcess(CaptureCommand(dir, args, std::move(env)), 240);
}

std::vector<uint8_t> Decode(const std::string& file, bool video, int rate,
                            const std::string& filters) {
  // The raw file lies beside its source, intro.mkv giving intro.mkv.rgb, and is deleted after
  // reading because tests compare the folder's listing.
  std::string raw = file + (video ? ".rgb" : ".pcm");
  ProcessOptions options;
  options.argv = {"ffmpeg", "-v",
                  "error",  "-y",
                  "-i",     file,
                  "-map",   video ? "0:v" : "0:a",
                  "-f",     video ? "rawvideo" : "s16le"};
  if (video && !filters.empty()) options.argv.insert(options.argv.end(), {"-vf", filters});
  if (video)
    options.argv.insert(options.argv.end(), {"-pix_fmt", "rgb24"});
  else
    options.argv.insert(options.argv.end(), {"-ar", std::to_string(rate), "-ac", "2"});
  // The output name comes last because ffmpeg applies options to the file that follows them.
  options.argv.push_back(raw);
  ProcessResult result = RunProcess(options, 120);
  // EXPECT, as ASSERT cannot be used in a function that returns a value. After a failure the
  // caller still gets whatever was read.
  EXPECT_EQ(result.exitCode, 0) << result.stderrText;
  std::vector<uint8_t> bytes = ReadFile(raw);
  unlink(raw.c_str());
  return bytes;
}

std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& frames, size_t index, size_t frameBytes) {
  // Picture 60 at 1,440,000 bytes each starts at byte 86,400,000 and needs 87,840,000 bytes in
  // all.
  if (frames.size() < (index + 1) * frameBytes) return {};
  auto begin = frames.begin() + ptrdiff_t(index * frameBytes);
  return std::vector<uint8_t>(begin, begin + ptrdiff_t(frameBytes));
}

std::string Probe(const std::string& file, const char* stream, const char* entries,
                  bool countFrames) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error", "-select_streams", stream};
  // Makes ffprobe decode the stream and count, which is what fills in nb_read_frames.
  if (countFrames) argv.push_back("-count_frames");
  // nw=1 drops the section header and footer lines, leaving bare key=value lines to compare.
  argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1", file});
  return CommandOutput(argv);
}

std::vector<uint8_t> RenderInFreshProcess(const std::string& dataDir, int frame) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Each failing step has its own exit code. _exit ends the child without running the exit
    // handlers and static destructors inherited from the test program.
    if (chdir(dataDir.c_str()) != 0) _exit(3);
    GlContext gl;
    if (!gl.ok()) _exit(4);
    app.ResizeScene(kScreenWidth, kScreenHeight);
    if (!app.InitGL()) _exit(5);
    app.InitStars();
    // Runs up to and including the wanted frame, as each one builds on those before: frame 60
    // takes 61 calls.
    for (int i = 0; i <= frame; ++i) app.RenderFrame();
    std::vector<uint8_t> rgba = gl.ReadPixels();
    std::vector<uint8_t> rgb;
    // Drops every fourth byte, the alpha: 1,920,000 bytes become the 1,440,000 of kFrameBytes.
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
    // A pipe may take less than it is offered, so the rest is sent in further rounds.
    for (size_t done = 0; done < rgb.size();) {
      ssize_t n = write(ends[1], rgb.data() + done, rgb.size() - done);
      if (n <= 0) _exit(6);
      done += size_t(n);
    }
    _exit(0);
  }
  // The parent's copy of the write end must go, or the read loop below would never see the end of
  // the data.
  close(ends[1]);
  std::vector<uint8_t> rgb;
  uint8_t buffer[65536];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) rgb.insert(rgb.end(), buffer, buffer + n);
  close(ends[0]);
  int status = 0;
  // Only after the pipe is drained: a picture is larger than a pipe's usual buffer, so the child
  // would block in write while the parent waited for it.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return rgb;
}

// Without dither: the library's default one adds randomly seeded noise to every 16-bit render.
std::vector<uint8_t> LibopenmptRender(const std::vector<uint8_t>& module, size_t frames,
                                      int repeatCount, int rate) {
  openmpt_module* mod = openmpt_module_create_from_memory2(
      module.data(), module.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, nullptr);
  if (!mod) return {};
  openmpt_module_set_repeat_count(mod, repeatCount);
  openmpt_module_ctl_set_integer(mod, "dither", 0);
  // Zeroed beforehand, so a module that ends early is followed by silence and the result still has
  // frames * 4 bytes.
  std::vector<int16_t> samples(frames * 2, 0);
  for (size_t done = 0; done < frames;) {
    size_t got =
        openmpt_module_read_interleaved_stereo(mod, rate, frames - done, samples.data() + 2 * done);
    // Zero means the song is over; without the break the loop would never end.
    if (got == 0) break;
    done += got;
  }
  openmpt_module_destroy(mod);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  return std::vector<uint8_t>(bytes, bytes + samples.size() * 2);
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  if (from + count > bytes.size()) return {};
  return std::vector<uint8_t>(bytes.begin() + ptrdiff_t(from),
                              bytes.begin() + ptrdiff_t(from + count));
}

std::vector<std::string> StandInFfmpeg(const TempDir& dir, const std::string& body) {
  mkdir((dir / "bin").c_str(), 0755);
  // The loop leaves the last argument in $last and "$@" untouched, so body can still pass the
  // whole command on to the real ffmpeg.
  std::string script = "#!/bin/sh\nfor a; do last=$a; done\n" + body;
  EXPECT_TRUE(WriteFile(dir / "bin/ffmpeg", std::vector<uint8_t>(script.begin(), script.end())));
  EXPECT_EQ(chmod((dir / "bin/ffmpeg").c_str(), 0755), 0);
  // The system folders stay on the path because the script needs its own tools.
  return {"PATH=" + (dir / "bin") + ":/usr/bin:/bin"};
}

std::vector<pid_t> ProcessesIn(const std::string& folder) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    // Names that are not numbers, such as meminfo, give 0 and are skipped.
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::filesystem::path cwd = std::filesystem::read_symlink(entry.path() / "cwd", ignored);
    // A process may end before its link is read, or deny access to it; such entries are passed
    // over. The link holds a resolved path, so folder must be free of symbolic links to match.
    if (!ignored && cwd == folder) found.push_back(pid);
  }
  return found;
}

bool NoProcessLeftIn(const std::string& folder) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProcessesIn(folder).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Looks once more, so that running into the deadline gives the state at that moment.
  return ProcessesIn(folder).empty();
}

void ExpectFailedLeavingNothing(const ProcessResult& run, int status, const std::string& says,
                                const TempDir& dir, const std::vector<std::string>& before) {
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, status);
  EXPECT_EQ(run.stderrText, "keldrovan-capture: " + says + "\n");
  // The caller must take before ahead of the run, after placing any files of its own.
  EXPECT_EQ(dir.List(), before);
}
