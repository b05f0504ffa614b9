/*
 * Works out how tall a row and how wide a column must be for what their cells show, and stores
 * automatic row heights in the sheet. The entry points at the end build a TSheetMeasure for one
 * sheet and DPI, visit the stored and spilled cells of the row or column, and keep the largest
 * result in pixels before turning it into points or character widths. Texts are measured through
 * TGridTextMeasurer, whose objects share one cache of widths, line counts and font metrics behind
 * a single lock. A cell result of 0 means that the cell has no say in the size.
 */
#include "Quadrivon.Grid.AutoRowHeight.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.RichText.Document.hpp"
#include "Quadrivon.RichText.Layout.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {
// Whole points and pixels never go past this, so that no conversion leaves the 32-bit range.
constexpr double MaxWholeUnits = 1e9;
// Texts longer than this are measured every time rather than kept.
constexpr size_t MaxCachedTextLength = 256;
// Counted for each map of a font on its own: the widths may reach this number and the line counts
// as well.
constexpr size_t MaxCachedTextsPerFont = 200000;

// Ties go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. Infinities
// become the ends of the 32-bit range and NaN becomes 0, because casting them to an integer would
// be undefined.
int32_t RoundHalfEven(double AValue) noexcept {
  if (!std::isfinite(AValue)) return AValue > 0 ? INT32_MAX : (AValue < 0 ? INT32_MIN : 0);
  return static_cast<int32_t>(std::nearbyint(std::clamp(AValue, -MaxWholeUnits, MaxWholeUnits)));
}

// Ties go away from zero: 2.5 gives 3. NaN would pass through the clamp into the cast, so the
// argument must be a number; MakeFont sees to that by replacing a NaN size with 11.
int32_t RoundHalfAway(double AValue) noexcept {
  return static_cast<int32_t>(std::round(std::clamp(AValue, -MaxWholeUnits, MaxWholeUnits)));
}

// Zero, negative and other values below 72 count as 96. Applying it twice changes nothing, so
// callers may pass on a DPI that went through it already.
int32_t EffectiveDpi(int32_t ADPI) noexcept { return ADPI < 72 ? 96 : ADPI; }

// ---- the font a measurement is made with, and what is known about it ----

struct TMadeFont {
  std::string Name;         // UTF-8, trimmed, "Calibri" when empty
  int32_t PixelHeight = 0;  // em height in whole pixels
  bool Bold = false;
  bool Italic = false;
  // The tuple holds references to the fields, so it must not outlive the font it was taken from. A
  // field that changes the measurement belongs in here, or two different fonts would share one
  // cache entry.
  auto Key() const { return std::tie(Name, PixelHeight, Bold, Italic); }
  friend bool operator<(const TMadeFont& A, const TMadeFont& B) { return A.Key() < B.Key(); }
};

// The size is rounded to whole points first and to whole pixels after that, so sizes that round
// alike share a cache entry. At 96 DPI, 11 points give 14.67 and so 15 pixels; 10.5 points become
// 10, then 13 pixels.
TMadeFont MakeFont(std::u16string_view AName, double ASizePt, bool ABold, bool AItalic, int32_t ADPI) {
  const std::u16string_view name = TrimBlanks(AName);
  // The comparison is false for NaN too, so a missing, negative or NaN size becomes 11 points.
  const double size = ASizePt > 0 ? std::min(ASizePt, MaxWholeUnits) : 11.0;
  // A size such as 0.3 rounds to 0 and is raised to 1, which keeps the pixel height at 1 or more
  // for a DPI of at least 72.
  const double points = std::max(1, RoundHalfEven(size));
  return {Utf16ToUtf8(name.empty() ? std::u16string_view(u"Calibri") : name), RoundHalfAway(points * ADPI / 72.0),
          ABold, AItalic};
}

struct TFontEntry {
  // Known says the platform was asked, Valid that it had an answer. Keeping both means that a font
  // without metrics is asked for once and not at every call.
  bool MetricsKnown = false;
  bool MetricsValid = false;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  std::unordered_map<std::u16string, int32_t> Widths;
  std::unordered_map<std::u16string, int32_t> LineCounts;  // text + two units of the width
};

// Guards FontCache and everything in its entries, for all measurers on all threads. The mutex is
// not recursive: code that holds it must not call MeasureWidth, TextMetrics or WrappedLineCount,
// which lock it themselves.
std::mutex CacheLock;
// Adding a font to a std::map leaves references to other entries valid, and no entry is ever
// erased here.
std::map<TMadeFont, TFontEntry> FontCache;

// Caller holds CacheLock.
TFontEntry& EntryFor(const TMadeFont& AFont) { return FontCache[AFont]; }

template <class TMap>
void Remember(TMap& AMap, std::u16string AKey, int32_t AValue) {
  // A full map is emptied as a whole instead of dropping single old entries, so its iterators must
  // not be kept across this call. It costs only new measuring, as every value can be computed
  // again.
  if (AMap.size() >= MaxCachedTextsPerFont) AMap.clear();
  AMap.emplace(std::move(AKey), AValue);
}

// Measured in the made font: its pixel height as a size at 72 DPI.
int32_t UncachedWidth(const TMadeFont& AFont, std::u16string_view AText) {
  return RoundHalfEven(Platform::TextAdvancePx(AFont.Name, AFont.PixelHeight, AFont.Bold, 72, AText));
}

// Splits at CR, LF and CR LF, the pair counting as one break. The result has at least one part: an
// empty text gives one empty part, and "a" followed by a break gives "a" and an empty part. The
// parts are views into AText and live no longer than it.
std::vector<std::u16string_view> SplitParagraphs(std::u16string_view AText) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] != u'\r' && AText[i] != u'\n') continue;
    parts.push_back(AText.substr(start, i - start));
    if (AText[i] == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  parts.push_back(AText.substr(start));
  return parts;
}

std::vector<std::u16string_view> SplitWords(std::u16string_view AParagraph) {
  std::vector<std::u16string_view> words;
  size_t start = 0;
  // The loop runs one step past the end so that the last word is closed like the others. Blanks in
  // a row, or at either end, give no empty words, and a paragraph of blanks gives no word at all.
  for (size_t i = 0; i <= AParagraph.size(); ++i) {
    if (i < AParagraph.size() && AParagraph[i] != u' ' && AParagraph[i] != u'\t') continue;
    if (i > start) words.push_back(AParagraph.substr(start, i - start));
    start = i + 1;
  }
  return words;
}
}  // namespace

// ---- TGridTextMeasurer ----

TGridTextMeasurer::TGridTextMeasurer(int32_t ADPI) : FDPI(EffectiveDpi(ADPI)) {}

int32_t TGridTextMeasurer::MeasureWidth(std::u16string_view AText, std::u16string_view AFontName, double ASizePt,
                                        bool ABold, bool AItalic) const {
  if (AText.empty()) return 0;
  const TMadeFont font = MakeFont(AFontName, ASizePt, ABold, AItalic, FDPI);
  // Long texts leave before the lock is taken, so they neither fill the cache nor hold up other
  // threads.
  if (AText.size() > MaxCachedTextLength) return UncachedWidth(font, AText);
  // Held through the measuring as well, so two threads asking for the same new text measure it
  // once.
  std::lock_guard<std::mutex> guard(CacheLock);
  TFontEntry& entry = EntryFor(font);
  if (const auto it = entry.Widths.find(std::u16string(AText)); it != entry.Widths.end()) return it->second;
  const int32_t width = UncachedWidth(font, AText);
  Remember(entry.Widths, std::u16string(AText), width);
  return width;
}

void TGridTextMeasurer::MeasurePrefixWidths(std::u16string_view AText, std::u16string_view AFontName, double ASizePt,
                                            bool ABold, bool AItalic, std::vector<float>& AWidths) const {
  const TMadeFont font = MakeFont(AFontName, ASizePt, ABold, AItalic, FDPI);
  std::vector<double> widths;
  Platform::TextPrefixAdvancesPx(font.Name, font.PixelHeight, font.Bold, 72, AText, widths);
  AWidths.resize(widths.size());
  // Each prefix is rounded from its own full advance, not summed from rounded characters, so
  // rounding errors do not build up along the text.
  for (size_t i = 0; i < widths.size(); ++i) AWidths[i] = static_cast<float>(RoundHalfEven(widths[i]));
}

void TGridTextMeasurer::TextMetrics(std::u16string_view AFontName, double ASizePt, bool ABold, bool AItalic,
                                    int32_t& AAscent, int32_t& ADescent) const {
  const TMadeFont font = MakeFont(AFontName, ASizePt, ABold, AItalic, FDPI);
  {
    std::lock_guard<std::mutex> guard(CacheLock);
    TFontEntry& entry = EntryFor(font);
    if (!entry.MetricsKnown) {
      Platform::TFontMetricsPx metrics;
      // Asked for under the lock and kept even when the answer is no, in which case the values
      // below are not handed out.
      entry.MetricsValid = Platform::FontMetricsPx(font.Name, font.PixelHeight, font.Bold, 72, metrics);
      entry.Ascent = RoundHalfEven(metrics.Ascent);
      entry.Descent = RoundHalfEven(metrics.Descent);
      entry.MetricsKnown = true;
    }
    if (entry.MetricsValid) {
      AAscent = entry.Ascent;
      ADescent = entry.Descent;
      return;
    }
  }
  // Without metrics the line is taken to be as tall as the font size and wholly above the
  // baseline: 11 points at 96 DPI give an ascent of 15 and a descent of 0.
  AAscent = std::max(1, RoundHalfEven(ASizePt * FDPI / 72.0));
  ADescent = 0;
}

int32_t TGridTextMeasurer::LineHeight(std::u16string_view AFontName, double ASizePt, bool ABold, bool AItalic) const {
  int32_t ascent = 0, descent = 0;
  TextMetrics(AFontName, ASizePt, ABold, AItalic, ascent, descent);
  // Added in 64 bits, because two large 32-bit values could overflow. The lower bound of 1 lets
  // callers multiply by the height without losing lines.
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(ascent) + descent, 1, INT32_MAX));
}

int32_t TGridTextMeasurer::WrappedLineCount(std::u16string_view AText, std::u16string_view AFontName, double ASizePt,
                                            bool ABold, bool AItalic, int32_t AMaxWidthPx) const {
  if (AText.empty()) return 1;
  const int32_t maxWidth = std::max(1, AMaxWidthPx);
  if (AText.size() > MaxCachedTextLength) return CountWrappedLines(AText, AFontName, ASizePt, ABold, AItalic, maxWidth);
  const TMadeFont font = MakeFont(AFontName, ASizePt, ABold, AItalic, FDPI);
  std::u16string key(AText);
  // The width follows the text as its low and high 16 bits: 70000 is appended as 0x1170 and 1. As
  // there are always two units at the end, no text and width can share a key with another pair.
  key.push_back(static_cast<char16_t>(static_cast<uint32_t>(maxWidth) & 0xFFFFu));
  key.push_back(static_cast<char16_t>(static_cast<uint32_t>(maxWidth) >> 16));
  {
    // The lock is given up before the lines are counted, since that can take many measurements.
    // Two threads may then count the same text; both get the same number and the second insertion
    // changes nothing.
    std::lock_guard<std::mutex> guard(CacheLock);
    TFontEntry& entry = EntryFor(font);
    if (const auto it = entry.LineCounts.find(key); it != entry.LineCounts.end()) return it->second;
  }
  const int32_t lines = CountWrappedLines(AText, AFontName, ASizePt, ABold, AItalic, maxWidth);
  std::lock_guard<std::mutex> guard(CacheLock);
  Remember(EntryFor(font).LineCounts, std::move(key), lines);
  return lines;
}

// The length of the longest prefix of AWord (one unit at least) that is not wider than AMaxWidthPx,
// measuring windows of growing size from AWindow on.
size_t TGridTextMeasurer::FittingPrefix(std::u16string_view AWord, std::u16string_view AFontName, double ASizePt,
                                        bool ABold, bool AItalic, int32_t AMaxWidthPx, size_t AWindow,
                                        std::vector<float>& APrefixes) const {
  // At least one unit is measured, and never more than the word has. Callers pass a word that is
  // not empty.
  size_t window = std::min(AWord.size(), std::max<size_t>(AWindow, 1));
  for (;;) {
    MeasurePrefixWidths(AWord.substr(0, window), AFontName, ASizePt, ABold, AItalic, APrefixes);
    // Starts at 1 without a test, so a character wider than the line is still taken and the
    // caller's loop moves on. APrefixes[taken] is the width of taken + 1 units, which is what the
    // next step would accept.
    size_t taken = 1;
    while (taken < window && APrefixes[taken] <= static_cast<float>(AMaxWidthPx)) ++taken;
    // A window that fits completely shows only that the limit lies further on, unless it was the
    // whole word. Otherwise it doubles: 64, 128, 256 units, until something does not fit or the
    // word ends.
    if (taken < window || window == AWord.size()) return taken;
    window = std::min(AWord.size(), 2 * window);
  }
}

// Greedy word wrap: words rejoined with single blanks; a word wider than the line is broken
// between characters, the first character always taken.
int32_t TGridTextMeasurer::CountWrappedLines(std::u16string_view AText, std::u16string_view AFontName, double ASizePt,
                                             bool ABold, bool AItalic, int32_t AMaxWidthPx) const {
  const TMadeFont font = MakeFont(AFontName, ASizePt, ABold, AItalic, FDPI);
  // Counts closed lines; the line still open is added at the end of its paragraph. With room for 4
  // units, a word of 10 closes two lines, keeps 2 units open and gives 3 lines.
  int64_t lines = 0;
  std::vector<float> prefixes;
  for (std::u16string_view paragraph : SplitParagraphs(AText)) {
    std::u16string line;
    for (std::u16string_view word : SplitWords(paragraph)) {
      if (!line.empty()) {
        // The joined text is measured as one string, blank included, so its width is rounded once
        // and not word by word.
        std::u16string joined = line + u' ';
        joined.append(word);
        if (UncachedWidth(font, joined) <= AMaxWidthPx) {
          line = std::move(joined);
          continue;
        }
        ++lines;
        line.clear();
      }
      // A word that does not fit is broken; the last piece stays open as the current line, so
      // that a word whose characters are each wider than the line gives one line per character
      // and no blank one. Prefixes are measured a window at a time, so that a long word costs
      // time in proportion to its length.
      size_t window = 64;
      while (word.size() > 1) {
        const size_t taken = FittingPrefix(word, AFontName, ASizePt, ABold, AItalic, AMaxWidthPx, window, prefixes);
        if (taken == word.size()) break;
        ++lines;
        word.remove_prefix(taken);
        // The next piece is likely to be about as long as this one, so the window leaves room for
        // twice that and some more: after 40 units it is 96. One measurement then usually finds
        // the break.
        window = 2 * taken + 16;
      }
      line = word;
    }
    // Closes the open line. It also counts a paragraph without words as one line, so blank lines
    // in a cell keep their height.
    ++lines;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(lines, 1, INT32_MAX));
}

// ---- rich text ----

namespace {
// Fills in only a missing name and a size that is not above 0, NaN included. Bold, italic and the
// rest stay as the run has them.
TCellFontInfo RunFontOrDefault(const TCellFontInfo& AFont, const TCellFontInfo& ADefault) {
  TCellFontInfo font = AFont;
  if (font.Name.empty()) font.Name = ADefault.Name;
  if (!(font.Size > 0)) font.Size = ADefault.Size;
  return font;
}

bool RunsHoldLineBreak(const TRichTextRuns& ARuns) {
  return std::any_of(ARuns.begin(), ARuns.end(),
                     [](const TRichTextRun& R) { return R.Text.find_first_of(u"\r\n") != std::u16string::npos; });
}
}  // namespace

// Gives 0 for no runs at all. Runs that stay on one line are measured directly from their font
// metrics; wrapping or a line break needs the full layout. In both ways a height below one pixel
// falls back to a line of the default font.
float MeasureRichTextHeightPx(const TGridTextMeasurer& AMeasurer, const TRichTextRuns& ARuns,
                              const TCellFontInfo& ADefaultFont, bool AWrap, float AWidthPx) {
  if (ARuns.empty()) return 0;
  const auto defaultLineHeight = [&] {
    return static_cast<float>(
        AMeasurer.LineHeight(ADefaultFont.Name, ADefaultFont.Size, ADefaultFont.Bold, ADefaultFont.Italic));
  };
  if (!AWrap && !RunsHoldLineBreak(ARuns)) {
    int32_t ascent = 0, descent = 0;
    for (const TRichTextRun& run : ARuns) {
      const TCellFontInfo font = RunFontOrDefault(run.Font, ADefaultFont);
      int32_t a = 0, d = 0;
      AMeasurer.TextMetrics(font.Name, font.Size, font.Bold, font.Italic, a, d);
      // Ascent and descent are maximised apart because the runs share a baseline. Runs of 12 + 3
      // and 10 + 5 pixels need 12 + 5 = 17, though each alone is only 15 tall.
      ascent = std::max(ascent, a);
      descent = std::max(descent, d);
    }
    const double height = static_cast<double>(ascent) + descent;
    return height < 1 ? defaultLineHeight() : static_cast<float>(height);
  }
  TRichTextDocument doc;
  doc.LoadFromRuns(ARuns, ADefaultFont);
  // The layout is given the document's address, and its callbacks refer to AMeasurer, so both must
  // outlive it. Declaring the document first ensures that it is destroyed last.
  TRichTextLayout layout(&doc);
  layout.SetMeasure(
      [&AMeasurer](std::u16string_view AText, std::u16string_view AName, float ASize, bool ABold, bool AItalic) {
        return static_cast<float>(AMeasurer.MeasureWidth(AText, AName, ASize, ABold, AItalic));
      });
  layout.SetPrefixMeasure([&AMeasurer](std::u16string_view AText, std::u16string_view AName, float ASize, bool ABold,
                                       bool AItalic, std::vector<float>& AWidths) {
    AMeasurer.MeasurePrefixWidths(AText, AName, ASize, ABold, AItalic, AWidths);
  });
  layout.SetWrap(AWrap, AWidthPx);
  layout.Rebuild();
  const float height = layout.TotalHeight();
  return height < 1 ? defaultLineHeight() : height;
}

// ---- cells ----

namespace {
// The space above and below a cell's lines. The sheet's default row height is what one line of
// its default font needs, so one such line never makes a row taller than the default: the
// padding is what the default height leaves around that line, and never more than the cell's
// inner margins (3 pixels at 96 DPI above and below, and the grid line).
double LineBandPadding(const TGridTextMeasurer& AMeasurer, const TWorksheet& ASheet,
                       const TQuadrivonStyleSheet* AStyles, int32_t ADpi) {
  const double margins = (2 * 3 + 1) * ADpi / 96.0;
  const TCellFontInfo font = AStyles ? AStyles->GetCellXf(0).Font : TCellFormat::Default().Font;
  const int32_t line = AMeasurer.LineHeight(font.Name, font.Size, font.Bold, font.Italic);
  const int32_t row = TRowColSizing::RowHeightToPixels(ASheet.Sizing().DefaultRowHeight(), ADpi);
  // With a default row of 20 pixels, a line of 17 leaves a padding of 3. A row of 40 would leave
  // 23, cut to 7 at 96 DPI, and a line taller than the row gives 0, never a negative padding.
  return std::clamp(static_cast<double>(row - line), 0.0, margins);
}

// What the cell functions need for one sheet at one DPI, built anew for each computation. It
// refers to the sheet and the styles without owning them, so it must not outlive them.
struct TSheetMeasure {
  const TWorksheet& Sheet;
  const TQuadrivonStyleSheet* Styles;
  int32_t Dpi;
  TGridTextMeasurer Measurer;
  // Must stay declared after Measurer: members are initialised in this order, and the padding is
  // computed with the measurer.
  double LinePadding;

  TSheetMeasure(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, int32_t ADpi)
      : Sheet(ASheet),
        Styles(AStyles),
        Dpi(ADpi),
        Measurer(ADpi),
        LinePadding(LineBandPadding(Measurer, ASheet, AStyles, ADpi)) {}

  double Scale(double APixels96) const { return APixels96 * Dpi / 96.0; }
  double VerticalPadding() const { return LinePadding; }
  // Three pixels at 96 DPI on each side, plus the format's own paddings and margins turned from
  // centimetres into pixels: 0.5 cm at 96 DPI adds about 18.9. Values that are not above 0 are
  // left out.
  double HorizontalPadding(const TCellAlignmentInfo& AAlign) const {
    double pad = 2 * Scale(3);
    for (double cm : {AAlign.PaddingLeftCm, AAlign.PaddingRightCm, AAlign.MarginLeftCm, AAlign.MarginRightCm})
      if (cm > 0) pad += cm / 2.54 * Dpi;
    return pad;
  }
};

// Null when there is no stored cell, no side record or no runs, so callers have one test for rich
// text.
const TRichTextRuns* StoredRuns(const TWorksheet& ASheet, const TCellAddress& AAddress) {
  TCellStore::TEntryPtr e = ASheet.Cells().Find(AAddress.Packed());
  const TCellStore::TSideRecord* side = e ? e->Side() : nullptr;
  return side && !side->RichText().empty() ? &side->RichText() : nullptr;
}

// The merge the cell lies in: false for a covered cell that is not the anchor.
bool MergeSpan(const TWorksheet& ASheet, int32_t ACol, int32_t ARow, int32_t& ASpanCols, int32_t& ASpanRows) {
  // Set before any return, so a cell outside merges counts as 1 x 1. For the merge B2:D3, asking
  // from B2 gives 3 columns and 2 rows, while asking from C2 gives false.
  ASpanCols = 1;
  ASpanRows = 1;
  const int32_t index = ASheet.Merges().FindContaining(ACol, ARow);
  if (index < 0) return true;
  const TMergedRange m = ASheet.Merges().GetItem(index);
  if (m.StartCol != ACol || m.StartRow != ARow) return false;
  ASpanCols = m.EndCol - m.StartCol + 1;
  ASpanRows = m.EndRow - m.StartRow + 1;
  return true;
}

double AvailableWidth(const TSheetMeasure& AContext, int32_t ACol, int32_t ASpanCols, const TCellFormat& AFormat) {
  double width = 0;
  // Counted in 64 bits so that column plus span cannot overflow, and stopped at the last column of
  // the sheet.
  for (int64_t c = ACol; c < static_cast<int64_t>(ACol) + ASpanCols && c <= MaxColumns; ++c)
    width += std::max(0, AContext.Sheet.Sizing().GetColWidthPixels(static_cast<int32_t>(c), AContext.Dpi));
  // Stays at 1 pixel or more even when the padding is wider than the column, so wrapping always
  // has a positive width.
  return std::max(1.0, std::max(1.0, width) - AContext.HorizontalPadding(AFormat.Alignment));
}

double CellContentHeightPx(TSheetMeasure& AContext, int32_t ACol, int32_t ARow, const TRichTextRuns* AEditRuns) {
  int32_t spanCols = 1, spanRows = 1;
  // A merge over several rows has no single row to make taller, so it gives 0. One over several
  // columns counts, with the width of all of them to wrap in.
  if (!MergeSpan(AContext.Sheet, ACol, ARow, spanCols, spanRows) || spanRows >= 2) return 0;
  const TCellAddress address = TCellAddress::Create(ACol, ARow);
  const TCellFormat format = AContext.Sheet.ResolveFormat(address, AContext.Styles);
  if (format.Alignment.TextRotation != 0 || format.Alignment.ShrinkToFit) return 0;
  const double available = AvailableWidth(AContext, ACol, spanCols, format);
  const TCellFontInfo& font = format.Font;
  const bool wrap = format.Alignment.WrapText;
  // Runs being edited take the place of whatever the cell stores. When they are empty the cell
  // counts as empty, even if stored content is still there.
  if (AEditRuns) {
    if (AEditRuns->empty()) return 0;
    return MeasureRichTextHeightPx(AContext.Measurer, *AEditRuns, font, wrap, static_cast<float>(available)) +
           AContext.VerticalPadding();
  }
  const TRichTextRuns* runs = StoredRuns(AContext.Sheet, address);
  if (runs)
    return MeasureRichTextHeightPx(AContext.Measurer, *runs, font, wrap, static_cast<float>(available)) +
           AContext.VerticalPadding();
  const std::u16string text = AContext.Sheet.GetDisplayText(address, AContext.Styles);
  if (text.empty()) return 0;
  const int32_t lineHeight = AContext.Measurer.LineHeight(font.Name, font.Size, font.Bold, font.Italic);
  // Without wrapping only the line breaks in the text make lines. Three lines of 17 pixels with a
  // padding of 3 give 54.
  const int64_t lines = wrap ? AContext.Measurer.WrappedLineCount(text, font.Name, font.Size, font.Bold, font.Italic,
                                                                  RoundHalfEven(available))
                             : static_cast<int64_t>(SplitParagraphs(text).size());
  return static_cast<double>(lines) * lineHeight + AContext.VerticalPadding();
}

double CellContentWidthPx(TSheetMeasure& AContext, int32_t ACol, int32_t ARow) {
  int32_t spanCols = 1, spanRows = 1;
  // The mirror of the height rule: a merge over several columns says nothing about one column's
  // width, while a merge over rows still counts.
  if (!MergeSpan(AContext.Sheet, ACol, ARow, spanCols, spanRows) || spanCols >= 2) return 0;
  const TCellAddress address = TCellAddress::Create(ACol, ARow);
  const TCellFormat format = AContext.Sheet.ResolveFormat(address, AContext.Styles);
  if (format.Alignment.TextRotation != 0) return 0;
  const TCellFontInfo& font = format.Font;
  double width = 0;
  if (const TRichTextRuns* runs = StoredRuns(AContext.Sheet, address)) {
    TCellFontInfo fallback = font;
    if (!(fallback.Size > 0)) fallback.Size = 11;
    for (const TRichTextRun& run : *runs) {
      const TCellFontInfo f = RunFontOrDefault(run.Font, fallback);
      width += AContext.Measurer.MeasureWidth(run.Text, f.Name, f.Size, f.Bold, f.Italic);
    }
  } else {
    const std::u16string text = AContext.Sheet.GetDisplayText(address, AContext.Styles);
    if (text.empty()) return 0;
    width = AContext.Measurer.MeasureWidth(text, font.Name, font.Size, font.Bold, font.Italic);
  }
  return width + RoundHalfEven(AContext.HorizontalPadding(format.Alignment));
}

// Only stored cells and cells a spill covers can show anything; every other address of the row
// measures 0, so the row's content is the largest over those.
template <class TVisit>
void ForEachShowingCell(const TWorksheet& ASheet, const TCellRange& ARange, TVisit&& AVisit) {
  ASheet.Cells().ForEachInRange(ARange, [&](const TCellStore::TEntry& E) {
    const TCellAddress a = E.Address();
    AVisit(a.Col, a.Row);
  });
  // The spills are cut to the range before they are walked: a spill over B2:D4 visits only B3:D3
  // when row 3 is asked for.
  ASheet.Spills().ForEachMeeting(ARange, [&](const TSpillRange& spill) {
    const int32_t firstRow = std::max(spill.AnchorRow, ARange.StartRow);
    const int32_t lastRow = std::min(spill.EndRow, ARange.EndRow);
    const int32_t firstCol = std::max(spill.AnchorCol, ARange.StartCol);
    const int32_t lastCol = std::min(spill.EndCol, ARange.EndCol);
    // Stored cells had their visit in the first pass, so a spill's cell that is stored too is not
    // measured again here.
    for (int32_t r = firstRow; r <= lastRow; ++r)
      for (int32_t c = firstCol; c <= lastCol; ++c)
        if (!ASheet.Cells().Contains(TCellAddress::Create(c, r).Packed())) AVisit(c, r);
  });
}

// Whether a cell of this format shows one line no taller than the default row: then only a line
// break in its text can make its row taller. Kept per format of the sheet's store.
bool FormatKeepsOneLow(TSheetMeasure& AContext, const TCellStore::TEntry& AEntry, std::map<uint32_t, bool>& ACache) {
  const uint32_t id = AEntry.FormatId();
  if (const auto it = ACache.find(id); it != ACache.end()) return it->second;
  const TCellFormat format = AContext.Sheet.ResolveFormat(AEntry.Address(), AContext.Styles);
  bool low = !format.Alignment.WrapText && format.Alignment.TextRotation == 0 && !format.Alignment.ShrinkToFit &&
             format.NumberFormat.find_first_of(u"\n\r") == std::u16string::npos;
  if (low) {
    const TCellFontInfo& font = format.Font;
    const double px =
        AContext.Measurer.LineHeight(font.Name, font.Size, font.Bold, font.Italic) + AContext.VerticalPadding();
    // Rounded to whole pixels as the row's height is, then compared in points: 20 pixels at 96 DPI
    // are 15 points. The 0.01 absorbs what the conversion leaves over.
    low = RoundHalfEven(px) * 72.0 / AContext.Dpi <= AContext.Sheet.Sizing().DefaultRowHeight() + 0.01;
  }
  ACache.emplace(id, low);
  return low;
}

// A cell that cannot make its row taller than the default: a number, Boolean or error, or a text
// without line breaks, in a one-line format of the default height, with no conditional formats on
// the sheet (they are not looked at here) and formulas not shown as text.
bool CellCannotGrowRow(TSheetMeasure& AContext, int32_t ACol, int32_t ARow, std::map<uint32_t, bool>& ACache) {
  // A shortcut that spares resolving and measuring each plain cell. False means only that the cell
  // must be measured, so any doubtful case, such as a spilled cell without an entry or another
  // kind of value, has to end in false.
  const TWorksheet& sheet = AContext.Sheet;
  if (sheet.ShowFormulas() || sheet.ConditionalFormats().Count() > 0) return false;
  const TCellStore::TEntryPtr e = sheet.Cells().Find(TCellAddress::Create(ACol, ARow).Packed());
  if (!e) return false;
  const TCellStore::TSideRecord* side = e->Side();
  if (side && !side->RichText().empty()) return false;
  switch (e->ValueKind()) {
    case cvkNumber:
    case cvkBoolean:
    case cvkError: break;
    case cvkText: {
      const TCellValue value = e->Value();
      if (value.Text.Str().find_first_of(u"\n\r") != std::u16string::npos) return false;
      break;
    }
    default: return false;
  }
  return FormatKeepsOneLow(AContext, *e, ACache);
}

int32_t RowContentHeightPx(TSheetMeasure& AContext, int32_t ARow, int32_t AEditCol, const TRichTextRuns* AEditRuns) {
  if (ARow < 1 || ARow > MaxRows) return 0;
  const int32_t lastCol = AContext.Sheet.UsedMaxCol();
  double best = 0;
  // Lives for one row only, so a later change of a format cannot leave a stale answer behind.
  std::map<uint32_t, bool> lowFormats;
  const auto visit = [&](int32_t ACol, int32_t) {
    // The stored content of the edited cell is passed over here; its runs are measured after the
    // loop, which also covers a cell not stored yet.
    if (AEditRuns && ACol == AEditCol) return;
    if (CellCannotGrowRow(AContext, ACol, ARow, lowFormats)) {
      // The value must be above 0: RefreshRowWith takes 0 for an empty row and resets its height
      // even when shrinking is not allowed.
      best = std::max(best, 1.0);  // content, of at most the default height
      return;
    }
    best = std::max(best, CellContentHeightPx(AContext, ACol, ARow, nullptr));
  };
  ForEachShowingCell(AContext.Sheet, TCellRange::Create(1, ARow, lastCol, ARow), visit);
  if (AEditRuns && AEditCol >= 1 && AEditCol <= lastCol)
    best = std::max(best, CellContentHeightPx(AContext, AEditCol, ARow, AEditRuns));
  return RoundHalfEven(best);
}

void RefreshRowWith(TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t ARow, int32_t ADPI, bool AAllowShrink,
                    int32_t AEditCol, const TRichTextRuns* AEditRuns) {
  if (!ASheet || !AWorkbook || ARow < 1 || ARow > MaxRows) return;
  TRowColSizing& sizing = ASheet->Sizing();
  // A height set by hand is kept, whatever the content needs.
  if (sizing.HasCustomRowHeight(ARow)) return;
  const int32_t dpi = EffectiveDpi(ADPI);
  TSheetMeasure context(*ASheet, &AWorkbook->StyleSheet(), dpi);
  const int32_t px = RowContentHeightPx(context, ARow, AEditCol, AEditRuns);
  // An empty row returns to the default height without asking AAllowShrink; that flag protects
  // only rows with content.
  if (px <= 0) {
    sizing.SetAutoRowHeightPt(ARow, sizing.DefaultRowHeight());
    return;
  }
  // Back to points at the DPI used for measuring: 30 pixels at 96 DPI are 22.5 points. The default
  // height is the lower limit.
  const double height = std::max(sizing.DefaultRowHeight(), px * 72.0 / dpi);
  // When shrinking is not allowed, the row must grow by more than 0.01 points, so rounding alone
  // does not write a new height.
  if (AAllowShrink || height > sizing.GetRowHeightPt(ARow) + 0.01) sizing.SetAutoRowHeightPt(ARow, height);
}
}  // namespace

// ---- TGridAutoRowHeight ----

double TGridAutoRowHeight::ComputeRowContentHeightPt(const TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t ARow,
                                                     int32_t ADPI) {
  // Without a workbook the sheet's default height is the answer, and without a sheet 15 points.
  if (!ASheet || !AWorkbook) return ASheet ? ASheet->Sizing().DefaultRowHeight() : 15.0;
  const int32_t dpi = EffectiveDpi(ADPI);
  TSheetMeasure context(*ASheet, &AWorkbook->StyleSheet(), dpi);
  const int32_t px = RowContentHeightPx(context, ARow, 0, nullptr);
  const double defaultHeight = ASheet->Sizing().DefaultRowHeight();
  return px <= 0 ? defaultHeight : std::max(defaultHeight, px * 72.0 / dpi);
}

double TGridAutoRowHeight::ComputeColContentWidthChars(const TWorksheet* ASheet, const TWorkbook* AWorkbook,
                                                       int32_t ACol, int32_t ADPI) {
  if (!ASheet || !AWorkbook) return ASheet ? ASheet->Sizing().DefaultColWidth() : 8.43;
  const int32_t dpi = EffectiveDpi(ADPI);
  TSheetMeasure context(*ASheet, &AWorkbook->StyleSheet(), dpi);
  double best = 0;
  // At least row 1 is looked at, which keeps the range valid on an empty sheet. A column outside
  // the sheet leaves best at 0 and so gets the default width.
  if (ACol >= 1 && ACol <= MaxColumns)
    ForEachShowingCell(*ASheet, TCellRange::Create(ACol, 1, ACol, std::max(1, ASheet->UsedMaxRow())),
                       [&](int32_t C, int32_t R) { best = std::max(best, CellContentWidthPx(context, C, R)); });
  if (best <= 0) return ASheet->Sizing().DefaultColWidth();
  // A digit width below 1 would blow up the division below, so 7 pixels are used instead.
  const double digit = ASheet->Sizing().MaxDigitWidth() < 1 ? 7.0 : ASheet->Sizing().MaxDigitWidth();
  // The width is brought to 96 DPI first, so the result does not depend on the screen: 150 pixels
  // at 192 DPI are 75, and (75 - 5) / 7 gives 10 characters. The result is held between 1 and 255.
  return std::clamp((best * 96.0 / dpi - 5) / digit, 1.0, 255.0);
}

void TGridAutoRowHeight::RefreshRow(TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t ARow, int32_t ADPI,
                                    bool AAllowShrink) {
  RefreshRowWith(ASheet, AWorkbook, ARow, ADPI, AAllowShrink, 0, nullptr);
}

void TGridAutoRowHeight::RefreshRowEditing(TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t ARow,
                                           int32_t AEditCol, int32_t ADPI, const TRichTextRuns& AEditRuns,
                                           bool AAllowShrink) {
  // The pointer is set even when the runs are empty, which is how a cell emptied in the editor
  // differs from no editing at all.
  RefreshRowWith(ASheet, AWorkbook, ARow, ADPI, AAllowShrink, AEditCol, &AEditRuns);
}

void TGridAutoRowHeight::RefreshRange(TWorksheet* ASheet, const TWorkbook* AWorkbook, int32_t AStartRow,
                                      int32_t AEndRow, int32_t ADPI, bool AAllowShrink) {
  if (!ASheet) return;
  // The two rows may come in either order and are cut to the sheet; a range wholly outside it
  // leaves nothing to loop over.
  const int32_t first = std::max(1, std::min(AStartRow, AEndRow));
  const int32_t last = std::min(MaxRows, std::max(AStartRow, AEndRow));
  // Every row builds its own TSheetMeasure, but the shared font cache carries widths and line
  // counts from row to row.
  for (int32_t row = first; row <= last; ++row) RefreshRow(ASheet, AWorkbook, row, ADPI, AAllowShrink);
}

}  // namespace Quadrivon
