// process.h -- starting real programs from tests: the intro binary, Xvfb, xdotool.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct ProcessOptions {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // "NAME=value" entries added to (or replacing) the inherited ones
  std::vector<std::string> unsetEnv;
  std::string cwd;  // empty: the test's own
  bool captureStderr = true;
  bool captureStdout = false;
  // The child's address space is held to this many bytes (RLIMIT_AS, for it and what it starts),
  // so that a program that reads without end fails soon instead of taking the machine's memory.
  // 0: no limit.
  uint64_t addressSpaceBytes = 0;
};

struct RunningProcess {
  pid_t pid = -1;
  int stderrFd = -1;
  int stdoutFd = -1;
};

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal or timed out
  int signal = 0;
  bool timedOut = false;
  std::string stderrText;
  std::string stdoutText;
  // The largest resident set of the process or of any process it started and waited for (its
  // peak, VmHWM, as the kernel's accounting of the ended process gives it).
  uint64_t peakResidentBytes = 0;
};

#if defined(__SANITIZE_ADDRESS__)
#define KELDROVAN_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELDROVAN_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef KELDROVAN_TEST_ADDRESS_SANITIZER
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// `bytes` as an address-space limit for a child of this build: none (0) in a build with
// AddressSanitizer, whose shadow memory alone takes terabytes of address space.
constexpr uint64_t AddressSpaceLimit(uint64_t bytes) {
  return kAddressSanitizer ? 0 : bytes;
}

// Starts the program; the child dies with the test process so nothing outlives a crash.
RunningProcess StartProcess(const ProcessOptions& options);

// Waits up to timeoutSeconds, then kills it. Collects what it wrote.
ProcessResult WaitProcess(RunningProcess& process, double timeoutSeconds);

// True while the process has not exited (without reaping it).
bool ProcessAlive(const RunningProcess& process);

ProcessResult RunProcess(const ProcessOptions& options, double timeoutSeconds);

// Runs a command line's words and returns its standard output, trimmed of the final newline.
std::string CommandOutput(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {});

// The processes a process has forked and not yet seen end.
std::vector<pid_t> ChildProcesses(pid_t pid);

// Gone, or a zombie waiting for whoever inherited it.
bool ProcessGone(pid_t pid);

// Waits up to `seconds` for every one of them to be gone.
bool AllProcessesGone(const std::vector<pid_t>& pids, double seconds);

// Where the build put its own outputs (the intro binary, the generated data folder).
std::string BuildPath(const std::string& relative);
