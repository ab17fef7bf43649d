// xorg_server_test.cpp -- the private Xorg server that the display-mode tests stand on: it must
// offer exactly the modes asked for, at their rates, and switch between them as a desktop does.
#include "support/xorg_server.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/process.h"

namespace {

void SwitchWithXrandr(const XorgServer& x, const std::string& mode) {
  CommandOutput({"xrandr", "--output", "DUMMY0", "--mode", mode}, {x.envEntry()});
}

}  // namespace

TEST(XorgServerTest, StartsInTheDesktopModeAndSwitchesToAModeAtItsOwnRate) {
  if (const char* reason = XorgUnavailableReason()) GTEST_SKIP() << reason;
  XorgOptions options{
      .desktop = "1024x768@120", .modes = {"800x600@120"}, .minHz = 119, .maxHz = 121};
  XorgServer x(options);
  ASSERT_TRUE(x.ok()) << x.failure();
  ScreenMode mode;
  ASSERT_TRUE(CurrentScreenMode(x.display(), &mode));
  EXPECT_EQ(DescribeMode(mode).substr(0, 9), "1024x768@");
  EXPECT_NEAR(mode.hz, 120, 1.2);

  // The driver's standard 800x600 modes (56 to 85 Hz) lie outside the monitor's range.
  std::string modes = CommandOutput({"xrandr"}, {x.envEntry()});
  EXPECT_EQ(modes.find("800x600 "), std::string::npos) << modes;
  SwitchWithXrandr(x, "800x600_120");
  ASSERT_TRUE(CurrentScreenMode(x.display(), &mode));
  EXPECT_EQ(mode.width, 800);
  EXPECT_EQ(mode.height, 600);
  EXPECT_NEAR(mode.hz, 120, 1.2);
}
