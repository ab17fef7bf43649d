// sound_server.cpp -- the servers are driven with their own clients: pactl and parec.
#include "support/sound_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/read_file.h"

namespace {

constexpr const char* kSink = "keldrovan_sink";
// The recorder takes the monitor's sound in chunks this short. Through PulseAudio, 10 ms, as near
// to the mix as it can: what a rewind rewrites after that is not in the recording. PipeWire never
// rewinds, and runs its whole graph in cycles as short as the shortest latency asked for: there
// the recorder asks for PipeWire's default quantum, 1024 frames, the cycle a desktop's graph runs
// at (a shorter one leaves a stream half the time to be ready, and the native driver's stream then
// misses a cycle now and then on a busy machine).
constexpr size_t kRecordedFrameBytes = 4;  // 16-bit stereo

std::string RecorderLatencyOption(SoundServerKind kind) {
  if (kind == SoundServerKind::kPulseAudio) return " --latency-msec=10";
  return " --latency=" + std::to_string(kPipeWireQuantumFrames * kRecordedFrameBytes);
}

// Whether a socket at `path` listens for connections: the kernel's table of Unix sockets marks a
// listening one with __SO_ACCEPTCON (0x10000) in its flags.
bool Listening(const std::string& path) {
  std::istringstream table(ReadFileText("/proc/net/unix"));
  for (std::string line; std::getline(table, line);) {
    size_t at = line.size() >= path.size() + 1 ? line.size() - path.size() : 0;
    if (at == 0 || line.compare(at, path.size(), path) != 0 || line[at - 1] != ' ') continue;
    std::istringstream fields(line);
    std::string slot, references, protocol, flags;
    fields >> slot >> references >> protocol >> flags;
    if (std::strtoul(flags.c_str(), nullptr, 16) & 0x10000) return true;
  }
  return false;
}

// One of PipeWire's daemons, still there: a reaped one's id may already be another's.
bool Alive(pid_t pid) {
  std::string name = ReadFileText("/proc/" + std::to_string(pid) + "/comm");
  return name.rfind("pipewire", 0) == 0 || name.rfind("wireplumber", 0) == 0;
}

}  // namespace

SoundServer::SoundServer(SoundServerKind kind, bool pipeWireAt44100, SinkRewinds rewinds)
    : kind_(kind), pipeWireAt44100_(pipeWireAt44100), rewinds_(rewinds) {
  chmod(dir_.path().c_str(), 0700);
  std::filesystem::create_directories(dir_ / "home");
  Start();
}

bool SoundServer::Start(double slowSeconds, ClientProtocol protocol) {
  bool stopsPipeWire = slowSeconds > 0 && kind_ == SoundServerKind::kPipeWire &&
                       protocol == ClientProtocol::kPipeWire;
  if (slowSeconds > 0 && !stopsPipeWire) HoldPulseSocket(slowSeconds);
  bool started = kind_ == SoundServerKind::kPulseAudio ? StartPulseAudio() : StartPipeWire();
  if (started && stopsPipeWire) StopPipeWireOnceItListens(slowSeconds);
  if (started && kind_ == SoundServerKind::kPipeWire) KnowDaemons();
  if (started && failure_.empty() && !WaitForServer())
    failure_ = "the sound server did not answer:\n" + ReadFileText(dir_ / "server.log");
  return started && failure_.empty();
}

bool SoundServer::Restart(double slowSeconds, ClientProtocol protocol) {
  Stop();
  return Start(slowSeconds, protocol);
}

std::vector<pid_t> SoundServer::DaemonPids() const {
  if (kind_ == SoundServerKind::kPulseAudio) return {server_.pid};
  std::istringstream list(ReadFileText(dir_ / "pids"));
  std::vector<pid_t> pids;
  for (pid_t pid; list >> pid;) pids.push_back(pid);
  return pids;
}

// PipeWire's own clients find PipeWire stopped (SIGSTOP) from the moment it listens; the kernel
// queues their connections meanwhile. It is looked at every 2 ms, so a client that tries a few
// times a second finds it stopped; the daemons are started afresh, so a socket that listens is
// the new one's.
void SoundServer::StopPipeWireOnceItListens(double seconds) {
  std::string socket = dir_ / "pipewire-0";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<pid_t> pids;
  while (std::chrono::steady_clock::now() < deadline &&
         ((pids = DaemonPids()).empty() || !Listening(socket)))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (pids.empty()) return;
  kill(pids[0], SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(long(seconds * 1000)));
  kill(pids[0], SIGCONT);
}

// Pulse clients find a listener of the test's own in the server's place, before the server
// starts: it takes their connections and answers nothing, then closes them and leaves the path
// to the server, which a client then reaches as after a plain restart. (PipeWire's pulse server,
// stopped instead beside a stopped PipeWire, now and then answers no client for 20 s after both
// go on.)
void SoundServer::HoldPulseSocket(double seconds) {
  std::string path = dir_ / "pulse/native";
  std::filesystem::create_directories(dir_ / "pulse");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(path.c_str());
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    if (listener >= 0) close(listener);
    return;
  }
  std::vector<int> held;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
  while (std::chrono::steady_clock::now() < until) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 10) <= 0) continue;
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) held.push_back(client);
  }
  for (int client : held) close(client);
  close(listener);
  unlink(path.c_str());
}

std::string SoundServer::Address() const {
  return "unix:" + (dir_ / "pulse/native");
}

std::vector<std::string> SoundServer::ClientEnv() const {
  return {"XDG_RUNTIME_DIR=" + dir_.path().string(), "HOME=" + (dir_ / "home"),
          "PULSE_SERVER=" + Address()};
}

std::vector<std::string> SoundServer::UnsetEnv() {
  return {"PULSE_SERVER",    "PULSE_RUNTIME_PATH",       "PIPEWIRE_RUNTIME_DIR",
          "PIPEWIRE_REMOTE", "DBUS_SESSION_BUS_ADDRESS", "SDL_AUDIODRIVER"};
}

bool SoundServer::StartPulseAudio() {
  rate_ = 44100;
  std::filesystem::create_directories(dir_ / "pulse");
  // The sink runs at the intro's own rate and format, so nothing is converted on the way, and it
  // rewinds as a desktop's sink does: a stream's first frames and the frames after an underrun
  // are mixed in by rewriting what the sink had mixed ahead, which its monitor has already handed
  // to the recorder. Frames a client leaves to a rewind are missing from the recording, as from
  // anything else that takes the monitor's sound (a desktop recorder, a network stream).
  std::ofstream(dir_ / "server.pa")
      << "load-module module-null-sink sink_name=" << kSink << " rate=44100 format=s16le channels=2"
      << (rewinds_ == SinkRewinds::kNever ? " norewinds=1" : "") << "\n"
      << "load-module module-native-protocol-unix socket=" << (dir_ / "pulse/native")
      << " auth-anonymous=1\n"
      << "set-default-sink " << kSink << "\n";
  ProcessOptions options;
  options.argv = {"pulseaudio",
                  "-n",
                  "--daemonize=no",
                  "--exit-idle-time=-1",
                  "--use-pid-file=no",
                  "--log-target=file:" + (dir_ / "server.log"),
                  "-F",
                  dir_ / "server.pa"};
  options.env = ClientEnv();
  options.env.push_back("PULSE_RUNTIME_PATH=" + (dir_ / "pulse"));
  options.env.push_back("PULSE_STATE_PATH=" + (dir_ / "pulse-state"));
  options.env.push_back("XDG_CONFIG_HOME=" + (dir_ / "home"));
  options.unsetEnv = UnsetEnv();
  options.captureStderr = false;
  server_ = StartProcess(options);
  return server_.pid > 0;
}

bool SoundServer::StartPipeWire() {
  rate_ = pipeWireAt44100_ ? 44100 : 48000;  // 48000 is PipeWire's default clock rate
  pids_.clear();
  std::filesystem::remove(dir_ / "pids");
  // The null sink is PipeWire's own, there from the daemon's start as a desktop's sink is, so a
  // client that connects early is not linked anywhere else first.
  std::filesystem::create_directories(dir_ / "home/config/pipewire/pipewire.conf.d");
  std::ofstream conf(dir_ / "home/config/pipewire/pipewire.conf.d/keldrovan.conf");
  if (pipeWireAt44100_)
    conf << "context.properties = {\n"
            "  default.clock.rate = 44100\n"
            "  default.clock.allowed-rates = [ 44100 ]\n"
            "}\n";
  conf << "context.objects = [\n"
          "  { factory = adapter\n"
          "    args = {\n"
          "      factory.name = support.null-audio-sink\n"
          "      node.name = \""
       << kSink
       << "\"\n"
          "      media.class = Audio/Sink\n"
          "      audio.position = [ FL FR ]\n"
          "      audio.rate = "
       << rate_
       << "\n"
          "      monitor.channel-volumes = true\n"
          "    }\n"
          "  }\n"
          "]\n";
  conf.close();
  // The session's script starts the three daemons, tells their ids and waits for them.
  // The session manager and the pulse server give up when PipeWire's socket is not there yet.
  std::ofstream(dir_ / "session.sh") << "pipewire & echo $! >> \"$1\"\n"
                                        "until [ -S \"$XDG_RUNTIME_DIR/pipewire-0\" ]; do\n"
                                        "  sleep 0.05\n"
                                        "done\n"
                                        "wireplumber & echo $! >> \"$1\"\n"
                                        "pipewire-pulse & echo $! >> \"$1\"\n"
                                        "wait\n";
  ProcessOptions options;
  options.argv = {"dbus-run-session", "--", "sh", dir_ / "session.sh", dir_ / "pids"};
  options.env = ClientEnv();
  options.env.push_back("XDG_CONFIG_HOME=" + (dir_ / "home/config"));
  options.env.push_back("XDG_STATE_HOME=" + (dir_ / "home/state"));
  options.env.push_back("XDG_DATA_HOME=" + (dir_ / "home/data"));
  options.env.push_back("PIPEWIRE_LOG=" + (dir_ / "server.log"));
  options.unsetEnv = UnsetEnv();
  options.captureStderr = false;
  server_ = StartProcess(options);
  return server_.pid > 0;
}

void SoundServer::KnowDaemons() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((pids_ = DaemonPids()).size() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (pids_.size() < 3) failure_ = "PipeWire's session did not start its daemons";
}

// Up once pactl reaches it and the null sink is there.
bool SoundServer::WaitForServer() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int code = -1;
    Pactl({"info"}, &code);
    if (code == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The sink is ready once it is the default one.
  while (std::chrono::steady_clock::now() < deadline) {
    Pactl({"set-default-sink", kSink});
    if (Pactl({"get-default-sink"}) == kSink) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string SoundServer::Pactl(const std::vector<std::string>& args, int* exitCode) const {
  ProcessOptions options;
  options.argv = {"pactl"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = ClientEnv();
  options.unsetEnv = UnsetEnv();
  options.captureStdout = true;
  ProcessResult result = RunProcess(options, 20);
  if (exitCode) *exitCode = result.exitCode;
  std::string out = result.stdoutText;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string SoundServer::SinkInputs() const {
  return Pactl({"list", "sink-inputs"});
}

bool SoundServer::StartRecording(const std::string& path) {
  ProcessOptions options;
  options.argv = {"sh", "-c",
                  "exec parec --raw --format=s16le --channels=2 --rate=" + std::to_string(rate_) +
                      RecorderLatencyOption(kind_) + " --device=" + kSink + ".monitor > \"$0\"",
                  path};
  options.env = ClientEnv();
  options.unsetEnv = UnsetEnv();
  recorder_ = StartProcess(options);
  // Recording once the monitor has a source output.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && ProcessAlive(recorder_)) {
    if (!Pactl({"list", "short", "source-outputs"}).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void SoundServer::StopRecording() {
  if (recorder_.pid <= 0) return;
  kill(recorder_.pid, SIGTERM);
  WaitProcess(recorder_, 10);
}

void SoundServer::Kill() {
  for (pid_t pid : pids_)
    if (Alive(pid)) kill(pid, SIGKILL);
  if (kind_ == SoundServerKind::kPulseAudio && server_.pid > 0) kill(server_.pid, SIGKILL);
}

SoundServer::~SoundServer() {
  Stop();
}

void SoundServer::Stop() {
  StopRecording();
  for (pid_t pid : pids_)
    if (Alive(pid)) kill(pid, SIGTERM);
  if (server_.pid > 0) {
    if (kind_ == SoundServerKind::kPulseAudio) kill(server_.pid, SIGTERM);
    WaitProcess(server_, 10);  // the session ends with its daemons; killed if it does not
  }
  for (pid_t pid : pids_)
    if (Alive(pid)) kill(pid, SIGKILL);
}
