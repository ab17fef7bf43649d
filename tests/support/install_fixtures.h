// install_fixtures.h -- an installed copy of the intro (cmake --install or the Debian package)
// and what a viewer sees of it on a private X screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

// Holds an exclusive lock on a file of the build folder while it lives: test programs that run
// at the same time take turns at what writes into the build folder.
class BuildLock {
 public:
  explicit BuildLock(const std::string& name);
  ~BuildLock();
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;

 private:
  int fd_ = -1;
};

// Everything an install puts under its prefix, sorted.
extern const std::vector<std::string> kInstalledFiles;

constexpr const char* kDataFiles[] = {"font.tga", "logo.tga", "credz.tga", "music.xm"};

// Every regular file and symbolic link under root, as paths relative to it, sorted.
std::vector<std::string> FilesUnder(const std::filesystem::path& root);

// Copies the four data files from one folder into another.
void CopyDataFiles(const std::filesystem::path& from, const std::filesystem::path& to);

// An RGB picture, rows top first.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// A TGA file read with the intro's own loader, as RGB.
RgbPicture LoadTgaAsRgb(const std::filesystem::path& path);

// A 512x128 logo of one colour, uncompressed 24-bit TGA, and the picture it holds.
RgbPicture WriteSolidLogo(const std::filesystem::path& path, uint8_t r, uint8_t g, uint8_t b);

// A PNG (or any picture ffmpeg reads) decoded to RGB; empty when it cannot be read.
RgbPicture DecodePicture(const std::filesystem::path& path);

// Of the logo's place in an 800x600 frame (centred, 55 pixels from the top), the share of
// pixels within a small tolerance of the logo picture: the logo is added onto black, so where
// no star passes the frame shows the picture itself.
double LogoShare(const RgbPicture& frame, const RgbPicture& logo);

// What the intro showed and how it ended.
struct IntroRun {
  double defaultLogoShare = 0;  // the best share seen of each logo while it ran
  double ownLogoShare = 0;
  ProcessResult result;
};

// Starts program (an installed keldrovan) in the folder cwd on the X server, waits until its
// window shows one of the two logos, presses Escape and waits for it to end.
IntroRun RunIntroUntilLogo(const std::string& program, const std::filesystem::path& cwd,
                           const XvfbServer& x, const RgbPicture& defaultLogo,
                           const RgbPicture& ownLogo);

// The screen of an X server with a 24-bit visual, as RGB.
RgbPicture GrabScreen(const std::string& display);
