/*
 * Follows a font request from family name to font file, shaped line and digit width, using the
 * fonts installed on the machine, so Carlito, Caladea, the Liberation and DejaVu families and
 * IPAGothic have to be present. The lookup tests fix which file a name, weight and slant lead to,
 * and shaping must then pick that same file. The width tests build on the lookup, since an office
 * name is measured through the font that stands in for it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Quadrivon.Platform.FontLookup.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"

namespace PlatformTextTestFile {

using namespace Quadrivon::Platform;

namespace {

TEST(PlatformFontLookup, OfficeNamesFindTheirMetricCompatibleFonts) {
  struct Case {
    const char* Office;
    const char* Installed;
  };
  const Case cases[] = {
      {"Calibri", "Carlito"},
      {"CALIBRI", "Carlito"},
      {"Cambria", "Caladea"},
      {"Arial", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
      {"Consolas", "Liberation Mono"},
      {"Segoe UI", "DejaVu Sans"},
      {"Georgia", "DejaVu Serif"},
      {"Perpetua", "Liberation Serif"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubstituteFontFamily(c.Office), c.Installed);
    TFontFile file;
    // Checked apart from the name substitution above: the family of the file really found must be
    // the promised one, not a further fallback.
    ASSERT_TRUE(FindFontFile(c.Office, false, file)) << c.Office;
    EXPECT_EQ(file.Family, c.Installed) << c.Office;
  }
  // A name without a substitute comes back as it was given.
  EXPECT_EQ(SubstituteFontFamily("Verdana"), "Verdana");
}

TEST(PlatformFontLookup, BoldAndUnknownNames) {
  TFontFile regular, bold, unknown;
  ASSERT_TRUE(FindFontFile("Calibri", false, regular));
  ASSERT_TRUE(FindFontFile("Calibri", true, bold));
  // Bold needs a file of its own; equal paths would mean that the weight was ignored.
  EXPECT_NE(regular.Path, bold.Path);
  EXPECT_NE(bold.Path.find("Bold"), std::string::npos);
  ASSERT_TRUE(FindFontFile("No Such Family 123", false, unknown));  // fontconfig's default
  EXPECT_FALSE(unknown.Path.empty());
}

// Italic asks for the family's own italic face; a family without one gives its upright face,
// marked so that the caller slants it.
TEST(PlatformFontLookup, ItalicFacesAreTheFamilysOwn) {
  const struct {
    const char* Family;
    bool Bold;
    // Part of the path that identifies the face. BoldItalic shows that weight and slant were both
    // applied, where Italic alone would also match the regular italic.
    const char* FileMark;
  } cases[] = {{"Times New Roman", false, "Serif-Italic"}, {"Calibri", true, "BoldItalic"}, {"Arial", false, "Italic"}};
  for (const auto& c : cases) {
    TFontFile file;
    ASSERT_TRUE(FindFontFile(c.Family, c.Bold, true, file)) << c.Family;
    EXPECT_TRUE(file.Italic) << file.Path;
    EXPECT_NE(file.Path.find(c.FileMark), std::string::npos) << file.Path;
    TShapedLine line;
    ASSERT_TRUE(ShapeLine(u"Italic 123", {c.Family, 11, c.Bold, true, 96}, false, line));
    ASSERT_FALSE(line.Fonts.empty());
    EXPECT_EQ(line.Fonts[0].Path, file.Path);
    EXPECT_TRUE(line.Fonts[0].Italic);
  }
  TFontFile upright;
  ASSERT_TRUE(FindFontFile("Times New Roman", false, false, upright));
  EXPECT_FALSE(upright.Italic);
  TFontFile ipa;
  ASSERT_TRUE(FindFontFile("IPAGothic", false, true, ipa));  // no italic face installed
  EXPECT_FALSE(ipa.Italic) << ipa.Path;
}

TEST(PlatformTextMetrics, DefaultFontMeasuresSevenPixels) {
  // The office default, through its substitute with light-hinted advances.
  EXPECT_DOUBLE_EQ(MaxDigitWidthPx("Calibri", 11, false, 96), 7.0);
  EXPECT_DOUBLE_EQ(MaxDigitWidthPx("Carlito", 11, false, 96), 7.0);
}

TEST(PlatformTextMetrics, WholePixelsThatScaleWithSizeAndDpi) {
  for (const char* font : {"Calibri", "Arial", "Courier New", "Segoe UI", "No Such Family 123"}) {
    const double at96 = MaxDigitWidthPx(font, 11, false, 96);
    // Size is in points: 11 at 96 dpi is 11 * 96 / 72 = 14.67 pixels per em, and both 11 at 192
    // dpi and 22 at 96 dpi are 29.33. Those two must agree exactly, while twice the first width
    // may be a pixel off because each width is rounded to whole pixels.
    const double at192 = MaxDigitWidthPx(font, 11, false, 192);
    const double double96 = MaxDigitWidthPx(font, 22, false, 96);
    ASSERT_GT(at96, 0) << font;
    EXPECT_EQ(at96, std::floor(at96)) << font;
    EXPECT_NEAR(at192, 2 * at96, 1.0) << font;
    EXPECT_EQ(at192, double96) << font;  // the same pixels per em
    EXPECT_GE(MaxDigitWidthPx(font, 11, true, 96), at96) << font;
  }
  // Monospaced digits are as wide as any other glyph of the font: 0.6 em.
  EXPECT_NEAR(MaxDigitWidthPx("Courier New", 100, false, 72), 60, 1);
}

TEST(PlatformTextMetrics, UnmeasurableInputGivesZero) {
  EXPECT_EQ(MaxDigitWidthPx("Calibri", 0, false, 96), 0);
  EXPECT_EQ(MaxDigitWidthPx("Calibri", -4, false, 96), 0);
  EXPECT_EQ(MaxDigitWidthPx("Calibri", std::nan(""), false, 96), 0);
  EXPECT_EQ(MaxDigitWidthPx("Calibri", INFINITY, false, 96), 0);
  EXPECT_EQ(MaxDigitWidthPx("Calibri", 11, false, 0), 0);
  EXPECT_EQ(MaxDigitWidthPx("Calibri", 1e9, false, 96), 0);
  EXPECT_GT(MaxDigitWidthPx(std::string(5000, 'x'), 11, false, 96), 0);  // any name matches something
}

TEST(PlatformTextMetrics, ConcurrentCallersSeeTheSameWidths) {
  // Measured before any thread starts and only read afterwards, so the threads can share it
  // without a lock.
  std::vector<double> expected;
  for (int size = 6; size < 30; ++size) expected.push_back(MaxDigitWidthPx("Cambria", size, false, 120));
  std::vector<std::thread> threads;
  // One counter per thread; each thread writes its own element, so the counts need no atomics.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int size = 6; size < 30; ++size) {
        if (MaxDigitWidthPx("Cambria", size, false, 120) != expected[size - 6]) ++mismatches[t];
        // Mixes in other requests between the checked ones: thread 1 asks for 6.25 points at 97
        // dpi, thread 2 for bold 6.5 points at 98 dpi. The result is ignored; the call is there to
        // disturb the Cambria widths.
        MaxDigitWidthPx("Consolas", size + t * 0.25, t % 2 == 0, 96 + t);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace

}  // namespace PlatformTextTestFile
