// TgaImage against files the test writes itself: the extension check, the decoded layout, the
// refused headers, short files and sizes that would not fit, and a cross-check with stb_image.
#include "image/tga_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/param_names.h"
#include "support/temp_dir.h"
#include "support/tga_file.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Contents(const TgaImage& image) {
  size_t size = size_t(image.Width()) * image.Height() * (image.BitsPerPixel() / 8);
  if (!image.Pixels()) return {};
  return Bytes(image.Pixels(), image.Pixels() + size);
}

// An image already held, so that every case also shows replacing or keeping it.
constexpr uint16_t kOldWidth = 1, kOldHeight = 2;
const Bytes kOldPixels = {1, 2, 3, 4, 5, 6, 7, 8};

void LoadOldImage(TgaImage& image) {
  ASSERT_TRUE(WriteBytes("old.tga", TrueColourTga(kOldWidth, kOldHeight, 32, kOldPixels)));
  ASSERT_TRUE(image.LoadFromFile("old.tga"));
  ASSERT_EQ(Contents(image), kOldPixels);
}

// ---------------------------------------------------------------------------------------------
// Extension: only the whole text after the last dot counts, compared without ASCII case.

struct NameCase {
  const char* path;
  bool loads;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.path << (c.loads ? "\" loads" : "\" is refused");
}

class TgaExtensionTest : public testing::TestWithParam<NameCase> {};

TEST_P(TgaExtensionTest, OnlyTheTextAfterTheLastDotDecides) {
  TempDir folder{TempDir::kEnter};
  ASSERT_TRUE(folder.ok());
  std::filesystem::path path = GetParam().path;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // A valid picture under every name, so only the name can make the load fail.
  ASSERT_TRUE(WriteBytes(path, TrueColourTga(1, 1, 24, {9, 8, 7})));

  TgaImage image;
  EXPECT_EQ(image.LoadFromFile(GetParam().path), GetParam().loads);
  EXPECT_EQ(image.Width(), GetParam().loads ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TgaExtensionTest,
    testing::Values(NameCase{"font.tga", true}, NameCase{"FONT.TGA", true},
                    NameCase{"font.Tga", true}, NameCase{".tga", true}, NameCase{"font", false},
                    NameCase{"font.tg", false}, NameCase{"font.tgax", false},
                    NameCase{"font.", false}, NameCase{"font.tga.bak", false},
                    NameCase{"pics.tga/font", false}, NameCase{"pics.tga/font.bmp", false}),
    [](const testing::TestParamInfo<NameCase>& info) { return TestNameOf(info.param.path); });

// ---------------------------------------------------------------------------------------------
// Decoding: every file is loaded into a record that already holds an image, from the file and
// from its bytes in memory alike. A file that loads replaces the image and all three sizes; a
// refused one leaves the old image as it was.

struct DecodeCase {
  const char* name;
  Bytes file;
  bool loads;
  uint32_t width, height, bits;
  Bytes pixels;           // expected buffer when the file loads
  const char* says = "";  // for a refused file: the reason the record gives
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class TgaDecodeTest : public testing::TestWithParam<DecodeCase> {};

void ExpectDecoded(const DecodeCase& c, const TgaImage& image, const uint8_t* oldBuffer) {
  if (c.loads) {
    EXPECT_EQ(image.Width(), c.width);
    EXPECT_EQ(image.Height(), c.height);
    EXPECT_EQ(image.BitsPerPixel(), c.bits);
    EXPECT_EQ(Contents(image), c.pixels);
    if (c.width == 0 || c.height == 0) {
      EXPECT_EQ(image.Pixels(), nullptr);
    }
    EXPECT_STREQ(image.Failure(), "");
  } else {
    EXPECT_STREQ(image.Failure(), c.says);
    EXPECT_EQ(image.Pixels(), oldBuffer);
    EXPECT_EQ(image.Width(), kOldWidth);
    EXPECT_EQ(image.Height(), kOldHeight);
    EXPECT_EQ(image.BitsPerPixel(), 32u);
    EXPECT_EQ(Contents(image), kOldPixels);
  }
}

TEST_P(TgaDecodeTest, LoadsAsExpectedOrLeavesTheOldImage) {
  const DecodeCase& c = GetParam();
  TempDir folder{TempDir::kEnter};
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(WriteBytes("case.tga", c.file));
  TgaImage fromFile, fromMemory;
  LoadOldImage(fromFile);
  LoadOldImage(fromMemory);
  const uint8_t* oldFileBuffer = fromFile.Pixels();
  const uint8_t* oldMemoryBuffer = fromMemory.Pixels();

  ASSERT_EQ(fromFile.LoadFromFile("case.tga"), c.loads) << "from the file";
  ExpectDecoded(c, fromFile, oldFileBuffer);
  ASSERT_EQ(fromMemory.LoadFromMemory(c.file.data(), c.file.size()), c.loads) << "from memory";
  ExpectDecoded(c, fromMemory, oldMemoryBuffer);
}

// 3x2 true colour as stored: bottom row first, blue-green-red.
const Bytes k3x2Body = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

Bytes Cut(Bytes file, size_t size) {
  file.resize(size);
  return file;
}

// A 2x2 file with a full body, refused only for its header fields.
Bytes TwoByTwo(uint8_t type, uint8_t depth, uint8_t colourMap = 0) {
  return TgaFile(type, 2, 2, depth, Bytes(16, 0x55), colourMap);
}

DecodeCase Refuse(const char* name, Bytes file, const char* says) {
  return {name, std::move(file), false, 0, 0, 0, {}, says};
}

// The ID field (byte 0 its length) lies between the header and the pixels.
Bytes WithId(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, const Bytes& id,
             const Bytes& pixels, uint8_t descriptor = 0) {
  Bytes file = TgaFile(type, width, height, depth, id, 0, uint8_t(id.size()));
  file[17] = descriptor;
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

constexpr uint8_t kTopFirst = 0x20;

const DecodeCase kDecodeCases[] = {
    {"TrueColour24TopRowFirstRgb",
     TgaFile(2, 3, 2, 24, k3x2Body),
     true,
     3,
     2,
     24,
     {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
    {"TrueColour32KeepsAlphaFourth",
     TgaFile(2, 2, 1, 32, {1, 2, 3, 200, 4, 5, 6, 100}),
     true,
     2,
     1,
     32,
     {3, 2, 1, 200, 6, 5, 4, 100}},
    // Three rows: the middle one stays in place and is only swizzled.
    {"TrueColour32OddRowCount",
     TgaFile(2, 1, 3, 32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
     true,
     1,
     3,
     32,
     {11, 10, 9, 12, 7, 6, 5, 8, 3, 2, 1, 4}},
    {"Grey8AsStoredNotFlipped",
     TgaFile(3, 3, 2, 8, {1, 2, 3, 4, 5, 6}),
     true,
     3,
     2,
     8,
     {1, 2, 3, 4, 5, 6}},
    {"Grey24AsStored",
     TgaFile(3, 1, 2, 24, {1, 2, 3, 4, 5, 6}),
     true,
     1,
     2,
     24,
     {1, 2, 3, 4, 5, 6}},
    // The ID field is skipped: the pixels start after it.
    {"IdFieldSkippedGrey", WithId(3, 2, 1, 8, {1, 2, 3, 4, 5}, {7, 9}), true, 2, 1, 8, {7, 9}},
    {"IdFieldSkippedTrueColour",
     WithId(2, 3, 2, 24, Bytes(42, 0x2A), k3x2Body),
     true,
     3,
     2,
     24,
     {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
    // Rows stored top first (descriptor bit 5) keep their order; only the channels turn.
    {"TopRowFirstKeptInOrder",
     WithId(2, 3, 2, 24, {}, k3x2Body, kTopFirst),
     true,
     3,
     2,
     24,
     {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}},
    {"TopRowFirst32WithIdAndAlpha",
     WithId(2, 1, 2, 32, Bytes(42, 7), {1, 2, 3, 200, 4, 5, 6, 100}, kTopFirst | 8),
     true,
     1,
     2,
     32,
     {3, 2, 1, 200, 6, 5, 4, 100}},
    // Grey keeps its rows as stored whatever the origin.
    {"GreyTopRowFirstAsStored", WithId(3, 1, 2, 8, {}, {1, 2}, kTopFirst), true, 1, 2, 8, {1, 2}},
    // A file ending inside its ID lacks all its pixels: 255 as any other missing byte.
    {"EndInsideIdFills255",
     Cut(WithId(2, 1, 1, 24, Bytes(10, 1), {}), 22),
     true,
     1,
     1,
     24,
     {255, 255, 255}},
    // 64 KiB may be missing (one row of the widest picture), no more.
    {"MissingUpTo64KiBFills255", TgaFile(2, 16384, 1, 32), true, 16384, 1, 32, Bytes(65536, 255)},
    {"ZeroWidthIsEmpty", TgaFile(2, 0, 5, 24), true, 0, 5, 24, {}},
    {"ZeroHeightIsEmpty", TgaFile(3, 7, 0, 8, {1, 2}), true, 7, 0, 8, {}},
    // Missing true-colour bytes read as 255, wherever they land after the flip.
    {"TrueColourEarlyEndFills255",
     TgaFile(2, 2, 2, 24, {1, 2, 3, 4, 5}),
     true,
     2,
     2,
     24,
     {255, 255, 255, 255, 255, 255, 3, 2, 1, 255, 5, 4}},
    {"TrueColourNoBodyAll255", TgaFile(2, 1, 1, 32), true, 1, 1, 32, {255, 255, 255, 255}},
    {"GreyEarlyEndZeroFilled", TgaFile(3, 2, 2, 8, {7, 8, 9}), true, 2, 2, 8, {7, 8, 9, 0}},
    {"HeaderLackingDescriptorPasses",
     Cut(TgaFile(2, 1, 1, 24), 17),
     true,
     1,
     1,
     24,
     {255, 255, 255}},
    {"GreyHeaderLackingDescriptorPasses", Cut(TgaFile(3, 2, 1, 8), 17), true, 2, 1, 8, {0, 0}},
    Refuse("HeaderCutBeforeDepthRefused", Cut(TgaFile(2, 1, 1, 24), 16),
           "header cut short (16 of 18 bytes)"),
    Refuse("HeaderCutInWidthRefused", Cut(TgaFile(2, 1, 1, 24), 13),
           "header cut short (13 of 18 bytes)"),
    Refuse("CutAfterTenBytesRefused", Cut(TgaFile(2, 1, 1, 24), 10),
           "header cut short (10 of 18 bytes)"),
    Refuse("EmptyFileRefused", {}, "header cut short (0 of 18 bytes)"),
    Refuse("ColourMappedType1Refused", TwoByTwo(1, 8), "colour-mapped (type 1)"),
    Refuse("RleTrueColourType10Refused", TwoByTwo(10, 24), "RLE-compressed (type 10)"),
    Refuse("RleColourMappedType9Refused", TwoByTwo(9, 8), "RLE-compressed (type 9)"),
    Refuse("RleGreyType11Refused", TwoByTwo(11, 8), "RLE-compressed (type 11)"),
    Refuse("NoImageType0Refused", TwoByTwo(0, 24), "not a TGA of type 2 or 3 (type 0)"),
    Refuse("ColourMapTypeNonZeroRefused", TwoByTwo(2, 24, 1), "colour-mapped (colour-map type 1)"),
    Refuse("Depth15Refused", TwoByTwo(2, 15), "15 bits a pixel (24 or 32 are read)"),
    Refuse("Depth16Refused", TwoByTwo(2, 16), "16 bits a pixel (24 or 32 are read)"),
    Refuse("Depth0Refused", TwoByTwo(2, 0), "0 bits a pixel (24 or 32 are read)"),
    Refuse("Depth255Refused", TwoByTwo(2, 255), "255 bits a pixel (24 or 32 are read)"),
    Refuse("GreyDepth16Refused", TwoByTwo(3, 16), "16 bits a pixel (8, 24 or 32 are read)"),
    // The true-colour reader needs three bytes per pixel; an 8-bit buffer would be overrun.
    Refuse("TrueColour8BitRefused", TwoByTwo(2, 8), "8 bits a pixel (24 or 32 are read)"),
    // Sides above 16384 are refused; so is a header that promises far more than the file holds
    // (18 bytes claiming a GiB), before anything is allocated.
    Refuse("Oversized65535Square32Refused", TgaFile(2, 65535, 65535, 32, Bytes(64, 1)),
           "too large (65535x65535; at most 16384 a side)"),
    Refuse("Oversized65535Square24Refused", TgaFile(2, 65535, 65535, 24, Bytes(64, 1)),
           "too large (65535x65535; at most 16384 a side)"),
    Refuse("Oversized32768Square32Refused", TgaFile(2, 32768, 32768, 32, Bytes(64, 1)),
           "too large (32768x32768; at most 16384 a side)"),
    Refuse("OversizedGrey32Refused", TgaFile(3, 32768, 32768, 32, Bytes(64, 1)),
           "too large (32768x32768; at most 16384 a side)"),
    Refuse("Header16384SquareRefused", TgaFile(2, 16384, 16384, 32),
           "too large for its file (16384x16384 pixels, far more than it holds)"),
    Refuse("MissingOneByteMoreThan64KiBRefused", TgaFile(3, 16384, 5, 8, Bytes(16383, 1)),
           "too large for its file (16384x5 pixels, far more than it holds)"),
};

INSTANTIATE_TEST_SUITE_P(Files, TgaDecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What may stand in place of the picture instead of a file that can be read: each is refused,
// at once (a FIFO nobody writes to would hold an ordinary open for good, a device that never
// ends would be read without end), and the record keeps its old image.
struct PlaceCase {
  const char* name;
  bool (*make)(const char* path);  // puts the thing in place; false when that failed
  const char* says;                // the reason the record gives
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.name;
}

// A valid picture that cannot be opened for reading is refused like a missing one.
bool MakeUnreadable(const char* path) {
  return WriteBytes(path, TrueColourTga(1, 1, 24, {9, 8, 7})) && chmod(path, 0) == 0;
}

const PlaceCase kPlaceCases[] = {
    {"Missing", [](const char*) { return true; }, "No such file or directory"},
    {"Directory", [](const char* path) { return mkdir(path, 0755) == 0; },
     "not a regular file (a directory)"},
    {"Unreadable", MakeUnreadable, "Permission denied"},
    {"Fifo", [](const char* path) { return mkfifo(path, 0644) == 0; },
     "not a regular file (a FIFO)"},
    {"LinkToDevZero", [](const char* path) { return symlink("/dev/zero", path) == 0; },
     "not a regular file (a device)"},
};

class TgaPlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(TgaPlaceTest, RefusedAndTheOldImageKept) {
  TempDir folder{TempDir::kEnter};
  ASSERT_TRUE(folder.ok());
  TgaImage image;
  LoadOldImage(image);
  ASSERT_TRUE(GetParam().make("case.tga"));
  if (GetParam().make == MakeUnreadable) {
    if (std::FILE* probe = std::fopen("case.tga", "rb")) {
      std::fclose(probe);
      GTEST_SKIP() << "this user reads files without read permission";
    }
  }

  EXPECT_FALSE(image.LoadFromFile("case.tga"));
  EXPECT_STREQ(image.Failure(), GetParam().says);
  EXPECT_EQ(image.Width(), kOldWidth);
  EXPECT_EQ(Contents(image), kOldPixels);
}

INSTANTIATE_TEST_SUITE_P(InPlaceOfThePicture, TgaPlaceTest, testing::ValuesIn(kPlaceCases),
                         NameByField());

TEST(TgaImageTest, NewImageIsEmptyAndReloadReplacesAllSizes) {
  TempDir folder{TempDir::kEnter};
  ASSERT_TRUE(folder.ok());
  TgaImage image;
  EXPECT_EQ(image.Pixels(), nullptr);
  EXPECT_EQ(image.Width() + image.Height() + image.BitsPerPixel(), 0u);

  ASSERT_TRUE(WriteBytes("a.tga", TgaFile(3, 4, 3, 8, Bytes(12, 42))));
  ASSERT_TRUE(WriteBytes("b.tga", TrueColourTga(2, 1, 24, {1, 2, 3, 4, 5, 6})));
  ASSERT_TRUE(image.LoadFromFile("a.tga"));
  ASSERT_TRUE(image.LoadFromFile("b.tga"));
  EXPECT_EQ(image.Width(), 2u);
  EXPECT_EQ(image.Height(), 1u);
  EXPECT_EQ(image.BitsPerPixel(), 24u);
  EXPECT_EQ(Contents(image), (Bytes{1, 2, 3, 4, 5, 6}));
}

// ---------------------------------------------------------------------------------------------
// The header's 16-bit fields, the width and the height: low byte first, both bytes read.

TEST(TgaReadLe16Test, LowByteFirst) {
  struct Size {
    uint16_t width, height;
  };
  for (Size size : {Size{0x0102, 1}, Size{1, 0x01FF}, Size{0x0100, 2}}) {
    const std::vector<uint8_t> file = TgaFile(
        2, size.width, size.height, 24, std::vector<uint8_t>(size_t(size.width) * size.height * 3));
    TgaImage image;
    ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size())) << size.width << "x" << size.height;
    EXPECT_EQ(image.Width(), size.width);
    EXPECT_EQ(image.Height(), size.height);
  }
}

// ---------------------------------------------------------------------------------------------
// An independent reader agrees on true-colour pictures of odd sizes (stb_image honours the
// origin bit, which is clear here, so it too returns the top row first in RGB(A)).

class TgaMatchesStbTest : public testing::TestWithParam<int> {};

TEST_P(TgaMatchesStbTest, TrueColourDecodesLikeStbImage) {
  TempDir folder{TempDir::kEnter};
  ASSERT_TRUE(folder.ok());
  const uint16_t width = 37, height = 23;
  const int depth = GetParam();
  Bytes body(size_t(width) * height * (depth / 8));
  uint32_t state = 12345;
  for (uint8_t& b : body) b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
  Bytes file = TgaFile(2, width, height, uint8_t(depth), body);
  ASSERT_TRUE(WriteBytes("stb.tga", file));

  int w = 0, h = 0, comps = 0;
  stbi_uc* expected = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &comps, 0);
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(comps, depth / 8);
  Bytes reference(expected, expected + body.size());
  stbi_image_free(expected);

  TgaImage image;
  ASSERT_TRUE(image.LoadFromFile("stb.tga"));
  EXPECT_EQ(Contents(image), reference);
}

INSTANTIATE_TEST_SUITE_P(Depths, TgaMatchesStbTest, testing::Values(24, 32),
                         [](const testing::TestParamInfo<int>& info) {
                           return "bits_" + std::to_string(info.param);
                         });

}  // namespace
