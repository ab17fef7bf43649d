// install_fixtures.cpp -- the screen is read with XGetImage on the root window, as a screenshot
// tool would; pictures on disk through the intro's own TGA loader and ffmpeg.
#include "support/install_fixtures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "image/tga_image.h"
#include "support/read_file.h"
#include "support/x11_window.h"
#include "tga_writer.h"

namespace fs = std::filesystem;

// Paths below the install prefix, in the byte order that FilesUnder sorts by, so the two lists can
// be compared directly. A new entry has to go in its sorted place: '-' comes before '.', which
// puts keldrovan-screensaver.6.gz ahead of keldrovan.6.gz.
const std::vector<std::string> kInstalledFiles = {
    "bin/keldrovan",
    "bin/keldrovan-capture",
    "libexec/keldrovan/keldrovan",
    "libexec/keldrovan/keldrovan-keeper",
    "libexec/xscreensaver/keldrovan-screensaver",
    "share/applications/example.keldrovan.Keldrovan.desktop",
    "share/doc/keldrovan/README.md",
    "share/doc/keldrovan/changelog.Debian.gz",
    "share/doc/keldrovan/copyright",
    "share/icons/hicolor/128x128/apps/keldrovan.png",
    "share/icons/hicolor/256x256/apps/keldrovan.png",
    "share/icons/hicolor/48x48/apps/keldrovan.png",
    "share/icons/hicolor/64x64/apps/keldrovan.png",
    "share/keldrovan/credz.tga",
    "share/keldrovan/font.tga",
    "share/keldrovan/logo.tga",
    "share/keldrovan/music.xm",
    "share/man/man1/keldrovan-capture.1.gz",
    "share/man/man6/keldrovan-screensaver.6.gz",
    "share/man/man6/keldrovan.6.gz",
    "share/metainfo/example.keldrovan.Keldrovan.metainfo.xml",
    "share/xscreensaver/config/keldrovan-screensaver.xml",
};

// Waits until no one else holds the lock. It belongs to this opening of the file, so a second
// BuildLock of the same name waits even within one process, and forever if the same thread holds
// the first. O_CLOEXEC keeps programs started meanwhile from inheriting it.
BuildLock::BuildLock(const std::string& name) {
  fd_ = open(BuildPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ >= 0) flock(fd_, LOCK_EX);
}

// Closing the descriptor drops the lock. The file stays, because deleting it would let a newcomer
// lock a fresh file of that name while someone waiting gets the old one.
BuildLock::~BuildLock() {
  if (fd_ >= 0) close(fd_);
}

// Lists files and links but no directories, so an empty directory leaves no trace. Errors end the
// walk instead of throwing: a root that does not exist gives an empty list.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::end(it);
       it.increment(error)) {
    // Links are asked about first, since is_regular_file follows them and would miss one whose
    // target is gone.
    if (it->is_symlink() || it->is_regular_file())
      files.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Throws if a source file is missing or a target already exists, as copy_file does by default.
void CopyDataFiles(const fs::path& from, const fs::path& to) {
  for (const char* file : kDataFiles) fs::copy_file(from / file, to / file);
}

// Gives an empty picture when the file cannot be loaded or has fewer than 24 bits per pixel.
RgbPicture LoadTgaAsRgb(const fs::path& path) {
  TgaImage image;
  RgbPicture picture;
  if (!image.LoadFromFile(path.c_str()) || image.BitsPerPixel() < 24) return picture;
  picture.width = int(image.Width());
  picture.height = int(image.Height());
  size_t step = image.BitsPerPixel() / 8, count = size_t(picture.width) * picture.height;
  // Copies three bytes of each pixel and steps over alpha if there is one: in a 32-bit picture,
  // pixel 10 is bytes 40 to 42.
  for (size_t i = 0; i < count; ++i)
    picture.rgb.insert(picture.rgb.end(), image.Pixels() + i * step, image.Pixels() + i * step + 3);
  return picture;
}

// Returns the same pixels it writes, for comparing with the screen later. The size is the only one
// LogoShare accepts.
RgbPicture WriteSolidLogo(const fs::path& path, uint8_t r, uint8_t g, uint8_t b) {
  constexpr int kWidth = 512, kHeight = 128;
  Picture file(kWidth, kHeight);
  RgbPicture picture{kWidth, kHeight, {}};
  for (int i = 0; i < kWidth * kHeight; ++i) {
    uint8_t* pixel = &file.rgba[size_t(i) * 4];
    pixel[0] = r, pixel[1] = g, pixel[2] = b;
    picture.rgb.insert(picture.rgb.end(), {r, g, b});
  }
  WriteBytes(path, EncodeTga(file, 24));
  return picture;
}

// Asks ffprobe for the size, then has ffmpeg write bare RGB bytes to a file beside the picture, so
// that folder must be writable. Any failure gives an empty picture.
RgbPicture DecodePicture(const fs::path& path) {
  RgbPicture picture;
  std::string size =
      CommandOutput({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "stream=width,height", "-of", "csv=p=0:s=x", path.string()});
  if (std::sscanf(size.c_str(), "%dx%d", &picture.width, &picture.height) != 2) return {};
  fs::path raw = path.string() + ".rgb";
  ProcessOptions options;
  options.argv = {"ffmpeg", "-v",       "error",    "-y",    "-i",        path.string(),
                  "-f",     "rawvideo", "-pix_fmt", "rgb24", raw.string()};
  if (RunProcess(options, 60).exitCode != 0) return {};
  picture.rgb = ReadFileBytes(raw);
  fs::remove(raw);
  // Catches a short or surplus output: 800x600 must be exactly 1440000 bytes, one frame.
  if (picture.rgb.size() != size_t(picture.width) * picture.height * 3) return {};
  return picture;
}

// The share of the logo's pixels found at its place on the screen, from 0 to 1. Other sizes give
// 0, which also covers the empty picture of a failed GrabScreen.
double LogoShare(const RgbPicture& frame, const RgbPicture& logo) {
  constexpr int kTolerance = 6, kLogoTop = 55;
  if (frame.width != 800 || frame.height != 600 || logo.width != 512 || logo.height != 128)
    return 0;
  // Centred on the 800-pixel width, the logo starts at 400 - 256 = 144, so it is looked for in
  // columns 144 to 655 and rows 55 to 182.
  int left = 400 - logo.width / 2, close = 0;
  for (int y = 0; y < logo.height; ++y) {
    for (int x = 0; x < logo.width; ++x) {
      const uint8_t* want = &logo.rgb[(size_t(y) * logo.width + x) * 3];
      const uint8_t* seen = &frame.rgb[(size_t(y + kLogoTop) * frame.width + x + left) * 3];
      bool same = true;
      // A pixel counts only if all three channels are within the tolerance.
      for (int c = 0; c < 3; ++c)
        same = same && std::abs(int(want[c]) - int(seen[c])) <= kTolerance;
      close += same;
    }
  }
  return double(close) / (logo.width * logo.height);
}

RgbPicture GrabScreen(const std::string& display) {
  RgbPicture picture;
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return picture;
  Window root = DefaultRootWindow(connection);
  XWindowAttributes attributes;
  XGetWindowAttributes(connection, root, &attributes);
  XImage* image = XGetImage(connection, root, 0, 0, unsigned(attributes.width),
                            unsigned(attributes.height), AllPlanes, ZPixmap);
  // Only a 24-bit screen is read, as the shifts below take red from bits 16 to 23, green from 8 to
  // 15 and blue from 0 to 7. Other depths leave the picture empty.
  if (image && image->depth == 24) {
    picture.width = attributes.width;
    picture.height = attributes.height;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        unsigned long pixel = XGetPixel(image, x, y);
        picture.rgb.insert(picture.rgb.end(),
                           {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)});
      }
    }
  }
  if (image) XDestroyImage(image);
  XCloseDisplay(connection);
  return picture;
}

// Starts the program, watches the screen for either logo, then quits it with Escape and returns
// its exit result with the best share seen of each logo.
IntroRun RunIntroUntilLogo(const std::string& program, const fs::path& cwd, const XvfbServer& x,
                           const RgbPicture& defaultLogo, const RgbPicture& ownLogo) {
  IntroRun run;
  ProcessOptions options;
  options.argv = {program};
  options.cwd = cwd.string();
  options.env = {x.envEntry(), "SDL_AUDIODRIVER=dummy"};
  options.unsetEnv = {"KELDROVAN_NO_PACING"};  // as a user runs it, one frame per refresh
  RunningProcess process = StartProcess(options);
  unsigned long window = WaitForWindow(x.display(), "KELDROVAN", 60);
  // A loaded machine may take a while to the first frame: look until one logo is plainly there.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (window && std::chrono::steady_clock::now() < deadline && ProcessAlive(process)) {
    RgbPicture screen = GrabScreen(x.display());
    // The best value over all screenshots is kept, so a later frame that shows less of the logo
    // does not lower it.
    run.defaultLogoShare = std::max(run.defaultLogoShare, LogoShare(screen, defaultLogo));
    run.ownLogoShare = std::max(run.ownLogoShare, LogoShare(screen, ownLogo));
    if (run.defaultLogoShare > 0.9 || run.ownLogoShare > 0.9) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Without a window there is nothing to press a key in, and the run goes straight to the wait
  // below. Otherwise each press gets 50 waits of 100 ms, about 5 s, before the next.
  if (window) {
    // Right after start-up the key may come before the intro looks; a person would press again.
    for (int presses = 0; presses < 3 && ProcessAlive(process); ++presses) {
      PressKey(x.display(), window, "Escape");
      for (int waits = 0; waits < 50 && ProcessAlive(process); ++waits)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  run.result = WaitProcess(process, 30);
  return run;
}
