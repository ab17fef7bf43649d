// ffmpeg_pipe.cpp -- posix_spawn with two pipes, fed without ever blocking on one of them while
// ffmpeg waits for the other.
#include "capture/ffmpeg_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "capture/child_process.h"
#include "capture/encoding.h"

extern char** environ;

namespace {

// The bigger the pipe, the more of a picture ffmpeg takes in one read: 2 MB hold a whole frame of
// 1.9 MB, 1 MB about half of one. A process without
// CAP_SYS_RESOURCE may be held to 1 MB (/proc/sys/fs/pipe-max-size), and refusals are fine.
constexpr int kPipeBytes[] = {2 << 20, 1 << 20};

// Keeps a pipe end away from the low numbers the child's descriptors are mapped to.
int MoveHigh(int fd) {
  if (fd < 0) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return moved;
}

bool MakePipe(int* readEnd, int* writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  *readEnd = MoveHigh(ends[0]);
  *writeEnd = MoveHigh(ends[1]);
  if (*readEnd < 0 || *writeEnd < 0) return false;
  for (int bytes : kPipeBytes)
    if (fcntl(*writeEnd, F_SETPIPE_SZ, bytes) >= 0) break;
  fcntl(*writeEnd, F_SETFL, O_NONBLOCK);
  return true;
}

// A picture as it goes into the pipe, and how much of it has gone.
struct Picture {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t sent = 0;

  size_t Left() const { return size - sent; }
};

// Lends the pipe what it takes now of the picture: its pages go in as they are, and ffmpeg
// copies straight out of them, so the picture is not copied on the way. In one piece, whole
// pages fill the pipe's places, which then hold as much of it as the pipe's size. False when
// the reader has gone.
bool LendSome(int fd, Picture* picture) {
  iovec rest{const_cast<uint8_t*>(picture->bytes + picture->sent), picture->Left()};
  ssize_t n = vmsplice(fd, &rest, 1, SPLICE_F_NONBLOCK);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  picture->sent += size_t(n);
  return true;
}

size_t AudioLeft(const FfmpegPipe& pipe) {
  return pipe.pendingAudio.size() - pipe.audioSent;
}

// Writes what the sound pipe takes now of the queued sound; false when the reader has gone.
bool SendSomeAudio(FfmpegPipe* pipe) {
  ssize_t n = write(pipe->audioFd, pipe->pendingAudio.data() + pipe->audioSent, AudioLeft(*pipe));
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  pipe->audioSent += size_t(n);
  return true;
}

// Keeps some sound queued while the producer has more; false when it fails. Once all of it is
// delivered the pipe is closed at once: ffmpeg may be waiting for more sound, or for its end,
// before it reads another picture.
bool RefillAudio(FfmpegPipe* pipe) {
  if (pipe->audioFd < 0 || AudioLeft(*pipe) > 0) return true;
  pipe->pendingAudio.clear();
  pipe->audioSent = 0;
  if (!pipe->audioFinished &&
      !pipe->produceAudio(pipe->audioUser, &pipe->pendingAudio, &pipe->audioFinished))
    return false;
  if (pipe->audioFinished && pipe->pendingAudio.empty()) CloseFd(&pipe->audioFd);
  return true;
}

// Waits until the picture (if any) is in the pipe, sending sound whenever its pipe has room.
// With drainAudio the wait lasts until all the sound is delivered as well.
bool Pump(FfmpegPipe* pipe, Picture* picture, bool drainAudio) {
  for (;;) {
    if (pipe->interrupted && *pipe->interrupted) return false;
    if (!RefillAudio(pipe)) return false;
    bool audioWaiting = pipe->audioFd >= 0 && AudioLeft(*pipe) > 0;
    bool pictureWaiting = picture && picture->Left() > 0;
    if (!pictureWaiting && !(drainAudio && audioWaiting)) return true;
    pollfd fds[2];
    nfds_t count = 0;
    int videoSlot = -1, audioSlot = -1;
    if (pictureWaiting) {
      videoSlot = int(count);
      fds[count++] = pollfd{pipe->videoFd, POLLOUT, 0};
    }
    if (audioWaiting) {
      audioSlot = int(count);
      fds[count++] = pollfd{pipe->audioFd, POLLOUT, 0};
    }
    if (poll(fds, count, kInterruptCheckMs) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (nfds_t i = 0; i < count; ++i)
      if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (videoSlot >= 0 && (fds[videoSlot].revents & POLLOUT) && !LendSome(pipe->videoFd, picture))
      return false;
    if (audioSlot >= 0 && (fds[audioSlot].revents & POLLOUT) && !SendSomeAudio(pipe)) return false;
  }
}

// What ffmpeg wrote on standard error, up to its last kReportBytes (at log level "error" a
// few lines at most).
constexpr off_t kReportBytes = 16384;

std::string ReadReport(int fd) {
  if (fd < 0) return {};
  struct stat info {};
  if (fstat(fd, &info) != 0) return {};
  off_t from = std::max<off_t>(0, info.st_size - kReportBytes);
  std::string text(size_t(info.st_size - from), '\0');
  ssize_t got = pread(fd, text.data(), text.size(), from);
  text.resize(got > 0 ? size_t(got) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Lines that say nothing of their own about what failed: ffmpeg's note that it left out repeats
// of the line before, and its closing summary.
bool SaysNothingOfItsOwn(const std::string& line) {
  return line.find("Last message repeated") != std::string::npos || line == "Conversion failed!";
}

// Passes ffmpeg's lines on to standard error but for the one that says what failed, which is
// returned: it joins the capture's own message. That is the last line with something of its
// own to say ("av_interleaved_write_frame(): No space left on device"), not a note that
// follows it ("    Last message repeated 4 times").
std::string PassOnAllButReason(const std::string& report) {
  std::vector<std::string> lines;
  for (size_t from = 0; from <= report.size();) {
    size_t end = std::min(report.find('\n', from), report.size());
    lines.push_back(report.substr(from, end - from));
    from = end + 1;
  }
  size_t reason = lines.size() - 1;
  while (reason > 0 && SaysNothingOfItsOwn(lines[reason])) --reason;
  for (size_t i = 0; i < lines.size(); ++i)
    if (i != reason) std::fprintf(stderr, "%s\n", lines[i].c_str());
  return lines[reason];
}

std::string Describe(int status) {
  if (WIFEXITED(status))
    return "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  if (WIFSIGNALED(status)) return "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status));
  return "ffmpeg ended abnormally";
}

}  // namespace

bool StartFfmpeg(const std::vector<std::string>& argv, FfmpegPipe* pipe, std::string* error) {
  const bool withAudio = pipe->produceAudio != nullptr;
  int videoRead = -1, audioRead = -1;
  bool made = MakePipe(&videoRead, &pipe->videoFd);
  if (made) pipe->videoPipeBytes = fcntl(pipe->videoFd, F_GETPIPE_SZ);
  if (!made || pipe->videoPipeBytes <= 0 || (withAudio && !MakePipe(&audioRead, &pipe->audioFd))) {
    *error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
    CloseFd(&videoRead);
    CloseFd(&audioRead);
    CloseFd(&pipe->videoFd);
    CloseFd(&pipe->audioFd);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, videoRead, 0);
  if (withAudio) posix_spawn_file_actions_adddup2(&actions, audioRead, kAudioFdInChild);
  // Its standard error is kept, for its reason to join the capture's message; in memory, since
  // the disk may be the very thing that is full.
  pipe->reportFd = MoveHigh(memfd_create("ffmpeg-report", MFD_CLOEXEC));
  if (pipe->reportFd >= 0) posix_spawn_file_actions_adddup2(&actions, pipe->reportFd, 2);
  // Nothing else of ours (GL driver descriptors included) reaches ffmpeg.
  posix_spawn_file_actions_addclosefrom_np(&actions, withAudio ? kAudioFdInChild + 1 : 3);

  // The capture ignores SIGPIPE and catches SIGINT; ffmpeg gets the ordinary behaviour back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int failed = posix_spawn(&pipe->pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  CloseFd(&videoRead);
  CloseFd(&audioRead);
  if (failed != 0) {
    *error = "cannot start " + argv[0] + ": " + std::strerror(failed);
    pipe->pid = -1;
    CloseFd(&pipe->videoFd);
    CloseFd(&pipe->audioFd);
    CloseFd(&pipe->reportFd);
    return false;
  }
  return true;
}

bool FfmpegWriteFrame(FfmpegPipe* pipe, const uint8_t* bottomUp, size_t bytes) {
  Picture picture{bottomUp, bytes};
  return Pump(pipe, &picture, false);
}

int FfmpegPicturesLent(const FfmpegPipe& pipe, size_t pictureBytes) {
  return int((size_t(pipe.videoPipeBytes) + pictureBytes - 1) / pictureBytes);
}

bool FinishFfmpeg(FfmpegPipe* pipe, std::string* error) {
  CloseFd(&pipe->videoFd);
  bool delivered = Pump(pipe, nullptr, true);
  CloseFd(&pipe->audioFd);
  int status = AwaitChild(pipe->pid);
  pipe->pid = -1;
  std::string reason = PassOnAllButReason(ReadReport(pipe->reportFd));
  CloseFd(&pipe->reportFd);
  bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (succeeded && delivered && reason.empty()) return true;
  if (!succeeded)
    *error = Describe(status);
  else if (!delivered)
    *error = "ffmpeg stopped reading the sound";
  else
    *error = "ffmpeg reported an error";
  if (!reason.empty()) *error += ": " + reason;
  return false;
}

// Killed before its inputs close, ffmpeg has no chance to report their end: the reason the
// capture gives is the only message. Its file is a temporary, removed anyway.
void AbortFfmpeg(FfmpegPipe* pipe) {
  if (pipe->pid > 0) {
    kill(pipe->pid, SIGKILL);
    AwaitChild(pipe->pid);
    pipe->pid = -1;
  }
  CloseFd(&pipe->videoFd);
  CloseFd(&pipe->audioFd);
  CloseFd(&pipe->reportFd);
}
