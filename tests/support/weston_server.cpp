// weston_server.cpp -- weston tells where Xwayland listens in its log.
#include "support/weston_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/read_file.h"
#include "support/x11_window.h"

namespace {

constexpr const char* kSocket = "keldrovan-wayland";

// No panel, no screen lock, no idle blanking: the intro's window is all there is to see.
constexpr const char* kConfig =
    "[core]\nxwayland=true\nidle-time=0\n"
    "[shell]\npanel-position=none\nlocking=false\nbackground-color=0xff203040\n";

bool Xdotool(const std::string& display, const std::vector<std::string>& args) {
  ProcessOptions options;
  options.argv = {"xdotool"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {"DISPLAY=" + display};
  ProcessResult result = RunProcess(options, 20);
  return result.exitCode == 0;
}

// The processes weston has started: its shell, on-screen keyboard and Xwayland.
std::vector<pid_t> ClientsOf(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

}  // namespace

WestonServer::WestonServer(int width, int height, int scale, WestonBackend backend) {
  bool headless = backend == WestonBackend::kHeadless;
  if (!headless) outer_.emplace(std::to_string(width) + "x" + std::to_string(height) + "x24");
  if (outer_ && !outer_->ok()) {
    failure_ = "the outer Xvfb did not start";
    return;
  }
  chmod(dir_.path().c_str(), 0700);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::ofstream(dir_ / "weston.ini") << kConfig;
  ProcessOptions options;
  options.argv = {"weston",
                  headless ? "--backend=headless-backend.so" : "--backend=x11-backend.so",
                  "--width=" + std::to_string(width / scale),
                  "--height=" + std::to_string(height / scale),
                  "--scale=" + std::to_string(scale),
                  "--socket=" + std::string(kSocket),
                  "--config=" + (dir_ / "weston.ini"),
                  "--log=" + (dir_ / "weston.log"),
                  "--xwayland"};
  options.env = {"XDG_RUNTIME_DIR=" + dir_.path().string()};
  if (outer_) options.env.push_back(outer_->envEntry());
  options.unsetEnv = UnsetEnv();
  weston_ = StartProcess(options);

  // Ready once the Wayland socket is there and Xwayland's display is announced.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::string marker = "xserver listening on display ";
  while (std::chrono::steady_clock::now() < deadline && ProcessAlive(weston_)) {
    std::string log = Log();
    size_t at = log.find(marker);
    if (at != std::string::npos && std::filesystem::exists(dir_ / kSocket)) {
      size_t end = log.find('\n', at);
      xwayland_ = log.substr(at + marker.size(), end - at - marker.size());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (xwayland_.empty()) failure_ = "weston did not come up:\n" + Log();
  if (headless) return;
  if (failure_.empty() && !WaitForWindow(outerDisplay(), "Weston Compositor - screen0", 20))
    failure_ = "weston's window did not show";
  // Once and for all: every focus change of its X window makes weston take the keyboard away
  // from its clients and give it back, and a key typed meanwhile goes nowhere.
  if (failure_.empty() && !FocusWeston()) failure_ = "weston's window did not take the focus";
}

WestonServer::~WestonServer() {
  if (weston_.pid <= 0) return;
  orphans_ = ClientsOf(weston_.pid);
  kill(weston_.pid, SIGTERM);
  WaitProcess(weston_, 15);  // kills it if it does not stop by then
  ReapOrphans();
}

// Weston's own clients (shell, keyboard, Xwayland) may end after weston: they come to us, as we
// are their subreaper, and are reaped here rather than left as zombies.
void WestonServer::ReapOrphans() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (pid_t pid : orphans_) {
    while (waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> WestonServer::ClientEnv(bool nativeWayland) const {
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir_.path().string()};
  if (nativeWayland) {
    env.push_back(std::string("WAYLAND_DISPLAY=") + kSocket);
    env.push_back("SDL_VIDEODRIVER=wayland");
  } else {
    env.push_back("DISPLAY=" + xwayland_);
    env.push_back(std::string("WAYLAND_DISPLAY=") + kSocket);
  }
  return env;
}

std::vector<std::string> WestonServer::UnsetEnv() {
  return {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "KELDROVAN_NO_PACING"};
}

std::string WestonServer::Log() const {
  return ReadFileText(dir_ / "weston.log");
}

bool WestonServer::FocusWeston() const {
  std::vector<unsigned long> windows = FindWindows(outerDisplay(), "Weston Compositor - screen0");
  if (windows.empty()) return false;
  return Xdotool(outerDisplay(), {"windowfocus", "--sync", std::to_string(windows[0])});
}

bool WestonServer::NudgePointer() const {
  return Xdotool(outerDisplay(), {"mousemove_relative", "--", "3", "3"});
}

bool WestonServer::Tap(const std::string& key) const {
  return Xdotool(outerDisplay(), {"key", "--delay", "0", key});
}
