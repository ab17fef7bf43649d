// read_file.h -- a whole file read into memory, for the tests that look at what a program wrote,
// a recording, a log or a file of /proc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The file's bytes; empty when it is missing or cannot be read, so the test fails on what it
// expected to find there.
std::string ReadFileText(const std::filesystem::path& path);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
