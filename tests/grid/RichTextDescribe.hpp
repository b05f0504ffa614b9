#pragma once
// A compact text form of rich-text runs for table-driven tests: runs joined by "|", each its
// text followed, when its font is not the default, by ":" and the differences: B bold,
// I italic, U/UU single/double underline, S strikethrough, ^ superscript, _ subscript,
// @size, ~name, #RRGGBB (or #tN for theme colour N).

#include <cmath>
#include <cstdio>
#include <string>

#include "QdvTest.hpp"
#include "Quadrivon.RichTextRun.hpp"

namespace QdvTest {

inline std::string DescribeFont(const Quadrivon::TCellFontInfo& F) {
  using namespace Quadrivon;
  std::string d;
  if (F.Bold) d += "B";
  if (F.Italic) d += "I";
  if (F.Underline == usSingle) d += "U";
  if (F.Underline == usDouble) d += "UU";
  if (F.Strikethrough) d += "S";
  if (F.Script == spSuperscript) d += "^";
  if (F.Script == spSubscript) d += "_";
  if (std::fabs(F.Size - 11.0f) >= 0.001f) {
    char b[32];
    std::snprintf(b, sizeof b, "@%g", static_cast<double>(F.Size));
    d += b;
  }
  if (F.Name != u"Calibri") d += "~" + U8(F.Name);
  if (F.Color.IsThemeColor()) {
    d += "#t" + std::to_string(F.Color.ThemeIndex);
  } else if (F.Color.ARGB != 0xFF000000u) {
    char b[16];
    std::snprintf(b, sizeof b, "#%06X", F.Color.ARGB & 0xFFFFFFu);
    d += b;
  }
  return d;
}

inline std::string Describe(const Quadrivon::TRichTextRuns& ARuns) {
  std::string d;
  for (size_t i = 0; i < ARuns.size(); ++i) {
    if (i > 0) d += "|";
    d += U8(ARuns[i].Text);
    const std::string font = DescribeFont(ARuns[i].Font);
    if (!font.empty()) d += ":" + font;
  }
  return d;
}

}  // namespace QdvTest
