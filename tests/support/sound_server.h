// sound_server.h -- real sound servers of a test's own, each with a null sink whose monitor
// records what is played: a PulseAudio daemon, or PipeWire with WirePlumber and pipewire-pulse
// in a D-Bus session of their own. Private runtime folders and sockets; stopped (by process id)
// when the object goes, whatever the test did.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

// The cycle PipeWire's graph runs at in these servers, its default quantum, as on a desktop: the
// recorder asks for it.
constexpr size_t kPipeWireQuantumFrames = 1024;

enum class SoundServerKind { kPulseAudio, kPipeWire };
// How a client talks to the server: the pulse protocol (PulseAudio, PipeWire's pulse server) or
// PipeWire's own.
enum class ClientProtocol { kPulse, kPipeWire };
// Whether PulseAudio's null sink rewinds, as a desktop's sink does (a new stream's first frames
// are mixed in by rewriting what the sink had mixed ahead, after its monitor had passed that on),
// or never does. PipeWire never rewinds.
enum class SinkRewinds { kAsOnADesktop, kNever };

class SoundServer {
 public:
  // PipeWire's graph runs at its default 48000 Hz unless told to run at the intro's own 44100,
  // where nothing is resampled and what is recorded is what was played, bit for bit.
  explicit SoundServer(SoundServerKind kind, bool pipeWireAt44100 = false,
                       SinkRewinds rewinds = SinkRewinds::kAsOnADesktop);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  const std::string& failure() const { return failure_; }
  int rate() const { return rate_; }  // the null sink's rate
  // What a client needs to reach this server (and no other).
  std::vector<std::string> ClientEnv() const;
  // The server's address alone, PULSE_SERVER's value, for a client with a home of its own.
  std::string Address() const;
  static std::vector<std::string> UnsetEnv();

  // Records the null sink's monitor, 16-bit stereo at the sink's rate, into a file.
  bool StartRecording(const std::string& path);
  void StopRecording();

  // pactl's view of the playing streams ("pactl list sink-inputs").
  std::string SinkInputs() const;

  // Ends the server at once (SIGKILL), as a crash would.
  void Kill();

  // Stops the server (SIGTERM, all of PipeWire's daemons together) and starts it again on the
  // same socket with the same sink, as a desktop's restart of it does; the recording ends with
  // it. With `slowSeconds`, the new server is slow to answer the clients of `protocol` for that
  // long: pulse clients (of PulseAudio or PipeWire's pulse server) that connect before it starts
  // are held, unanswered, by a listener in its place; PipeWire's own find PipeWire stopped
  // (SIGSTOP) from the moment it listens. True once the new one answers; failure() says why not.
  bool Restart(double slowSeconds = 0, ClientProtocol protocol = ClientProtocol::kPulse);

 private:
  bool Start(double slowSeconds = 0, ClientProtocol protocol = ClientProtocol::kPulse);
  void Stop();
  std::vector<pid_t> DaemonPids() const;  // as far as they are started
  void HoldPulseSocket(double seconds);
  void StopPipeWireOnceItListens(double seconds);
  void KnowDaemons();
  bool StartPulseAudio();
  bool StartPipeWire();
  bool WaitForServer();
  std::string Pactl(const std::vector<std::string>& args, int* exitCode = nullptr) const;

  SoundServerKind kind_;
  TempDir dir_;
  RunningProcess server_;    // pulseaudio, or dbus-run-session holding the PipeWire trio
  std::vector<pid_t> pids_;  // PipeWire's daemons, as the session script tells them
  RunningProcess recorder_;
  int rate_ = 44100;
  bool pipeWireAt44100_ = false;
  SinkRewinds rewinds_ = SinkRewinds::kAsOnADesktop;
  std::string failure_;
};
