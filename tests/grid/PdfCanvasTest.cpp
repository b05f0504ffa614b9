// The PDF canvas: coordinates in points with y upwards, one transparency state per alpha, line
// widths, pictures (soft masks for alpha, JPEG copied unchanged, broken data left out), text set
// by glyph with its fonts subset, and balanced clips at the page's end.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "Quadrivon.IO.Pdf.Canvas.hpp"
#include "Quadrivon.Platform.FontLookup.hpp"

using namespace Quadrivon;

namespace {

const std::vector<uint8_t> HalfTransparentPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xF4, 0x22, 0x7F, 0x8A, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xD0, 0xC0, 0xC0, 0xF0, 0xFF, 0x3F, 0x00, 0x0D, 0x7E, 0x03,
    0x7E, 0xEA, 0x1E, 0x17, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
const std::vector<uint8_t> OpaquePng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xF4, 0x22, 0x7F, 0x8A, 0x00, 0x00, 0x00,
    0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x42, 0xFF, 0x01, 0x0F, 0xF9, 0x03,
    0xFD, 0x85, 0x11, 0x99, 0x76, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A page's text read by plain scanning (a regular expression over a whole PDF recurses per
// character and can run out of stack): the insides of its "[...] TJ" arrays,
std::vector<std::string> TextRuns(const std::string& APdf) {
  std::vector<std::string> runs;
  for (size_t end = APdf.find("] TJ"); end != std::string::npos; end = APdf.find("] TJ", end + 1)) {
    const size_t open = APdf.rfind('[', end);
    if (open != std::string::npos && APdf.find(']', open) == end) runs.push_back(APdf.substr(open + 1, end - open - 1));
  }
  return runs;
}

// the four-digit glyph numbers ("<0041>") of a run,
std::vector<std::string> HexGlyphs(const std::string& ARun) {
  std::vector<std::string> glyphs;
  const auto hex = [](char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F'); };
  for (size_t at = ARun.find('<'); at != std::string::npos; at = ARun.find('<', at + 1))
    if (at + 5 < ARun.size() && ARun[at + 5] == '>' && hex(ARun[at + 1]) && hex(ARun[at + 2]) && hex(ARun[at + 3]) &&
        hex(ARun[at + 4])) {
      glyphs.push_back(ARun.substr(at + 1, 4));
      at += 5;
    }
  return glyphs;
}

// and the glyph numbers given a width in a font's /W array ("12 [500]").
std::vector<std::string> WidthEntries(const std::string& AArray) {
  std::vector<std::string> entries;
  const auto digit = [](char C) { return C >= '0' && C <= '9'; };
  for (size_t at = AArray.find(" ["); at != std::string::npos; at = AArray.find(" [", at + 1)) {
    size_t first = at;
    while (first > 0 && digit(AArray[first - 1])) --first;
    size_t last = at + 2;
    while (last < AArray.size() && (digit(AArray[last]) || AArray[last] == '.')) ++last;
    if (first < at && last > at + 2 && last < AArray.size() && AArray[last] == ']')
      entries.push_back(AArray.substr(first, at - first));
  }
  return entries;
}

struct TPage {
  std::ostringstream Out;
  TPdfWriter Writer{Out};
  TPdfFontCache Fonts{Writer};
  TPdfGridCanvas Canvas{Writer, Fonts, 96, 96};
  TPage() {
    Writer.SetCompress(false);
    Canvas.BeginPage(96, 96);
  }
  std::string Finish() {
    Canvas.EndPage();
    Fonts.FinalizeAll();
    Writer.Finish();
    return Out.str();
  }
};

size_t Count(const std::string& AText, const std::string& APart) {
  size_t n = 0;
  for (size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(PdfCanvasTest, GeometryAlphaAndLines) {
  TPage page;
  page.Canvas.FillRect(0, 0, 96, 48, 0x0000FF);
  page.Canvas.FillRectAlpha(0, 0, 10, 10, 0, 128);
  page.Canvas.FillRectAlpha(5, 5, 10, 10, 0xFF0000, 128);
  page.Canvas.DrawLine(0, 0, 10, 10, 0, 0);
  page.Canvas.FillRect(std::numeric_limits<float>::quiet_NaN(), 0, 1, 1, 0);  // left out
  page.Canvas.FillRect(0, 0, 1e30f, 1, 0);                                    // capped, no exponent
  page.Canvas.PushClip(0, 0, 50, 50);
  page.Canvas.PushClip(0, 0, 40, 40);
  const std::string pdf = page.Finish();
  EXPECT_NE(pdf.find("1 0 0 rg 0 36 72 36 re f"), std::string::npos) << pdf;
  EXPECT_EQ(Count(pdf, "/Type /ExtGState"), 1u);
  EXPECT_NE(pdf.find("/ca 0.502 /CA 0.502"), std::string::npos);
  EXPECT_NE(pdf.find("0.075 w"), std::string::npos);  // a zero width is a hairline of 0.1 px
  EXPECT_EQ(pdf.find("nan"), std::string::npos);
  EXPECT_EQ(pdf.find("e+"), std::string::npos);
  // Both clips left open are closed before the content stream ends.
  const size_t stream = pdf.find("stream\n", pdf.find("2 0 obj"));
  const std::string content = pdf.substr(stream, pdf.find("endstream", stream) - stream);
  EXPECT_EQ(Count(content, "q"), Count(content, "Q"));
}

TEST(PdfCanvasTest, PicturesKeepAlphaAndJpegBytes) {
  TPage page;
  page.Canvas.DrawBitmap(HalfTransparentPng, 0, 0, 20, 10, 0, 255);
  page.Canvas.DrawBitmap(OpaquePng, 0, 20, 20, 30, 90, 255);
  const std::vector<uint8_t> broken = {0x89, 0x50, 0x4E, 0x47, 1, 2, 3};
  page.Canvas.DrawBitmap(broken, 0, 0, 10, 10, 0, 255);
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8,    0x00, 0x02,
                                     0x00, 0x03, 1,    1,    0x11, 0,    0xFF, 0xD9};
  page.Canvas.DrawBitmap(jpeg, 0, 40, 30, 60, 0, 128);
  const std::string pdf = page.Finish();
  EXPECT_EQ(Count(pdf, "/SMask"), 1u);
  EXPECT_EQ(Count(pdf, "/Subtype /Image"), 4u);  // two pictures, one mask, one JPEG
  EXPECT_NE(pdf.find("/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode"), std::string::npos);
  EXPECT_NE(pdf.find(std::string(jpeg.begin(), jpeg.end())), std::string::npos);
  EXPECT_EQ(Count(pdf, " Do Q"), 3u);
}

TEST(PdfCanvasTest, TextIsSetByGlyphWithSubsetFonts) {
  TPage page;
  page.Canvas.DrawText(u"Hello", 0, 0, 96, 20, 0, u"Calibri", 8.25f, false, false, 0, 0, false, 0, false, 255);
  page.Canvas.DrawText(u"שלום", 0, 20, 96, 40, 0, u"Calibri", 10, true, false, 2, 0, false, 0, true, 255);
  page.Canvas.DrawText(u"\U0001F600", 0, 40, 96, 60, 0, u"No Such Font Here", 10, false, true, 0, 0, false, 45, false,
                       255);
  const std::string pdf = page.Finish();
  EXPECT_NE(pdf.find(" 8.25 Tf"), std::string::npos);  // drawn at the size asked for
  EXPECT_GE(Count(pdf, "/Subtype /Type0"), 2u);
  EXPECT_EQ(Count(pdf, "/Subtype /Type0"), Count(pdf, "/FontFile2"));
  EXPECT_EQ(Count(pdf, "/Subtype /Type0"), Count(pdf, "begincmap"));
  // The emoji maps back to its whole code point (a surrogate pair).
  EXPECT_NE(pdf.find("<D83DDE00>"), std::string::npos);
  EXPECT_NE(pdf.find("<05E9>"), std::string::npos);  // shin
}

// Letters the font lacks (Japanese, emoji) are set in the fallback font the shaping chose, which
// is embedded like any other: no missing-glyph boxes, and the text maps back to its characters.
TEST(PdfCanvasTest, LettersTheFontLacksAreSetInAnEmbeddedFallbackFont) {
  TPage page;
  page.Canvas.DrawText(u"Sum \u5408\u8A08 \U0001F600", 0, 0, 96, 20, 0, u"Calibri", 10, false, false, 0, 0, false, 0,
                       false, 255);
  const std::string pdf = page.Finish();
  EXPECT_GE(Count(pdf, "/Subtype /Type0"), 3u);  // the office font and two fallbacks
  EXPECT_EQ(Count(pdf, "/Subtype /Type0"), Count(pdf, "/FontFile2"));
  EXPECT_GE(Count(pdf, " Tf "), 3u);  // the line switches fonts between its runs
  for (const char* unicode : {"<5408>", "<8A08>", "<D83DDE00>", "<0053>"})
    EXPECT_NE(pdf.find(unicode), std::string::npos) << unicode;
}

// Direction marks around a number print nothing and are not written; every glyph that is written
// has its own width in /W, so that no reader advances one by the default em.
TEST(PdfCanvasTest, EveryWrittenGlyphHasItsWidthAndMarksAreLeftOut) {
  TPage page;
  page.Canvas.DrawText(u"\u200E2,469.00\u200F", 0, 0, 96, 20, 0, u"Calibri", 11, false, false, 2, 0, false, 0, false,
                       255);
  page.Canvas.DrawText(u"\u2067\u202B1 234\u202C\u2069 \u200B", 0, 20, 96, 40, 0, u"Arial", 11, false, false, 2, 0,
                       false, 0, true, 255);
  const std::string pdf = page.Finish();
  std::set<std::string> written, widths;
  size_t shown = 0;
  for (const std::string& run : TextRuns(pdf))
    for (const std::string& g : HexGlyphs(run)) {
      written.insert(std::to_string(std::stoul(g, nullptr, 16)));
      ++shown;
    }
  for (size_t at = pdf.find("/W ["); at != std::string::npos; at = pdf.find("/W [", at + 1))
    for (const std::string& w : WidthEntries(pdf.substr(at + 4, pdf.find("] /CIDToGIDMap", at) - at - 4)))
      widths.insert(w);
  // "2,469.00" and "1 234": the digits 1-4, 6, 9 and 0, the comma, the point and one blank in two fonts.
  EXPECT_GE(written.size(), 10u);
  for (const std::string& g : written) EXPECT_TRUE(widths.count(g)) << "glyph " << g << " has no width";
  // Fourteen visible characters in all (the blanks included): no glyph stands for a mark.
  EXPECT_EQ(shown, 14u);
}

// Italic and bold-italic text is set in the family's own faces, embedded with the italic flag
// and angle and set upright; a font with CFF outlines goes in as a CFF program of its own.
TEST(PdfCanvasTest, ItalicFacesAndCffFontsAreEmbeddedAsThemselves) {
  Platform::TFontFile cffFile;
  if (!Platform::FindFontFile("Linux Libertine O", false, cffFile) || cffFile.Path.find(".otf") == std::string::npos)
    GTEST_SKIP() << "fonts-linuxlibertine missing";
  TPage page;
  page.Canvas.DrawText(u"Italic", 0, 0, 96, 20, 0, u"Times New Roman", 11, false, true, 0, 0, false, 0, false, 255);
  page.Canvas.DrawText(u"Bold italic", 0, 20, 96, 40, 0, u"Times New Roman", 11, true, true, 0, 0, false, 0, false,
                       255);
  page.Canvas.DrawText(u"Serif 97531", 0, 40, 96, 60, 0, u"Linux Libertine O", 11, false, false, 0, 0, false, 0, false,
                       255);
  page.Canvas.DrawText(u"\u5408", 0, 60, 96, 80, 0, u"IPAGothic", 11, false, true, 0, 0, false, 0, false, 255);
  const std::string pdf = page.Finish();
  EXPECT_NE(pdf.find("LiberationSerif-Italic"), std::string::npos);
  EXPECT_NE(pdf.find("LiberationSerif-BoldItalic"), std::string::npos);
  EXPECT_EQ(pdf.find("/LiberationSerif /"), std::string::npos);  // no upright face stands in
  EXPECT_EQ(Count(pdf, "/Flags 96"), 2u);                        // non-symbolic and italic
  EXPECT_NE(pdf.find("/ItalicAngle -"), std::string::npos);
  EXPECT_NE(pdf.find("LinLibertineO"), std::string::npos);
  EXPECT_EQ(Count(pdf, "/FontFile3"), 1u);
  EXPECT_NE(pdf.find("/Subtype /CIDFontType0C"), std::string::npos);
  EXPECT_NE(pdf.find("/Subtype /CIDFontType0 "), std::string::npos);
  EXPECT_EQ(pdf.find("DejaVu"), std::string::npos);
  // Only the face without an italic of its own (the Japanese one) is slanted.
  EXPECT_EQ(Count(pdf, " 0.2 1 "), 1u);
}

// A character that no font has (U+10FFFD, private use) shows the font's missing-glyph box in its
// place, and a marked span keeps the character itself in the text that readers search and copy.
TEST(PdfCanvasTest, CharactersNoFontHasShowTheBoxAndKeepTheirText) {
  TPage page;
  page.Canvas.DrawText(u"a\U0010FFFDb\U0010FFFD", 0, 0, 96, 20, 0, u"Calibri", 10, false, false, 0, 0, false, 0, false,
                       255);
  const std::string pdf = page.Finish();
  EXPECT_EQ(Count(pdf, "/Span << /ActualText <FEFFDBFFDFFD> >> BDC "), 2u) << pdf;
  EXPECT_EQ(Count(pdf, "<0000>] TJ EMC"), 2u);
  EXPECT_EQ(Count(pdf, " BDC "), Count(pdf, " EMC"));
  for (const char* letter : {"<0061>", "<0062>"}) EXPECT_NE(pdf.find(letter), std::string::npos) << letter;
  // The box's glyph stands for no text of its own, and gets its width.
  EXPECT_EQ(pdf.find("<0000> <DBFF"), std::string::npos);
  EXPECT_NE(pdf.find("/W [0 ["), std::string::npos);
}

// A cluster of a base letter and a thousand combining marks: no ToUnicode entry grows past the
// 512 bytes readers take, and a marked span keeps the cluster's whole text searchable. Short
// clusters still map through the ToUnicode entries alone.
TEST(PdfCanvasTest, AHugeClusterKeepsItsTextInASpanAndEveryMapEntryStaysSmall) {
  TPage page;
  const std::u16string cluster = u"a" + std::u16string(1000, u'\u0301');
  page.Canvas.DrawText(cluster + u" e\u0301", 0, 0, 96, 20, 0, u"Calibri", 10, false, false, 0, 0, false, 0, false,
                       255);
  const std::string pdf = page.Finish();
  std::string whole = "<FEFF0061";
  for (int i = 0; i < 1000; ++i) whole += "0301";
  EXPECT_EQ(Count(pdf, "/Span << /ActualText " + whole + "> >> BDC "), 1u);
  EXPECT_EQ(Count(pdf, " BDC "), Count(pdf, " EMC"));
  const size_t from = pdf.find("beginbfchar"), to = pdf.rfind("endbfchar");
  ASSERT_NE(from, std::string::npos);
  std::istringstream entries(pdf.substr(from, to - from));
  size_t longest = 0;
  for (std::string line; std::getline(entries, line);)
    if (const size_t gap = line.find("> <"); gap != std::string::npos)
      longest = std::max(longest, line.size() - gap - 4);
  EXPECT_LE(longest, 1024u);                             // hex digits: 512 bytes
  EXPECT_NE(pdf.find("<00650301>"), std::string::npos);  // the short cluster maps as before
}
