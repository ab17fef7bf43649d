// param_names.h -- readable names for parameterised test cases, so that CTest and a failure
// report say which case broke (font_tga, fps_24, 800x600) rather than dump its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// Text as a test name: letters and digits kept, everything else an underscore.
inline std::string TestNameOf(const std::string& text) {
  std::string name = text;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name.empty() ? "empty" : name;
}

// A number in a test name, which takes no minus sign: -5 is m5.
inline std::string TestNumber(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  return value < 0 ? 'm' + digits : digits;
}

// Names each case by its text parameter (a file name, say).
struct NameByText {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return TestNameOf(info.param);
  }
};

// Names each case of a table by its `name` field.
struct NameByField {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return info.param.name;
  }
};
