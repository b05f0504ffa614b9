#pragma once
// The rich text of a cell: pieces of text, each in one font. Cells, the in-place editors and
// the HTML conversion all pass text around in this form.

#include <string>
#include <vector>

#include "Quadrivon.CellFormat.hpp"

namespace Quadrivon {

struct TRichTextRun {
  std::u16string Text;  // a line break inside a cell is a line feed (10)
  TCellFontInfo Font;
  friend bool operator==(const TRichTextRun&, const TRichTextRun&) = default;
};

// In reading order; the run texts joined are the plain text.
using TRichTextRuns = std::vector<TRichTextRun>;

}  // namespace Quadrivon
