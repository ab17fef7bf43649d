// The capture's command line read in-process: what it accepts and what it refuses, and why.
#include "capture/capture_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/param_names.h"

namespace {

// What one call of the parser left behind, returned together so that a test can check the verdict,
// the options and the message. The tests read error when ok is false, and print it when a parse
// they need has failed.
struct Parsed {
  bool ok = false;
  CaptureOptions options;
  std::string error;
};

Parsed Parse(std::vector<std::string> args) {
  // The program's name takes argv[0], as in a real command line, so a test lists only what follows
  // it. It goes in before the pointers are taken, since inserting moves the strings.
  args.insert(args.begin(), "keldrovan-capture");
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the parser has
  // returned.
  for (std::string& arg : args) argv.push_back(arg.data());
  // The closing null is part of argv but not of the count: for {"--help"} the parser gets a count
  // of 2 and an array of three pointers.
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.ok = ParseCaptureOptions(int(args.size()), argv.data(), &parsed.options, &parsed.error);
  return parsed;
}

// A command line that must parse, with the mode it must select and, where an output name is given,
// the container its extension must lead to.
struct AcceptedCase {
  const char* name;
  std::vector<std::string> args;
  CaptureMode mode;
  const char* muxer;  // of the output name; null for pictures
};

// GoogleTest finds this overload by argument type and shows the case by its name in messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const AcceptedCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureOptionsAcceptedTest : public testing::TestWithParam<AcceptedCase> {};

// Extensions are the same in any case: an upper-case name is the container it says.
TEST_P(CaptureOptionsAcceptedTest, TakesTheNameInAnyCase) {
  Parsed parsed = Parse(GetParam().args);
  // Stops here on a refusal, since the options of a failed parse say nothing about the mode.
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.mode, GetParam().mode);
  // A null muxer skips the check of the output name. HelpTwice needs that as well: its mode is the
  // video one, but its command line names no output.
  if (GetParam().muxer) {
    ASSERT_NE(OutputMuxer(parsed.options.output), nullptr);
    EXPECT_STREQ(OutputMuxer(parsed.options.output), GetParam().muxer);
  }
}

// HelpTwice is accepted although other options may not be repeated, as the refused cases show.
// PngDirectory passes without a folder of that name being made here: parsing alone does not
// require it to exist.
INSTANTIATE_TEST_SUITE_P(
    Names, CaptureOptionsAcceptedTest,
    testing::Values(
        AcceptedCase{"UpperMp4", {"-o", "t.MP4"}, kModeVideo, "mp4"},
        AcceptedCase{"MixedMov", {"--output", "t.MoV"}, kModeVideo, "mov"},
        AcceptedCase{"UpperMkv", {"-o", "t.MKV"}, kModeVideo, "matroska"},
        AcceptedCase{"LosslessUpperMkv", {"--lossless", "-o", "T.Mkv"}, kModeLossless, "matroska"},
        AcceptedCase{"PngPatternUpper", {"--png", "shot%04d.PNG"}, kModePng, nullptr},
        AcceptedCase{"PngDirectory", {"--png", "shots"}, kModePng, nullptr},
        AcceptedCase{"HelpTwice", {"-h", "--help"}, kModeVideo, nullptr}),
    NameByField());

// A command line that must be refused. The text in says need only be a part of the message, so a
// case can pin the whole wording or just the words that tell its reason apart.
struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureOptionsRefusedTest : public testing::TestWithParam<RefusedCase> {};

// The reason is one line: the program prints it after its name, and nothing else.
TEST_P(CaptureOptionsRefusedTest, SaysWhyInOneLine) {
  Parsed parsed = Parse(GetParam().args);
  EXPECT_FALSE(parsed.ok);
  // Checked even if the parse wrongly succeeded, as the line above does not end the test. The
  // message is printed to show what was said instead.
  EXPECT_NE(parsed.error.find(GetParam().says), std::string::npos) << parsed.error;
  EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
}

// Two spellings of an option count as one, and the repeat message uses the long name: -o with
// --output= is reported as --output. Number errors name the option as typed, so "5 " after -n is
// blamed on -n. The sizes in the SizeAndScale text follow from the smaller of the two whole
// quotients: 2560x1440 holds 800x600 three times across but twice down, hence 2x. Case names
// become parts of test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CaptureOptionsRefusedTest,
    testing::Values(
        RefusedCase{
            "PngPatternJpg", {"--png", "p%d.jpg"}, "--png pattern 'p%d.jpg' must end in .png"},
        RefusedCase{"PngPatternNoExtension", {"--png", "p%d"}, "must end in .png"},
        RefusedCase{"OutputTwice",
                    {"-o", "a.mp4", "-o", "b.mp4"},
                    "option --output is given more than once"},
        RefusedCase{"OutputByBothNames",
                    {"-o", "a.mp4", "--output=b.mp4"},
                    "option --output is given more than once"},
        RefusedCase{"ScaleTwice",
                    {"--scale", "2", "--scale", "3"},
                    "option --scale is given more than once"},
        RefusedCase{"FramesByBothNames",
                    {"-n", "5", "--frames", "6"},
                    "option --frames is given more than once"},
        RefusedCase{"PngTwice",
                    {"--png", "a%d.png", "--png", "b%d.png"},
                    "option --png is given more than once"},
        RefusedCase{"LosslessTwice",
                    {"--lossless", "--lossless"},
                    "option --lossless is given more than once"},
        RefusedCase{"SizeTwice",
                    {"--size", "1920x1080", "--size=2560x1440"},
                    "option --size is given more than once"},
        RefusedCase{
            "DataTwice", {"--data", "a", "--data", "b"}, "option --data is given more than once"},
        RefusedCase{"SizeLeadingSpace", {"--size", " 1920x1080"}, "needs WIDTHxHEIGHT"},
        RefusedCase{"SizeSpaceInside", {"--size", "1920x 1080"}, "needs WIDTHxHEIGHT"},
        RefusedCase{"SizeTrailingSpace", {"--size", "1920x1080 "}, "needs WIDTHxHEIGHT"},
        RefusedCase{"FramesLeadingSpace", {"--frames", " 5"}, "--frames needs a whole number"},
        RefusedCase{"FramesTrailingSpace", {"-n", "5 "}, "-n needs a whole number"},
        RefusedCase{"FpsLeadingTab", {"--fps=\t60"}, "--fps needs a whole number"},
        RefusedCase{"StartSpaceAfterSign", {"--start", "+ 5"}, "--start needs a whole number"},
        RefusedCase{"UnknownOption", {"--colour"}, "unknown option '--colour'"},
        RefusedCase{"MissingValue", {"--frames"}, "needs a value"},
        RefusedCase{"FramesNotANumber", {"--frames", "12x"}, "whole number from 1 to"},
        RefusedCase{"NoFrames", {"--frames", "0", "-o", "a.mkv"}, "whole number"},
        RefusedCase{"RateTooHigh", {"--fps=1001"}, "--fps needs a whole number from 1 to 1000"},
        RefusedCase{"NegativeStart", {"--start", "-1"}, "from 0 to"},
        RefusedCase{"ScaleZero", {"--scale", "0"}, "--scale needs a whole number from 1 to 4"},
        RefusedCase{"ScaleFive", {"--scale", "5"}, "--scale needs a whole number from 1 to 4"},
        RefusedCase{"SizeTooSmall",
                    {"--size", "640x480"},
                    "too small for the 800x600 picture: sizes from 800x600 up fit"},
        RefusedCase{"SizeAndScale",
                    {"--size", "1920x1080", "--scale", "2"},
                    "cannot be combined: --size takes the largest whole scale that fits "
                    "(1920x1080: 1x, 2560x1440: 2x, 3840x2160: 3x)"},
        RefusedCase{"SizeNotASize", {"--size", "1920"}, "needs WIDTHxHEIGHT"},
        RefusedCase{"SizeOddForH264", {"--size", "1921x1080"}, "even width and height"},
        RefusedCase{"SampleRateOther", {"--sample-rate", "22050"}, "44100 or 48000"},
        RefusedCase{"SampleRateOfPictures",
                    {"--png", "a%d.png", "--sample-rate", "48000"},
                    "pictures have no sound"},
        RefusedCase{"UnknownContainer", {"-o", "intro.avi"}, ".mp4, .mkv or .mov"},
        RefusedCase{"LosslessNotMatroska", {"--lossless", "-o", "a.mp4"}, ".mkv"},
        RefusedCase{"PatternWithTwoFields", {"--png", "a%d%d.png"}, "one field"},
        RefusedCase{"PatternFieldInFolderName", {"--png", "a%d/b.png"}, "one field"},
        RefusedCase{"PngWithOutput", {"--png", "a%d.png", "-o", "a.mkv"}, "cannot be"}),
    NameByField());

// A sign is still a sign: the range decides.
TEST(CaptureOptionsNumberTest, SignedNumbersAreReadAndRangeChecked) {
  // The sign is accepted only directly before the digits: "+5" gives 5, while "+ 5" is among the
  // refused cases above.
  Parsed plus = Parse({"--start", "+5", "-o", "a.mkv"});
  ASSERT_TRUE(plus.ok) << plus.error;
  EXPECT_EQ(plus.options.start, 5);
  Parsed minus = Parse({"--start", "-1"});
  EXPECT_FALSE(minus.ok);
  // The message must be the one about the range, which shows that -1 was read as a number and then
  // found too small, not taken for another option.
  EXPECT_NE(minus.error.find("from 0 to"), std::string::npos) << minus.error;
}

TEST(CaptureOptionsHelpTest, HelpIsAskedForAndNamesEveryOption) {
  Parsed parsed = Parse({"--help"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.options.help);
  // The counterpart without --help, so that a flag that is set for every command line would not
  // pass.
  EXPECT_FALSE(Parse({"-o", "a.mkv"}).options.help);
  const std::string help = CaptureHelpText();
  // The list mixes option names with phrases and values the text must mention, each looked for as
  // a plain substring. A new option is covered here only once it is added to the list.
  for (const char* option :
       {"--output", "--frames", "--fps", "--start", "--lossless", "--png", "--scale", "--size",
        "--sample-rate", "Default 48000 for H.264", "44100, the module's own, for --lossless",
        "BT.709", "--help", "7615", "Exit status"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
