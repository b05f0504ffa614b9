/*
 * Builds a clipboard copy in one pass over the selected cells, so the internal block, the
 * tab-separated text and the HTML table stay in step cell by cell. The selection is cut to the
 * used extent, the rows hidden by a filter are subtracted, and the size is checked before the
 * large buffers are allocated. Each cell refers to its format and extra data by number into lists
 * kept for the whole block, and the finished lists are moved into the result only at the end. A
 * separate check decides whether a picture from the clipboard can be decoded and is small enough
 * to add.
 */
#include "Quadrivon.Frontend.Copy.hpp"

#include <cstdio>
#include <span>

#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.HtmlRichText.hpp"

namespace Quadrivon::Frontend {

namespace {

// Widens byte by byte, so it is right only for 7-bit text such as the number formatted below.
std::u16string Ascii(const char* AText) { return std::u16string(AText, AText + std::char_traits<char>::length(AText)); }

// The cell's CSS for the HTML table: font, size in whole points, weight, slant, colour and a fill.
std::u16string CellStyle(const TCellFormat& AFormat, const TQuadrivonTheme* ATheme) {
  std::u16string style = u"font-family:";
  style += AFormat.Font.Name.empty() ? std::u16string(u"Calibri") : AFormat.Font.Name;
  char size[32];
  // A size that is zero, negative, not a number or at least a million becomes 11. The upper limit
  // also keeps the text within the 32 bytes, since at most seven digits can appear. The size is
  // rounded: 10.6 is written as 11pt.
  std::snprintf(size, sizeof size, ";font-size:%.0fpt;",
                AFormat.Font.Size > 0 && AFormat.Font.Size < 1.0e6f ? static_cast<double>(AFormat.Font.Size) : 11.0);
  style += Ascii(size);
  if (AFormat.Font.Bold) style += u"font-weight:bold;";
  if (AFormat.Font.Italic) style += u"font-style:italic;";
  style += u"color:" + ColorRefToCssHex(AFormat.Font.Color, ATheme) + u";";
  // Any pattern other than 0 is flattened to a solid fill in its foreground colour.
  if (AFormat.Fill.PatternType != 0)
    style += u"background-color:" + ColorRefToCssHex(AFormat.Fill.ForegroundColor, ATheme) + u";";
  return style;
}

}  // namespace

TCellRange CopyBlockRange(const TWorksheet& ASheet, const TGridSelection& ASelection) noexcept {
  const TCellRange block =
      TGridSelection::ClampToUsed(ASelection.GetRange(), ASheet.UsedMaxCol(), ASheet.UsedMaxRow()).Normalize();
  if (block.StartCol < 1 || block.StartRow < 1 || block.EndCol < block.StartCol || block.EndRow < block.StartRow)
    return TCellRange{};
  return block;
}

TClipboardRefusal BuildClipboardCopy(const TWorkbook& AWorkbook, const TWorksheet& ASheet,
                                     const TGridSelection& ASelection, const TQuadrivonStyleSheet* AStyleSheet,
                                     TClipboardCopy& ACopy) {
  // Cleared first, so a refusal further down never leaves an earlier copy's content behind.
  ACopy = {};
  const TCellRange block = CopyBlockRange(ASheet, ASelection);
  if (block.StartCol < 1) return crNothingToDo;
  // The rows a filter shows, consecutive in the copy; every row of the block when none is hidden.
  const std::vector<int32_t> hidden = ASheet.FilterHiddenRowsIn(block);
  // Counted in 64 bits so that rows * cols cannot wrap before the cap is tested. Rows 5 to 14 with
  // 3 of them hidden give 14 - 5 + 1 - 3 = 7.
  const int64_t rows = static_cast<int64_t>(block.EndRow) - block.StartRow + 1 - static_cast<int64_t>(hidden.size());
  const int64_t cols = static_cast<int64_t>(block.EndCol) - block.StartCol + 1;
  if (rows <= 0 || cols <= 0) return crNothingToDo;
  if (rows * cols > MaxPasteCells) return crTooLarge;
  const TQuadrivonTheme* theme = &AWorkbook.Theme();
  const size_t cellCount = static_cast<size_t>(rows * cols);
  std::vector<TClipCell> buffer(cellCount);
  std::vector<TClipCellExtra> extras;
  std::vector<TCellFormat> formats;
  std::vector<std::u16string> styles;  // the CSS of each format, made once
  // Returns the index of an equal format among the last 16, or appends the format and its CSS
  // together, so one index serves both lists. With 20 formats stored, entries 19 down to 4 are
  // compared. A format that comes back after more than 16 others is stored a second time, which
  // costs space but still gives a valid index.
  const auto formatIndex = [&](const TCellFormat& AFormat) {
    // Neighbours nearly always share a format: look at the last few before adding one.
    const size_t from = formats.size() > 16 ? formats.size() - 16 : 0;
    for (size_t i = formats.size(); i-- > from;)
      if (formats[i] == AFormat) return static_cast<uint32_t>(i);
    formats.push_back(AFormat);
    // Escaped here, once per format, because the cell loop puts it between the attribute's quotes
    // unchanged.
    styles.push_back(HtmlEscapeAttribute(CellStyle(AFormat, theme)));
    return static_cast<uint32_t>(formats.size() - 1);
  };
  // The HTML goes straight into the clipboard's block as UTF-8; a cell's escaped content passes
  // through one reused buffer.
  std::u16string plain, content;
  plain.reserve(cellCount * 8);
  THtmlClipboardWriter html(cellCount * 96);
  html.AppendAscii("<table>");
  const TCellStore& store = ASheet.Cells();
  std::vector<int32_t> sourceRows;
  // Filled only when the filter hides something. Otherwise it stays empty, and copied row r is
  // simply StartRow + r.
  if (!hidden.empty()) {
    sourceRows.reserve(static_cast<size_t>(rows));
    auto skip = hidden.begin();
    // Walks the rows and the hidden list side by side, which relies on that list being in
    // ascending order. Rows 5 to 9 with 6 and 8 hidden give 5, 7, 9.
    for (int32_t row = block.StartRow; row <= block.EndRow; ++row) {
      if (skip != hidden.end() && *skip == row) ++skip;
      else sourceRows.push_back(row);
    }
  }
  for (int32_t r = 0; r < rows; ++r) {
    if (r > 0) plain += u"\r\n";
    html.AppendAscii("<tr>");
    const int32_t sheetRow = sourceRows.empty() ? block.StartRow + r : sourceRows[static_cast<size_t>(r)];
    for (int32_t c = 0; c < cols; ++c) {
      const TCellAddress address = TCellAddress::Create(block.StartCol + c, sheetRow);
      // Cells lie row by row, counted in copied rows and not sheet rows: with 4 columns, r = 2 and
      // c = 1 is entry 9.
      TClipCell& clip = buffer[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)];
      // The stored entry is read in place; a full cell record is never built.
      const TCellStore::TSideRecord* side = nullptr;
      // A cell without a stored entry keeps its default value and a null side record, but still
      // gets a resolved format and a table cell below.
      if (TCellStore::TEntryPtr entry = store.Find(address.Packed())) {
        clip.Value = entry->Value();
        side = entry->Side();
      }
      clip.FormatIndex = formatIndex(ASheet.ResolveFormat(address, AStyleSheet));
      std::u16string display = ASheet.GetDisplayText(address, AStyleSheet);
      if (c > 0) plain += u'\t';
      if (clip.Value.Kind == cvkFormula) plain += clip.Value.Formula.View();
      else plain += display;
      html.AppendAscii("<td style=\"");
      html.Append(styles[clip.FormatIndex]);
      html.AppendAscii("\">");
      if (!side || side->RichText().empty()) {
        content.clear();
        AppendHtmlEscaped(content, display);
        html.Append(content);
      } else {
        // This is markup already; escaping it as the plain branch does would show its tags as
        // text.
        html.Append(RichTextToHtml(side->RichText(), theme));
      }
      html.AppendAscii("</td>");
      const TCellValueKind kind = clip.Value.Kind;
      // A number or boolean, typed or cached from a formula, carries its own value, so its display
      // text is not stored. For other cells the text is kept only where it differs from what the
      // value alone implies.
      const bool valueKnown = kind == cvkNumber || kind == cvkBoolean ||
                              (kind == cvkFormula && side && side->HasCachedValue &&
                               (side->CachedValue.Kind == cvkNumber || side->CachedValue.Kind == cvkBoolean));
      const bool displayNeeded = !valueKnown && display != ImpliedDisplayText(clip.Value);
      const bool sideNeeded =
          side && (side->HasCachedValue || !(side->CachedValue == TCellValue()) || !side->RichText().empty());
      if (displayNeeded || sideNeeded) {
        TClipCellExtra& extra = extras.emplace_back();
        if (side) {
          extra.CachedValue = side->CachedValue;
          extra.HasCachedValue = side->HasCachedValue;
          extra.RichText = side->RichText();
        }
        // The text is given away only here, after the plain text, the HTML and the comparison
        // above have used it.
        if (!valueKnown) extra.DisplayText = std::move(display);
        // Taken after the append, so it counts from 1: the first extra is 1, and 0 never stands
        // for a stored one.
        clip.Extra = static_cast<uint32_t>(extras.size());
      }
    }
    html.AppendAscii("</tr>");
  }
  html.AppendAscii("</table>");
  ACopy.Block.Formats = std::move(formats);
  ACopy.Block.Cells = std::move(buffer);
  ACopy.Block.Extras = std::move(extras);
  ACopy.Block.Rows = static_cast<int32_t>(rows);
  ACopy.Block.Cols = static_cast<int32_t>(cols);
  ACopy.Block.OriginCol = block.StartCol;
  ACopy.Block.OriginRow = block.StartRow;
  ACopy.Block.SourceRows = std::move(sourceRows);
  ACopy.Plain = std::move(plain);
  ACopy.HtmlData = html.Finish(true);
  return crNone;
}

bool PastedPictureAcceptable(const TPastedPicture& APicture) {
  // The size delivered with the picture only has to be above 0. The size held against the cap is
  // read from the bytes themselves.
  if (APicture.Png.empty() || APicture.Width <= 0 || APicture.Height <= 0) return false;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(APicture.Png.data()), APicture.Png.size());
  // The size the header declares is checked against the cap before anything is decoded.
  int32_t width = 0, height = 0;
  if (!PictureSize(bytes, width, height) || width <= 0 || height <= 0 ||
      static_cast<int64_t>(width) * height > MaxDecodedPicturePixels)
    return false;
  // Decoded in full and dropped at once, because a sound header can stand before broken data. The
  // surface belongs to this function, which must destroy it.
  cairo_surface_t* surface = DecodePictureSurface(bytes);
  if (!surface) return false;
  cairo_surface_destroy(surface);
  return true;
}

}  // namespace Quadrivon::Frontend
