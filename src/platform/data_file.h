// data_file.h -- opening the intro's data files (its pictures and its module) so that no file
// can stall or swamp the start-up: the open never waits, whatever the name stands for, and only
// a regular file is read. Each port implements it (data_file_posix.cpp on Linux and in the page,
// win32/data_file_win32.cpp on Windows).
#pragma once

#include <cstdint>
#include <cstdio>

// The largest module the music layer reads. Tracker modules are small: a song's patterns take a
// few hundred KiB, its samples a few MiB, and the biggest modules of the large archives, made of
// long sampled recordings, hold a few tens of MiB. 128 MiB is well above any of them and still
// a small part of the memory of a machine that runs the intro, which the capture needs three
// times over (itself and its two renderers each read the module). A larger file, or one that
// never ends, is refused rather than read until memory runs out.
constexpr uint64_t kMusicFileLimit = uint64_t(128) << 20;
// A picture is read only as far as its own header says, up to the loader's own limit.
constexpr uint64_t kNoFileLimit = UINT64_MAX;

enum DataFileFault {
  kDataFileFine,
  kDataFileUnopened,    // it cannot be opened: errno says why (a missing file, no permission)
  kDataFileNotRegular,  // a directory, a FIFO, a device or a socket
  kDataFileTooLarge,    // more bytes than the limit it is read with
};

// What was found at the path.
struct DataFileCheck {
  DataFileFault fault = kDataFileFine;
  int error = 0;               // for kDataFileUnopened: the errno of the open
  const char* kind = nullptr;  // for kDataFileNotRegular: "a directory", "a FIFO", ...
  uint64_t size = 0;           // of a regular file
};

// Opens `path` for binary reading without ever waiting in the open (a FIFO with no writer, a
// device that is slow to answer) and keeps it open only when it is a regular file of at most
// maxBytes. Null otherwise, with *check saying why.
std::FILE* OpenDataFile(const char* path, uint64_t maxBytes, DataFileCheck* check);

// The reason a check failed, in a few words ("not a regular file (a FIFO)", "larger than
// 128 MiB", "No such file or directory").
const char* DescribeDataFileCheck(const DataFileCheck& check, uint64_t maxBytes, char* buffer,
                                  size_t room);

// As OpenDataFile; a file that cannot be opened or is refused is named on standard error with
// the reason ("music.xm: not a regular file (a directory)", "logo.tga: No such file or
// directory") before the caller fails. *size, when asked for, gets the size of the file opened.
std::FILE* OpenDataFileOrSay(const char* path, uint64_t maxBytes, uint64_t* size = nullptr);

// The one line that names a data file refused and says why: "PATH: REASON" on standard error.
void SayDataFileRefused(const char* path, const char* reason);
