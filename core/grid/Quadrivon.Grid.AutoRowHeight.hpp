#pragma once
// Measuring cell contents for the heights rows need (automatic row heights, fitting a row) and
// the widths columns need (fitting a column). Results go into the sheet's row sizing as
// automatic heights, which never override a height the user set.
//
// Text is measured through platform/text at a whole-pixel font height, the way a screen font is
// made from a size in points. Widths and line counts are kept per (font, text) across calls, so
// that refreshing many rows of repeated short texts measures each text once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.RichTextRun.hpp"

namespace Quadrivon {

class TWorksheet;
class TWorkbook;

class TGridTextMeasurer {
 public:
  // A DPI below 72 is taken as 96.
  explicit TGridTextMeasurer(int32_t ADPI);

  int32_t DPI() const noexcept { return FDPI; }
  // Width in whole pixels of the text on one line; 0 for empty text or an unusable font.
  int32_t MeasureWidth(std::u16string_view AText, std::u16string_view AFontName, double ASizePt, bool ABold,
                       bool AItalic) const;
  // AWidths[i] = MeasureWidth of the first i + 1 code units, all in one pass.
  void MeasurePrefixWidths(std::u16string_view AText, std::u16string_view AFontName, double ASizePt, bool ABold,
                           bool AItalic, std::vector<float>& AWidths) const;
  // Whole pixels; an unusable font gives ascent max(1, round(size x DPI / 72)) and descent 0.
  void TextMetrics(std::u16string_view AFontName, double ASizePt, bool ABold, bool AItalic, int32_t& AAscent,
                   int32_t& ADescent) const;
  int32_t LineHeight(std::u16string_view AFontName, double ASizePt, bool ABold, bool AItalic) const;
  // Lines of a greedy word wrap at AMaxWidthPx; at least 1.
  int32_t WrappedLineCount(std::u16string_view AText, std::u16string_view AFontName, double ASizePt, bool ABold,
                           bool AItalic, int32_t AMaxWidthPx) const;

 private:
  int32_t CountWrappedLines(std::u16string_view AText, std::u16string_view AFontName, double ASizePt, bool ABold,
                            bool AItalic, int32_t AMaxWidthPx) const;
  size_t FittingPrefix(std::u16string_view AWord, std::u16string_view AFontName, double ASizePt, bool ABold,
                       bool AItalic, int32_t AMaxWidthPx, size_t AWindow, std::vector<float>& APrefixes) const;
  int32_t FDPI;
};

// Height in pixels of rich text laid out with ADefaultFont for runs without a name or size;
// 0 without runs.
float MeasureRichTextHeightPx(const TGridTextMeasurer& AMeasurer, const TRichTextRuns& ARuns,
                              const TCellFontInfo& ADefaultFont, bool AWrap, float AWidthPx);

class TGridAutoRowHeight {
 public:
  TGridAutoRowHeight() = delete;

  // ADPI: the DPI at which column widths are taken and text is measured; below 72 means 96.
  static double ComputeRowContentHeightPt(const TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t ARow,
                                          int32_t ADPI);
  static double ComputeColContentWidthChars(const TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t ACol,
                                            int32_t ADPI);
  static void RefreshRow(TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t ARow, int32_t ADPI, bool AAllowShrink);
  // As RefreshRow while cell (AEditCol, ARow) is edited: that cell is measured from AEditRuns.
  static void RefreshRowEditing(TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t ARow, int32_t AEditCol,
                                int32_t ADPI, const TRichTextRuns& AEditRuns, bool AAllowShrink);
  static void RefreshRange(TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t AStartRow, int32_t AEndRow,
                           int32_t ADPI, bool AAllowShrink);
};

}  // namespace Quadrivon
