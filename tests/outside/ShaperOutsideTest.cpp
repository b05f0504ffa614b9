// The VCL text shaper against the command-line tools of its two libraries: cluster boundaries
// against hb-shape, visual order against fribidi, over Latin, Hebrew, Arabic, Devanagari, mixed
// and emoji texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "OutsideTools.hpp"
#include "Quadrivon.Platform.FontLookup.hpp"
#include "Quadrivon.RichText.Shaper.Uniscribe.hpp"
#include "Quadrivon.Strings.hpp"
#include "VclDisplay.hpp"

namespace ShaperOutsideTestFile {

using namespace OutsideTest;
using Quadrivon::TRichTextCluster;

namespace {

const char* const HbShape = "/usr/bin/hb-shape";
const char* const Fribidi = "/usr/bin/fribidi";

// Code-point index of each UTF-16 offset.
std::vector<int32_t> CodePointIndex(std::u16string_view AText) {
  // One entry more than the text has units, so that the offset just past the end can be looked up
  // too.
  std::vector<int32_t> index(AText.size() + 1, 0);
  int32_t cp = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    index[i] = cp;
    // The count stands still after a high surrogate, so both halves of a pair share one index. For
    // "ok " followed by two emoji and "!", offsets 0 to 8 give 0, 1, 2, 3, 3, 4, 4, 5, 6.
    if (!(AText[i] >= 0xD800 && AText[i] <= 0xDBFF && i + 1 < AText.size())) ++cp;
  }
  index[AText.size()] = cp;
  return index;
}

// Names the same font that hb-shape is given as a file, since glyphs and their clusters depend on
// the font. A failed call is recorded but does not stop the test; the comparison then runs on
// whatever clusters were filled in.
std::vector<TRichTextCluster> Shape(std::u16string_view AText, bool ARTL) {
  Quadrivon::Vcl::TUniscribeRichTextShaper shaper;
  Quadrivon::TRichTextShaperFont font;
  font.Name = u"DejaVu Sans";
  font.BaseRTL = ARTL;
  std::vector<TRichTextCluster> clusters;
  EXPECT_TRUE(shaper.Shape(AText, font, clusters));
  return clusters;
}

std::vector<int> Numbers(const std::string& AText) {
  std::vector<int> out;
  std::string token;
  // The added space ends a number that stands last in the text; without it that number would be
  // dropped.
  for (char c : AText + " ") {
    if (c >= '0' && c <= '9') {
      token += c;
    } else if (!token.empty()) {
      out.push_back(std::stoi(token));
      token.clear();
    }
  }
  return out;
}

}  // namespace

// hb-shape lists glyphs in visual order with the code-point index of their cluster; our clusters
// (whole graphemes, at least) must start at hb's cluster values and come in the same order.
TEST(ShaperOutside, ClustersAgreeWithHbShape) {
  if (!HaveProgram(HbShape)) GTEST_SKIP() << "hb-shape is not installed (libharfbuzz-bin)";
  Quadrivon::Platform::TFontFile file;
  ASSERT_TRUE(Quadrivon::Platform::FindFontFile("DejaVu Sans", false, file));
  const std::u16string texts[] = {u"Hello, world",
                                  u"\u05E9\u05DC\u05D5\u05DD",
                                  u"\u0645\u0631\u062D\u0628\u0627",
                                  u"\u0928\u092E\u0938\u094D\u0924\u0947",
                                  u"e\u0301te\u0301",
                                  u"ok \U0001F44D\U0001F3FD!"};
  for (const std::u16string& text : texts) {
    TTempFolder folder;
    const std::string out = folder / "hb.txt";
    // With glyph names and positions off, each "=" in the output stands before a cluster value,
    // which the parsing below relies on. The exit code is checked before the output is read.
    ASSERT_EQ(WaitPumping(SpawnProgram({HbShape, "--no-glyph-names", "--no-positions", "--font-file=" + file.Path,
                                        Quadrivon::Utf16ToUtf8(text)},
                                       out),
                          [] {}),
              0);
    // "[gid=cluster|gid=cluster...]": the cluster values, repeats of a neighbour dropped.
    std::vector<int> hb;
    const std::string raw = ReadText(out);
    for (size_t at = raw.find('='); at != std::string::npos; at = raw.find('=', at + 1)) {
      // stoi stops at the first character that is no digit, so "[43=0|72=1|73=1]" yields 0, 1, 1
      // and the list keeps 0, 1.
      const int cluster = std::stoi(raw.substr(at + 1));
      if (hb.empty() || hb.back() != cluster) hb.push_back(cluster);
    }
    const bool rtl = Quadrivon::TextHasStrongRtl(text);
    const std::vector<TRichTextCluster> ours = Shape(text, rtl);
    const std::vector<int32_t> cp = CodePointIndex(text);
    std::vector<int> starts;
    // CharStart counts UTF-16 units while hb counts code points; past a surrogate pair the two
    // differ, so the starts are converted first.
    for (const TRichTextCluster& c : ours) starts.push_back(cp[static_cast<size_t>(c.CharStart)]);
    std::vector<int> hbFiltered;
    for (int cluster : hb)
      if (std::find(starts.begin(), starts.end(), cluster) != starts.end()) hbFiltered.push_back(cluster);
    EXPECT_EQ(hbFiltered, starts) << Quadrivon::Utf16ToUtf8(text) << " hb: " << raw;
    // Names each start that hb has no cluster for, which the list comparison above shows less
    // directly.
    for (int start : starts) EXPECT_NE(std::find(hb.begin(), hb.end(), start), hb.end()) << start;
  }
}

// fribidi's visual-to-logical map, against the characters of our clusters read in visual order.
TEST(ShaperOutside, VisualOrderAgreesWithFribidi) {
  if (!HaveProgram(Fribidi)) GTEST_SKIP() << "fribidi is not installed (libfribidi-bin)";
  // All these texts stay within the basic plane, so UTF-16 offsets equal fribidi's character
  // indexes and no conversion is made. A case with an emoji would need CodePointIndex.
  const struct {
    std::u16string Text;
    bool RTL;
  } cases[] = {{u"abc \u05E9\u05DC\u05D5\u05DD def", false},
               {u"abc \u05E9\u05DC\u05D5\u05DD def", true},
               {u"\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD", true},
               {u"Total: \u0645\u0631\u062D\u0628\u0627 42", false},
               {u"plain latin", false}};
  for (const auto& c : cases) {
    TTempFolder folder;
    const std::string in = folder / "in.txt", out = folder / "out.txt";
    {
      std::ofstream file(in, std::ios::binary);
      file << Quadrivon::Utf16ToUtf8(c.Text) << '\n';
    }
    // --novisual keeps the text itself out of the output; otherwise the digits of "123" or "42"
    // would be read as map entries. --nobreak keeps the line in one piece, so there is one map.
    ASSERT_EQ(
        WaitPumping(SpawnProgram({Fribidi, c.RTL ? "--rtl" : "--ltr", "--vtol", "--novisual", "--nobreak", in}, out),
                    [] {}),
        0);
    const std::vector<int> fribidi = Numbers(ReadText(out));
    std::vector<int> ours;
    // Clusters come in visual order, but the offsets inside one are logical, so a right-to-left
    // cluster is read from its end. The first case gives 0 1 2 3, then 7 6 5 4 for the Hebrew
    // word, then 8 to 11.
    for (const TRichTextCluster& cluster : Shape(c.Text, c.RTL)) {
      if (cluster.RTL)
        for (int32_t i = cluster.CharEnd - 1; i >= cluster.CharStart; --i) ours.push_back(i);
      else
        for (int32_t i = cluster.CharStart; i < cluster.CharEnd; ++i) ours.push_back(i);
    }
    EXPECT_EQ(ours, fribidi) << Quadrivon::Utf16ToUtf8(c.Text);
  }
}

}  // namespace ShaperOutsideTestFile
