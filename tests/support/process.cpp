// process.cpp -- fork/exec with pipes, a deadline and a parent-death signal.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/read_file.h"

namespace {

// Starts child programs, gathers their output and watches them end. StartProcess forks and hands
// back the pid with non-blocking read ends. WaitProcess then alternates between emptying the pipes
// with Drain and asking whether the child has ended, so a child that writes much is not stuck on a
// full pipe. RunProcess joins the two, and CommandOutput builds on it. The remaining helpers read
// process state from /proc.
void Drain(int fd, std::string* out) {
  if (fd < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out->append(buffer, size_t(n));
  }
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

RunningProcess StartProcess(const ProcessOptions& options) {
  int errPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  // O_CLOEXEC closes the pipe's original descriptors at exec; the copies dup2 makes on 1 and 2
  // stay open.
  if (options.captureStderr && pipe2(errPipe, O_CLOEXEC) != 0) return {};
  if (options.captureStdout && pipe2(outPipe, O_CLOEXEC) != 0) return {};
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal is armed only from the prctl call on. If the parent ended before that, no
    // signal would come, so a changed parent pid ends the child here.
    if (getppid() != parent) _exit(127);
    if (options.captureStderr) dup2(errPipe[1], 2);
    if (options.captureStdout) dup2(outPipe[1], 1);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    for (const std::string& name : options.unsetEnv) unsetenv(name.c_str());
    // putenv keeps the pointer it is given, hence the copy.
    for (const std::string& entry : options.env) putenv(strdup(entry.c_str()));
    // The child reports set-up failures through its exit code: 126 for the directory, 125 for the
    // memory limit, 127 when the program cannot be executed.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.addressSpaceBytes > 0) {
      rlimit limit{rlim_t(options.addressSpaceBytes), rlim_t(options.addressSpaceBytes)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    std::vector<char*> args;
    for (const std::string& arg : options.argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  RunningProcess process;
  process.pid = pid;
  if (options.captureStderr) {
    // The parent gives up its write end, or the pipe would never report its end once the child has
    // closed it.
    close(errPipe[1]);
    process.stderrFd = errPipe[0];
    SetNonBlocking(process.stderrFd);
  }
  if (options.captureStdout) {
    close(outPipe[1]);
    process.stdoutFd = outPipe[0];
    SetNonBlocking(process.stdoutFd);
  }
  return process;
}

ProcessResult WaitProcess(RunningProcess& process, double timeoutSeconds) {
  ProcessResult result;
  // A record that holds no started process yields the default result, with exit code -1.
  if (process.pid <= 0) return result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  rusage usage{};
  for (;;) {
    Drain(process.stderrFd, &result.stderrText);
    Drain(process.stdoutFd, &result.stdoutText);
    pid_t done = wait4(process.pid, &status, WNOHANG, &usage);
    if (done == process.pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      kill(process.pid, SIGKILL);
      wait4(process.pid, &status, 0, &usage);
      break;
    }
    pollfd fds[2] = {{process.stderrFd, POLLIN, 0}, {process.stdoutFd, POLLIN, 0}};
    // Output wakes the loop early; otherwise it looks again after 20 ms. poll ignores negative
    // descriptors, so a stream that is not captured does no harm.
    poll(fds, 2, 20);
  }
  // What the child wrote between the last drain and its end is still in the pipes.
  Drain(process.stderrFd, &result.stderrText);
  Drain(process.stdoutFd, &result.stdoutText);
  if (process.stderrFd >= 0) close(process.stderrFd);
  if (process.stdoutFd >= 0) close(process.stdoutFd);
  process = RunningProcess{};
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Linux gives ru_maxrss in kilobytes.
  result.peakResidentBytes = uint64_t(usage.ru_maxrss) * 1024;
  return result;
}

bool ProcessAlive(const RunningProcess& process) {
  if (process.pid <= 0) return false;
  siginfo_t info{};
  // WNOWAIT leaves the ended child for WaitProcess to reap. si_pid stays 0 while there is nothing
  // to report.
  return waitid(P_PID, id_t(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

ProcessResult RunProcess(const ProcessOptions& options, double timeoutSeconds) {
  RunningProcess process = StartProcess(options);
  return WaitProcess(process, timeoutSeconds);
}

std::string CommandOutput(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env) {
  ProcessOptions options;
  options.argv = argv;
  options.env = env;
  options.captureStdout = true;
  ProcessResult result = RunProcess(options, 30);
  std::string out = result.stdoutText;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string BuildPath(const std::string& relative) {
  return std::string(KELDROVAN_BUILD_DIR) + "/" + relative;
}

std::vector<pid_t> ChildProcesses(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

bool ProcessGone(pid_t pid) {
  std::string text = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold a parenthesis, so the last one
  // counts. In "42 (a) b) Z 1" the state letter is two characters after it.
  size_t close = text.rfind(')');
  return text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z");
}

bool AllProcessesGone(const std::vector<pid_t>& pids, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    bool gone = true;
    for (pid_t pid : pids) gone = gone && ProcessGone(pid);
    if (gone) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
