// wine_session.cpp -- an X server, a sound server, a Wine prefix and the programs under test, per
// test.
#include "windows/wine_session.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

constexpr const char* kWineLoader = "/usr/lib/wine/wine64";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver";
void Stop(RunningProcess& process, int signal) {
  if (process.pid <= 0) return;
  kill(process.pid, signal);
  WaitProcess(process, 10);
  process.pid = -1;
}

}  // namespace

std::string WindowsBuildPath(const std::string& relative) {
  return std::string(KELDROVAN_WINDOWS_BUILD_DIR) + "/" + relative;
}

std::string WindowsPathOf(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

WineSession::WineSession(const std::string& screen, bool withSound, bool windowManager,
                         SinkRewinds rewinds)
    : xvfb_(std::make_unique<XvfbServer>(screen, windowManager)) {
  if (!xvfb_->ok()) {
    error_ = "no X server";
    return;
  }
  display_ = xvfb_->display();
  Start(withSound, rewinds);
}

WineSession::WineSession(const XorgOptions& xorg, bool withSound)
    : xorg_(std::make_unique<XorgServer>(xorg)) {
  if (!xorg_->ok()) {
    error_ = "no X server: " + xorg_->failure();
    return;
  }
  display_ = xorg_->display();
  Start(withSound);
}

void WineSession::Start(bool withSound, SinkRewinds rewinds) {
  char pattern[] = "/tmp/keldrovan-wine.XXXXXX";
  if (!mkdtemp(pattern)) {
    error_ = "no temporary folder";
    return;
  }
  folder_ = pattern;
  prefix_ = folder_ + "/prefix";
  std::filesystem::create_directories(folder_ + "/home");
  std::filesystem::create_directories(folder_ + "/run");
  if (withSound) {
    sound_ = std::make_unique<SoundServer>(SoundServerKind::kPulseAudio, false, rewinds);
    if (!sound_->failure().empty()) {
      error_ = "the sound server did not start: " + sound_->failure();
      return;
    }
  }
  ProcessResult booted = BootPrefix();
  if (booted.exitCode != 0) {
    // Now and then a fresh prefix comes up without its system files ("could not load
    // kernel32.dll"); one made again in its place has them.
    std::printf("wineboot failed once; making the prefix again\n");
    std::error_code ignored;
    std::filesystem::remove_all(prefix_, ignored);
    booted = BootPrefix();
  }
  if (booted.exitCode != 0) {
    error_ = "wineboot failed: " + booted.stderrText;
    return;
  }
  if (!HoldPrefix()) error_ = "the prefix's own programs did not start";
}

// A crash of one of the prefix's own programs is Wine's, not the program's under test: it is
// shown in the test's output, so that it is seen, and fails nothing.
void WineSession::ReportPrefixFaults() const {
  std::ifstream log(folder_ + "/prefix.log");
  for (std::string line; std::getline(log, line);)
    if (line.find("Unhandled") != std::string::npos)
      std::printf("in Wine's own programs of the prefix: %s\n", line.c_str());
}

// Wine starts the prefix's own programs (services.exe, the driver host winedevice.exe, ...) with
// the first program run in it, and they write to that program's standard error. A program of
// the session's own, cmd.exe waiting on a pipe, is that first program for the whole session, so
// that what the prefix's programs say (Wine's driver host crashes now and then as it starts)
// goes to the session's log, and a program under test writes only what it says itself.
bool WineSession::HoldPrefix() {
  std::string pipe = folder_ + "/hold", log = folder_ + "/prefix.log";
  if (mkfifo(pipe.c_str(), 0600) != 0) return false;
  holdFd_ = open(pipe.c_str(), O_RDWR | O_CLOEXEC);  // never blocks; EOF for cmd when closed
  if (holdFd_ < 0) return false;
  ProcessOptions hold;
  hold.argv = {"sh",        "-c", "exec \"$0\" cmd.exe <\"$1\" >/dev/null 2>\"$2\"",
               kWineLoader, pipe, log};
  hold.env = WineEnv();
  holder_ = StartProcess(hold);
  // Its first command, run once the prefix's programs are up, says so in the log.
  const char command[] = "echo held 1>&2\r\n";
  if (holder_.pid <= 0 || write(holdFd_, command, sizeof command - 1) < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream said(log);
    std::string line;
    while (std::getline(said, line))
      if (line.rfind("held", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A fresh prefix; wineboot returns before the prefix's server has finished setting it up.
ProcessResult WineSession::BootPrefix() const {
  ProcessOptions boot;
  boot.argv = {kWineLoader, "wineboot", "--init"};
  boot.env = WineEnv();
  ProcessResult booted = RunProcess(boot, 180);
  ProcessOptions wait;
  wait.argv = {kWineServer, "-w"};
  wait.env = WineEnv();
  RunProcess(wait, 180);
  return booted;
}

WineSession::~WineSession() {
  if (holdFd_ >= 0) close(holdFd_);
  ReportPrefixFaults();
  if (!prefix_.empty()) {
    // Ends every program still running in the prefix, then the prefix's server itself, and
    // waits for it to be gone: the server's socket is named after the prefix folder's inode, and
    // a folder made next may get the same one.
    ProcessOptions kill;
    kill.argv = {kWineServer, "-k"};
    kill.env = WineEnv();
    RunProcess(kill, 30);
    kill.argv = {kWineServer, "-w"};
    RunProcess(kill, 30);
  }
  Stop(holder_, SIGTERM);
  sound_.reset();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::vector<std::string> WineSession::WineEnv() const {
  std::vector<std::string> env = {"WINEPREFIX=" + prefix_,
                                  "WINEDEBUG=-all",
                                  "WINEDLLOVERRIDES=mscoree,mshtml=",
                                  "DISPLAY=" + display_,
                                  "HOME=" + folder_ + "/home",
                                  "XDG_RUNTIME_DIR=" + folder_ + "/run"};
  // Without a server of ours Wine must find none at all: no sound device.
  env.push_back("PULSE_SERVER=" + (sound_ ? sound_->Address() : folder_ + "/run/no-server"));
  return env;
}

RunningProcess WineSession::Start(const std::string& exe, const std::vector<std::string>& args,
                                  const std::string& cwd, const std::vector<std::string>& env,
                                  bool captureStdout) {
  ProcessOptions options;
  options.captureStdout = captureStdout;
  options.argv = {kWineLoader, exe};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = WineEnv();
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.cwd = cwd;
  return StartProcess(options);
}

RunningProcess WineSession::StartLogged(const std::string& exe, const std::string& cwd,
                                        const std::vector<std::string>& env,
                                        const std::string& logPath) {
  ProcessOptions options;
  options.argv = {"sh", "-c", "exec \"$0\" \"$1\" 2>\"$2\"", kWineLoader, exe, logPath};
  options.env = WineEnv();
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.cwd = cwd;
  return StartProcess(options);
}

bool WineSession::RunInPrefix(const std::vector<std::string>& args, std::string* output) {
  ProcessOptions options;
  options.argv = {kWineLoader};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = WineEnv();
  options.captureStdout = output != nullptr;
  ProcessResult result = RunProcess(options, 120);
  if (output) *output = result.stdoutText;
  return result.exitCode == 0;
}
