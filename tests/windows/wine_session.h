// wine_session.h -- what one test of the Windows build needs around it: a private X server, a
// sound server of its own with a null sink (Wine's only sound device), a fresh Wine prefix in a
// temporary folder, and the programs of build-windows/ started in it. Everything is stopped and
// removed when the object goes, the prefix's own wineserver included.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sound_server.h"
#include "support/xorg_server.h"
#include "support/xvfb_server.h"

// A file of build-windows/, for example "keldrovan.exe" or "data".
std::string WindowsBuildPath(const std::string& relative);
// A Linux path as a Windows program under Wine names it: on drive Z:, with backslashes.
std::string WindowsPathOf(std::string path);

class WineSession {
 public:
  // screen: the Xvfb screen, "800x600x16" as the intro wants it or another size. withSound
  // false leaves Wine without any sound device. The sink never rewinds unless asked. Through one
  // that does, as a desktop's does, the frames a rewind rewrites never reach the recorder: a new
  // stream's first ones, and on a loaded machine those after each underrun of Wine's stream,
  // which keeps only three of Wine's periods at the server (docs/measurements.md).
  explicit WineSession(const std::string& screen, bool withSound = true, bool windowManager = false,
                       SinkRewinds rewinds = SinkRewinds::kNever);
  // On a private Xorg server instead, whose display modes Wine can switch between.
  explicit WineSession(const XorgOptions& xorg, bool withSound = true);
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  // Empty when everything is up; otherwise what failed.
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }
  const std::string& folder() const { return folder_; }  // the temporary folder, removed at end

  // Starts a program under wine64 in the prefix, with the given working directory; its standard
  // output is collected, or left to the caller to read as it comes (stdoutFd) with captureStdout.
  RunningProcess Start(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& cwd, const std::vector<std::string>& env = {},
                       bool captureStdout = false);

  // The same with standard error going to a file, which the test can read while the program
  // runs (a pipe nobody empties would hold the program up once full).
  RunningProcess StartLogged(const std::string& exe, const std::string& cwd,
                             const std::vector<std::string>& env, const std::string& logPath);

  // Runs a program of Wine's own in the prefix, e.g. {"reg", "add", ...}; true when it exits 0.
  // *output gets what it wrote on standard output.
  bool RunInPrefix(const std::vector<std::string>& args, std::string* output = nullptr);

  // The PulseAudio server of the session, with its null sink at 44100 Hz, 16-bit stereo; null
  // without sound. Its Restart() is a desktop's restart of it, StartRecording() records the
  // sink's monitor.
  SoundServer* sound() { return sound_.get(); }

 private:
  void Start(bool withSound, SinkRewinds rewinds = SinkRewinds::kNever);
  ProcessResult BootPrefix() const;
  bool HoldPrefix();
  void ReportPrefixFaults() const;
  std::vector<std::string> WineEnv() const;

  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<XorgServer> xorg_;
  std::string display_;
  std::string folder_;
  std::string prefix_;
  std::unique_ptr<SoundServer> sound_;
  RunningProcess holder_;
  int holdFd_ = -1;
  std::string error_;
};
