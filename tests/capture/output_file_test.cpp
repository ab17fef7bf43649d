// Where the capture's result goes: it appears whole or not at all, through a symbolic link where
// the link points, pictures into a folder by number, and a full disk or an interruption leaves
// the older file as it was and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_run.h"
#include "support/param_names.h"

namespace {

// A folder given to --png gets the pictures named by frame number, and no temporary is left.
TEST_F(CaptureTest, PngIntoADirectoryNamesFramesByNumber) {
  ASSERT_EQ(mkdir((dir / "shots").c_str(), 0755), 0);
  ProcessResult run = Capture(dir, {"--png", "shots", "--frames", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  for (const char* name : {"frame-00000.png", "frame-00001.png", "frame-00002.png"})
    EXPECT_EQ(Probe(dir / ("shots/" + std::string(name)), "v:0", "stream=codec_name"),
              "codec_name=png")
        << name;
  EXPECT_TRUE(ReadFile(dir / "shots/frame-00003.png").empty());
  EXPECT_EQ(dir.List().size(), 5u);  // the four data files and the folder: no temporary left
}

TEST_F(CaptureTest, InterruptedCaptureLeavesNoPartialFile) {
  std::vector<std::string> before = dir.List();
  RunningProcess process =
      StartProcess(CaptureCommand(dir, {"--lossless", "--frames", "1000000", "-o", "intro.mkv"}));
  // Waits until ffmpeg has begun the temporary file: the capture is then well under way.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < deadline && ProcessAlive(process)) {
    for (const std::string& name : dir.List()) {
      struct stat info {};
      if (name.rfind(".intro.mkv.", 0) == 0 && stat((dir / name).c_str(), &info) == 0 &&
          info.st_size > 0)
        started = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(started);
  kill(process.pid, SIGINT);
  ExpectFailedLeavingNothing(WaitProcess(process, 60), 2, "interrupted", dir, before);
}

// An output that is there and no regular file (a FIFO, a device, a socket, itself or through a
// link) is refused before anything is drawn, named with what it is, and left as it was: a
// result is only ever renamed over a file. The device node made in the scratch folder is
// /dev/null's (1, 3); a user who may not make one has the link to /dev/null itself, which such a
// user cannot replace even when the capture is at fault.
struct NotAFileCase {
  const char* name;
  std::vector<std::string> args;  // "OUT" stands for the scratch folder
  const char* thing;              // the name in the folder that is no file
  const char* makes;              // "fifo", "device", "socket", or "link:TARGET" ("OUT" too)
  const char* says;
};

void PrintTo(const NotAFileCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureNotAFileTest : public CaptureTest, public testing::WithParamInterface<NotAFileCase> {};

// Makes the thing; false when this user may not (a device node without CAP_MKNOD). A link's
// target is "OUT/fifo" or "OUT/dnode", which the test makes first, or a path of the system.
bool MakeThing(const std::string& path, const std::string& makes, const std::string& folder) {
  if (makes == "fifo") return mkfifo(path.c_str(), 0644) == 0;
  if (makes == "device") return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (makes == "socket") {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
  }
  std::string target = makes.substr(5);
  if (target.rfind("OUT/", 0) == 0) target = folder + "/" + target.substr(4);
  return symlink(target.c_str(), path.c_str()) == 0;
}

// The type and the device numbers of what a name leads to.
std::pair<mode_t, dev_t> What(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_mode & S_IFMT, info.st_rdev};
}

TEST_P(CaptureNotAFileTest, RefusedBeforeDrawingAndLeftAsItWas) {
  const NotAFileCase& c = GetParam();
  // A capture that failed this test as root would rename its video over the system's own
  // /dev/null; the device node in the scratch folder stands for it then.
  if (std::string(c.makes) == "link:/dev/null" && geteuid() == 0)
    GTEST_SKIP() << "run as root, a faulty capture would replace /dev/null itself";
  std::string thing = dir / c.thing;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  MakeThing(dir / "dnode", "device", dir.path());
  if (!MakeThing(thing, c.makes, dir.path()) || What(thing).first == 0)
    GTEST_SKIP() << "this user cannot make a device node";
  std::vector<std::string> before = dir.List();
  std::pair<mode_t, dev_t> was = What(thing);
  struct stat nullBefore {};
  ASSERT_EQ(stat("/dev/null", &nullBefore), 0);

  std::vector<std::string> args = c.args;
  for (std::string& arg : args)
    if (arg.rfind("OUT/", 0) == 0) arg = dir / arg.substr(4);
  ProcessResult run = Capture(dir, args);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.stderrText,
            "keldrovan-capture: cannot write " + thing + ": it is " + c.says + "\n");
  EXPECT_EQ(What(thing), was) << "what stood there is no more what it was";
  struct stat nullAfter {};
  ASSERT_EQ(stat("/dev/null", &nullAfter), 0);
  EXPECT_TRUE(S_ISCHR(nullAfter.st_mode) && nullAfter.st_ino == nullBefore.st_ino);
  EXPECT_EQ(dir.List(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CaptureNotAFileTest,
    testing::Values(
        NotAFileCase{"Fifo", {"--frames", "1", "-o", "OUT/o.mp4"}, "o.mp4", "fifo", "a FIFO"},
        NotAFileCase{
            "LinkToFifo", {"--frames", "1", "-o", "OUT/l.mkv"}, "l.mkv", "link:OUT/fifo", "a FIFO"},
        NotAFileCase{
            "DeviceNode", {"--frames", "1", "-o", "OUT/d.mp4"}, "d.mp4", "device", "a device"},
        NotAFileCase{"LinkToDeviceNode",
                     {"--frames", "1", "-o", "OUT/x.mp4"},
                     "x.mp4",
                     "link:OUT/dnode",
                     "a device"},
        NotAFileCase{"LinkToDevNull",
                     {"--frames", "1", "-o", "OUT/n.mp4"},
                     "n.mp4",
                     "link:/dev/null",
                     "a device"},
        NotAFileCase{"Socket", {"--frames", "1", "-o", "OUT/s.mkv"}, "s.mkv", "socket", "a socket"},
        NotAFileCase{"PngFrameIsFifo",
                     {"--frames", "3", "--png", "OUT/p%d.png"},
                     "p1.png",
                     "fifo",
                     "a FIFO"}),
    NameByField());

// An output name that is a symbolic link to a file in another folder: the video goes to the
// target, the temporary file beside it, and the link stays a link.
TEST_F(CaptureTest, AnOutputLinkIsWrittenWhereItPoints) {
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir / "elsewhere/real.mkv", {'o', 'l', 'd'}));
  ASSERT_EQ(symlink("elsewhere/real.mkv", (dir / "link.mkv").c_str()), 0);
  std::vector<std::string> before = dir.List();
  ProcessResult run = Capture(dir, {"--lossless", "--frames", "3", "-o", "link.mkv"});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  struct stat info {};
  ASSERT_EQ(lstat((dir / "link.mkv").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "link.mkv"), "elsewhere/real.mkv");
  EXPECT_EQ(Probe(dir / "elsewhere/real.mkv", "v:0", "stream=nb_read_frames", true),
            "nb_read_frames=3");
  EXPECT_EQ(dir.List(), before);
  std::vector<std::string> inElsewhere;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "elsewhere"))
    inElsewhere.push_back(entry.path().filename().string());
  EXPECT_EQ(inElsewhere, std::vector<std::string>{"real.mkv"});
}

// A small file system of the test's own (tmpfs), which the capture fills up.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, uint64_t bytes) : path_(path) {
    mkdir(path.c_str(), 0755);
    std::string size = "size=" + std::to_string(bytes);
    if (mount("keldrovan-test", path.c_str(), "tmpfs", 0, size.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Fills it until `left` bytes are free (to the page).
  bool LeaveFree(uint64_t left) {
    struct statvfs info {};
    if (statvfs(path_.c_str(), &info) != 0) return false;
    uint64_t free = uint64_t(info.f_bavail) * info.f_frsize;
    if (free < left) return false;
    return WriteFile(*this / "filler", std::vector<uint8_t>(size_t(free - left), 0));
  }

  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// The disk fills up while ffmpeg writes: at the very end of a video (MP4's index, Matroska's
// cues and header), which ffmpeg 5.1 reports and still exits 0 after, or halfway through the
// pictures. The capture fails with ffmpeg's reason, the older file of the name is as it was,
// and nothing else is left.
struct DiskFullCase {
  const char* name;
  std::vector<std::string> args;  // the output: "OUT" is replaced by the name on the small disk
  const char* older;              // the older file of that name
  double share;                   // of the whole output, the room there is
  int64_t shortBy;                // bytes less than that
};

void PrintTo(const DiskFullCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureDiskFullTest : public CaptureTest, public testing::WithParamInterface<DiskFullCase> {};

std::vector<std::string> WithOutput(std::vector<std::string> args, const std::string& folder) {
  for (std::string& arg : args)
    if (arg.rfind("OUT", 0) == 0) arg = folder + "/" + arg.substr(3);
  return args;
}

uint64_t BytesIn(const std::string& folder) {
  uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += entry.file_size();
  return bytes;
}

TEST_P(CaptureDiskFullTest, FailsWithFfmpegsReasonAndKeepsTheOlderFile) {
  const DiskFullCase& c = GetParam();
  // The whole output first, on the ordinary disk, for its size.
  ASSERT_EQ(mkdir((dir / "whole").c_str(), 0755), 0);
  ProcessResult whole = Capture(dir, WithOutput(c.args, dir / "whole"));
  ASSERT_EQ(whole.exitCode, 0) << whole.stderrText;
  uint64_t size = BytesIn(dir / "whole");

  SmallDisk disk(dir / "small", 2 * size + (1 << 20));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs of its own here: " << disk.error();
  std::vector<uint8_t> older(5000);
  for (size_t i = 0; i < older.size(); ++i) older[i] = uint8_t(i * 7 + 3);
  ASSERT_TRUE(WriteFile(disk / c.older, older));
  ASSERT_TRUE(disk.LeaveFree(uint64_t(double(size) * c.share) - uint64_t(c.shortBy)));
  std::vector<std::string> before = disk.List();

  ProcessResult run = Capture(dir, WithOutput(c.args, dir / "small"));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 2) << run.stderrText;
  // The capture's own line gives the line of ffmpeg's that says what failed, whatever ffmpeg
  // printed after it ("Last message repeated 4 times", "Conversion failed!").
  size_t line = run.stderrText.find("keldrovan-capture: ffmpeg failed (exit status 1): ");
  ASSERT_NE(line, std::string::npos) << run.stderrText;
  std::string said = run.stderrText.substr(line, run.stderrText.find('\n', line) - line);
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << run.stderrText;
  EXPECT_TRUE(ReadFile(disk / c.older) == older) << "the older file was changed";
  EXPECT_EQ(disk.List(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CaptureDiskFullTest,
    testing::Values(
        DiskFullCase{"Mp4AtTheEnd", {"--frames", "60", "-o", "OUTt.mp4"}, "t.mp4", 1.0, 4096},
        DiskFullCase{"MkvAtTheEnd", {"--frames", "60", "-o", "OUTt.mkv"}, "t.mkv", 1.0, 4096},
        DiskFullCase{"PngHalfway", {"--frames", "20", "--png", "OUTp%02d.png"}, "p05.png", 0.5, 0}),
    NameByField());

}  // namespace
