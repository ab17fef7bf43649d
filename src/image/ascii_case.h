// ascii_case.h -- case folding of ASCII letters only, whatever the locale: file name extensions
// (".TGA", ".MP4") are compared without case.
#pragma once

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
