// desktop_mode_keeper_linux.cpp -- starts keldrovan-keeper from the intro's own folder and talks
// to it over a socket: it says "ready\n" once it has read the desktop's configuration, we say
// "changed\n" once our mode is on the screen and "restored\n" when we have put the desktop's mode
// back ourselves. When our end closes without "restored" we are gone, however we went, and the
// keeper puts the desktop's mode back.
//
// The keeper is a program of its own, spawned rather than forked: by the time the intro asks for
// a mode its video system is up (the X connection, the GL driver, SDL's threads), and F1 asks
// again later. A forked copy would share that connection and inherit whatever locks the other
// threads held; a freshly started small program holds nothing of it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/sdl/desktop_mode_keeper.h"
#include "platform/sdl/keeper_words.h"
#include "shell/data_search.h"

extern char** environ;

namespace {

// How long the intro waits for the keeper to read the desktop, and for it to leave.
constexpr int kReadyTimeoutMs = 3000;
constexpr auto kLeaveTimeout = std::chrono::seconds(2);

pid_t keeperPid = -1;
int keeperSocket = -1;

// keldrovan-keeper lies beside the intro's binary, in the build folder as when installed.
std::string KeeperPath() {
  return BesideThisProgram("keldrovan-keeper").string();
}

// The keeper's end goes to fd 3 in the keeper; a copy elsewhere first, so that dup2 always makes
// a copy that survives the exec (a descriptor already at 3 keeps its close-on-exec flag).
bool SpawnKeeper(int keeperEnd, pid_t* pid) {
  std::string path = KeeperPath();
  if (path.empty()) return false;
  int spare = fcntl(keeperEnd, F_DUPFD_CLOEXEC, kKeeperFd + 1);
  if (spare < 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, spare, kKeeperFd);
  // Nor does it hold a pipe the intro's output goes into open; its errors still reach ours.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Its own process group: a Ctrl+C or a signal to the intro's group does not reach it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>("keldrovan-keeper"), nullptr};
  bool started = posix_spawn(pid, path.c_str(), &actions, &attributes, argv, environ) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(spare);
  return started;
}

bool WaitForReady(int socket) {
  const std::string ready = std::string(kKeeperReady) + "\n";
  std::string said;
  pollfd poller{socket, POLLIN, 0};
  while (said.size() < ready.size() && poll(&poller, 1, kReadyTimeoutMs) > 0) {
    char c;
    if (read(socket, &c, 1) != 1) return false;
    said += c;
  }
  return said == ready;
}

// Reaps the keeper once it has left; one that hangs is left to end with the intro's socket.
void ReapKeeper(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + kLeaveTimeout;
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Tell(const char* word) {
  const std::string line = std::string(word) + "\n";
  if (keeperSocket >= 0) send(keeperSocket, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace

void StartDesktopModeKeeper() {
  if (keeperSocket >= 0) return;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  pid_t pid = -1;
  bool started = SpawnKeeper(ends[1], &pid);
  close(ends[1]);
  if (!started || !WaitForReady(ends[0])) {
    close(ends[0]);  // a keeper still starting sees the close and leaves untouched
    if (started) ReapKeeper(pid);
    return;
  }
  keeperSocket = ends[0];
  keeperPid = pid;
}

void TellKeeperModeChanged() {
  Tell(kKeeperChanged);
}

void StopDesktopModeKeeper() {
  if (keeperSocket < 0) return;
  Tell(kKeeperRestored);
  close(keeperSocket);
  keeperSocket = -1;
  ReapKeeper(keeperPid);
  keeperPid = -1;
}
