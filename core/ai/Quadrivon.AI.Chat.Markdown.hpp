#pragma once
// The small, forgiving Markdown of the chat panels: a text becomes lines of styled runs.
// Bullets ("- ", "* ") and headings ("# ", "## ") are properties of a line; inline "**"
// toggles bold, "*" italic and "`" code, with no look-ahead (an unclosed marker styles the
// rest of its line). Nothing fails and nothing carries over from one line to the next.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quadrivon {

// mdsBullet is never given to a run: bullets belong to the line.
enum TQuadrivonMDStyle : uint8_t {
  mdsNormal = 0,
  mdsBold = 1,
  mdsItalic = 2,
  mdsCode = 3,
  mdsHeading = 4,
  mdsBullet = 5
};

struct TQuadrivonMDRun {
  std::u16string Text;  // never empty
  TQuadrivonMDStyle Style = mdsNormal;
};

struct TQuadrivonMDLine {
  std::vector<TQuadrivonMDRun> Runs;  // empty for an empty line
  bool IsBullet = false;
  bool IsHeading = false;
};

// One line per CR LF, CR or LF; a break at the very end starts no further line.
std::vector<TQuadrivonMDLine> QuadrivonAIParseMarkdown(std::u16string_view AText);

}  // namespace Quadrivon
