// The Windows screen saver's command line, as Windows, Explorer and the settings dialog write it.
#include "shell/screen_saver_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/param_names.h"

namespace {

// One row of the table. args leaves out the program name, which the test puts in front itself.
// request and window are compared only when accepted is true, so in a refused row their values
// check nothing.
struct CommandCase {
  const char* name;
  std::vector<const char*> args;
  bool accepted;
  SaverRequest request;
  uintptr_t window;
};

// Window numbers are decimal, whether they follow a colon or stand as the next word. 65612 is
// above 65535 on purpose of range: a reader that kept only 16 bits would return 76 for it.
const CommandCase kCases[] = {
    {"NoArgumentIsTheSettings", {}, true, SaverRequest::kSettings, 0},
    {"Run", {"/s"}, true, SaverRequest::kRun, 0},
    {"RunInCapitals", {"/S"}, true, SaverRequest::kRun, 0},
    {"RunWithADash", {"-s"}, true, SaverRequest::kRun, 0},
    {"PreviewWindowAsNextWord", {"/p", "1234"}, true, SaverRequest::kPreview, 1234},
    {"PreviewWindowAfterAColon", {"/P:65612"}, true, SaverRequest::kPreview, 65612},
    {"SettingsAlone", {"/c"}, true, SaverRequest::kSettings, 0},
    {"SettingsOwnedByAWindow", {"/c:5678"}, true, SaverRequest::kSettings, 5678},
    {"SettingsOwnerAsNextWord", {"/c", "42"}, true, SaverRequest::kSettings, 42},
    {"PreviewWithoutWindow", {"/p"}, false, SaverRequest::kPreview, 0},
    {"PreviewWindowNoNumber", {"/p", "x12"}, false, SaverRequest::kPreview, 0},
    {"PreviewTwoWindows", {"/p", "1", "2"}, false, SaverRequest::kPreview, 0},
    {"RunWithSomethingAfter", {"/s", "7"}, false, SaverRequest::kRun, 0},
    {"UnknownLetter", {"/a"}, false, SaverRequest::kSettings, 0},
    {"LongerWord", {"/start"}, false, SaverRequest::kSettings, 0},
    {"NoSlash", {"s"}, false, SaverRequest::kSettings, 0},
    {"Version", {"--version"}, true, SaverRequest::kVersion, 0},
    {"VersionWithSomethingAfter", {"--version", "/s"}, false, SaverRequest::kVersion, 0},
};

class ScreenSaverCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(ScreenSaverCommandTest, ReadsWhatWindowsAsksFor) {
  const CommandCase& test = GetParam();
  // The reader gets an argv shaped like main's, with the program name at index 0, so the row
  // without arguments arrives as a count of 1 and not 0.
  std::vector<const char*> argv = {"keldrovan.scr"};
  argv.insert(argv.end(), test.args.begin(), test.args.end());
  SaverCommand command;
  // ASSERT ends the test on a wrong verdict, so command is looked at only after the reader has
  // reported success.
  ASSERT_EQ(ReadSaverCommand(int(argv.size()), argv.data(), &command), test.accepted);
  if (!test.accepted) return;
  EXPECT_EQ(command.request, test.request);
  EXPECT_EQ(command.window, test.window);
}

// Each row becomes a test of its own, and googletest wants every generated name to be unique, so a
// new row needs a name not yet in the table.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenSaverCommandTest, testing::ValuesIn(kCases), NameByField());

}  // namespace
