// The hack's command line as xscreensaver and its settings dialog write it.
#include "saver/saver_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/param_names.h"

namespace {

// One command line that must be accepted, with what is to be read from it. Refused ones have a
// test of their own below.
struct OptionCase {
  const char* name;
  std::vector<const char*> args;
  // Null in the rows that run without the variable.
  const char* variable;  // XSCREENSAVER_WINDOW
  SaverPlace place;
  // 0 in every row whose place is not kHostWindow.
  unsigned long window;
  bool sound;
};

// The variable counts only together with -root: with -window it is ignored, an explicit -window-id
// beats it, and text that is no number leaves the plain root instead of failing.
const OptionCase kCases[] = {
    {"NothingIsAWindowOfItsOwn", {}, nullptr, SaverPlace::kOwnWindow, 0, false},
    {"WindowIdInHex",
     {"-window-id", "0x1a00007"},
     nullptr,
     SaverPlace::kHostWindow,
     0x1a00007,
     false},
    {"WindowIdInDecimal",
     {"-window-id", "4194312"},
     nullptr,
     SaverPlace::kHostWindow,
     4194312,
     false},
    {"DoubleDashes",
     {"--window-id", "0x42", "--sound"},
     nullptr,
     SaverPlace::kHostWindow,
     0x42,
     true},
    {"RootIsTheRoot", {"-root"}, nullptr, SaverPlace::kRoot, 0, false},
    {"RootIsTheHostsWindowWhenNamed",
     {"--root"},
     "0x600008",
     SaverPlace::kHostWindow,
     0x600008,
     false},
    {"RootWithAVariableThatIsNoNumber", {"-root"}, "nowhere", SaverPlace::kRoot, 0, false},
    {"WindowIgnoresTheVariable", {"-window"}, "0x600008", SaverPlace::kOwnWindow, 0, false},
    {"WindowIdWinsOverTheVariable",
     {"-root", "-window-id", "0x77"},
     "0x600008",
     SaverPlace::kHostWindow,
     0x77,
     false},
    {"Sound", {"-sound", "-root"}, nullptr, SaverPlace::kRoot, 0, true},
};

class SaverOptionsTest : public testing::TestWithParam<OptionCase> {};

TEST_P(SaverOptionsTest, ReadsThePlaceAndTheSound) {
  const OptionCase& test = GetParam();
  // The program name takes argv[0], so the row's arguments start at index 1. No null pointer
  // follows the last one, so the count is the only bound.
  std::vector<const char*> argv = {"keldrovan-screensaver"};
  argv.insert(argv.end(), test.args.begin(), test.args.end());
  SaverOptions options;
  std::string bad;
  ASSERT_TRUE(ReadSaverOptions(int(argv.size()), argv.data(), test.variable, &options, &bad))
      << bad;
  EXPECT_EQ(options.place, test.place);
  EXPECT_EQ(options.window, test.window);
  EXPECT_EQ(options.sound, test.sound);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaverOptionsTest, testing::ValuesIn(kCases), NameByField());

TEST(SaverOptionsTest, NamesTheOptionItDoesNotKnow) {
  // In order: an unknown option, a missing value, zero, a negative number, letters after the
  // digits, and a word without a dash.
  const std::vector<std::vector<const char*>> refused = {{"x", "-fps"},
                                                         {"x", "-window-id"},
                                                         {"x", "-window-id", "0"},
                                                         {"x", "-window-id", "-5"},
                                                         {"x", "-window-id", "12abc"},
                                                         {"x", "root"}};
  // Matched to the rows above by index, so extend both together. A bad value is reported with its
  // option, joined by one space.
  const char* named[] = {"-fps",          "-window-id",       "-window-id 0",
                         "-window-id -5", "-window-id 12abc", "root"};
  for (size_t i = 0; i < refused.size(); ++i) {
    // Fresh for each row, so a name left by the previous one cannot satisfy the check.
    SaverOptions options;
    std::string bad;
    EXPECT_FALSE(
        ReadSaverOptions(int(refused[i].size()), refused[i].data(), nullptr, &options, &bad));
    EXPECT_EQ(bad, named[i]);
  }
  std::string usage = SaverUsage("/usr/libexec/xscreensaver/keldrovan-screensaver", "-fps");
  // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
  // folder is cut from the program's path, and the text after the first line stays free.
  EXPECT_EQ(usage.rfind("keldrovan-screensaver: unrecognised option \"-fps\"\n", 0), 0u) << usage;
}

}  // namespace
