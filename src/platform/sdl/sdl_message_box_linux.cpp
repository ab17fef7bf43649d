// sdl_message_box_linux.cpp -- SDL's message box, ended by SIGTERM or SIGINT.
//
// SDL shows a box from a process of its own, forked from ours: on X11 its own box program, on
// Wayland zenity. Our thread waits for that process meanwhile, and the termination handler only
// notes the request, so it would wait for someone to press OK. While a box is up a handler of
// ours kills the box's process as well: SDL's wait ends, the box counts as not shown and the
// caller takes the default answer. A request that came before the box (while a file was read)
// shows no box at all. Every process forked while a box is up is told to die with us, so a
// SIGKILL of the intro leaves no box behind either.
//
// A request that comes while the box's process is being forked is not lost either. The new
// process first tells its id, then looks for a request in what the two processes share
// (termination_linux.cpp); the handler notes the request there first, then kills the processes
// whose ids it finds. Whichever comes first, the box's process ends: it sees the request, or the
// handler sees its id. Around the fork the signals wait, so the new process never runs our
// handler.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/sdl/sdl_message_box.h"
#include "platform/sdl/termination.h"

namespace {

volatile sig_atomic_t boxShowing = 0;
// The box processes tell their process ids through this pipe: the signal handler reads them.
int boxPids[2] = {-1, -1};
pid_t introPid = 0;  // the process showing the box

void KillBoxProcesses() {
  pid_t pid;
  while (read(boxPids[0], &pid, sizeof pid) == ssize_t(sizeof pid)) kill(pid, SIGKILL);
}

// The box processes are gone and reaped once SDL returns: their ids may belong to others soon.
void ForgetBoxProcesses() {
  pid_t pid;
  while (read(boxPids[0], &pid, sizeof pid) == ssize_t(sizeof pid)) {
  }
}

void OnTermination(int) {
  NoteTermination();
  KillBoxProcesses();
}

// Around a fork while a box is up the signals wait: a request is handled in our process once the
// fork is done, and in the new one only after it has put back their default handling.
thread_local sigset_t maskBeforeFork;

void BeforeFork() {
  if (!boxShowing) return;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, &maskBeforeFork);
}

void AfterForkHere() {
  if (boxShowing) pthread_sigmask(SIG_SETMASK, &maskBeforeFork, nullptr);
}

// Runs in every child forked while a box is up, before anything else happens there.
void InBoxProcess() {
  if (!boxShowing) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != introPid) _exit(1);  // the intro died before the line above
  // The handlers of the parent mean nothing here: a plain SIGTERM ends the box.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  pthread_sigmask(SIG_SETMASK, &maskBeforeFork, nullptr);
  pid_t self = getpid();
  if (write(boxPids[1], &self, sizeof self) != ssize_t(sizeof self)) _exit(1);
  // After the id: a request noted from here on finds it, one noted before is seen here.
  if (TerminationRequested()) _exit(1);
}

bool PrepareOnce() {
  static bool ready = false;
  if (ready) return true;
  if (pipe2(boxPids, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  pthread_atfork(BeforeFork, AfterForkHere, InBoxProcess);
  ready = true;
  return true;
}

}  // namespace

bool ShowSdlMessageBox(const SDL_MessageBoxData& box, int* pressed) {
  if (TerminationRequested()) return false;
  if (!PrepareOnce()) return SDL_ShowMessageBox(&box, pressed) == 0;

  struct sigaction ours = {}, oldTerm = {}, oldInt = {};
  ours.sa_handler = OnTermination;
  sigemptyset(&ours.sa_mask);
  sigaction(SIGTERM, &ours, &oldTerm);
  sigaction(SIGINT, &ours, &oldInt);
  introPid = getpid();
  boxShowing = 1;
  // A request that came while the handlers were changed is not waited on either.
  bool shown = !TerminationRequested() && SDL_ShowMessageBox(&box, pressed) == 0;
  boxShowing = 0;
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  ForgetBoxProcesses();

  // The loop sees the request as a close request (termination.h).
  return shown && !TerminationRequested();
}
