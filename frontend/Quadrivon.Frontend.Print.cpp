/*
 * Turns page setup and print job settings into the texts a dialog shows and back again, works out
 * page order and zoom, drives a print run and holds the state behind the print preview. Settings
 * are loaded as texts, edited, checked and then applied; for page setup the loaded texts are kept
 * beside the edited ones, so only fields whose text changed are written. The preview state reaches
 * its panel and page display through IPrintPreviewView. A rebuild reads the panel into the sheet
 * and the job, builds a new document, brings the page index into range and shows the page.
 * LoadSettings has to fill the loaded texts before ApplySettings can compare against them.
 */
#include "Quadrivon.Frontend.Print.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Types.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

namespace {

struct TPaperName {
  TPaperSize Size;
  const char16_t* Name;
};

// Serves both directions, PaperSizeToName and PaperSizeFromName. A size without an entry here is
// shown as Letter, and its name is read back as Letter.
constexpr std::array<TPaperName, 16> PaperNames{{
    {psLetter, u"Letter"},
    {psLetterSmall, u"Letter Small"},
    {psTabloid, u"Tabloid"},
    {psLedger, u"Ledger"},
    {psLegal, u"Legal"},
    {psStatement, u"Statement"},
    {psExecutive, u"Executive"},
    {psA3, u"A3"},
    {psA4, u"A4"},
    {psA4Small, u"A4 Small"},
    {psA5, u"A5"},
    {psB4, u"B4"},
    {psB5, u"B5"},
    {psFolio, u"Folio"},
    {psQuarto, u"Quarto"},
    {psCustom, u"Custom"},
}};

// The length test comes first because the loop indexes B by A's length.
bool SameIgnoringCase(std::u16string_view A, std::u16string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (AsciiLower(A[i]) != AsciiLower(B[i])) return false;
  return true;
}

// Strips spaces and tabs only, no other white space. The result is a view into the caller's text,
// so it lives no longer than that text.
std::u16string_view TrimPrintText(std::u16string_view AText) noexcept {
  while (!AText.empty() && (AText.front() == u' ' || AText.front() == u'\t')) AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == u' ' || AText.back() == u'\t')) AText.remove_suffix(1);
  return AText;
}

// Widens byte by byte, which is right for ASCII only; a UTF-8 text with other characters has to go
// through Utf8ToUtf16 instead, as Print does for exception texts.
std::u16string AsciiText(const std::string& AText) { return std::u16string(AText.begin(), AText.end()); }

std::u16string WholeText(int64_t AValue) { return AsciiText(std::to_string(AValue)); }

// Clamps before the cast, so a value out of range becomes the nearest limit instead of wrapping.
int32_t ToInt32(int64_t AValue) noexcept {
  return static_cast<int32_t>(
      std::clamp<int64_t>(AValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A whole number, or AFallback when the text is not one.
int64_t WholeOr(std::u16string_view AText, int64_t AFallback) {
  int64_t value = 0;
  return ParseWhole(AText, value) ? value : AFallback;
}

// Reads "2:4" as 2 to 4 and a lone "5" as 5 to 5. A pair in falling order such as "4:2" is
// refused, not swapped, and the outputs stay untouched on failure.
bool ParseRowPair(std::u16string_view AText, int32_t& AFirst, int32_t& ALast) {
  const size_t colon = AText.find(u':');
  int64_t first = 0, last = 0;
  if (colon == std::u16string_view::npos) {
    if (!ParseWhole(AText, first)) return false;
    last = first;
  } else if (!ParseWhole(AText.substr(0, colon), first) || !ParseWhole(AText.substr(colon + 1), last)) {
    return false;
  }
  // With first at least 1 and last between first and MaxRows, both casts below keep their value.
  if (first < 1 || last < first || last > MaxRows) return false;
  AFirst = static_cast<int32_t>(first);
  ALast = static_cast<int32_t>(last);
  return true;
}

// Gives the column number, or 0 for text that names no column. Three letters reach past the last
// column (ZZZ is 18278), so the number is tested as well as the length.
int32_t ColumnOf(std::u16string_view AText) {
  AText = TrimPrintText(AText);
  if (AText.empty() || AText.size() > 3) return 0;
  for (char16_t c : AText)
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return 0;
  const int32_t col = LettersToCol(AText);
  return col >= 1 && col <= MaxColumns ? col : 0;
}

// A side that is no column comes back as 0, so the final test refuses it along with falling pairs:
// "C:A" gives 3 and 1, "A:" gives 1 and 0. The outputs are written even when the result is false.
bool ParseColPair(std::u16string_view AText, int32_t& AFirst, int32_t& ALast) {
  const size_t colon = AText.find(u':');
  AFirst = ColumnOf(colon == std::u16string_view::npos ? AText : AText.substr(0, colon));
  ALast = colon == std::u16string_view::npos ? AFirst : ColumnOf(AText.substr(colon + 1));
  return AFirst >= 1 && ALast >= AFirst;
}

// Corners may be given in either order, since the range is normalized before its bounds are
// tested. ARange is overwritten even when the text is refused.
bool ParseArea(std::u16string_view AText, TCellRange& ARange) {
  ARange = TCellRange::FromA1(TrimPrintText(AText)).Normalize();
  return ARange.StartCol >= 1 && ARange.StartRow >= 1 && ARange.EndCol <= MaxColumns && ARange.EndRow <= MaxRows;
}

// A single cell is written as "B2" rather than as a range from B2 to itself.
std::u16string AreaText(const TCellRange& ARange) {
  const TCellRange r = ARange.Normalize();
  if (r.StartCol == r.EndCol && r.StartRow == r.EndRow) return TCellAddress{r.StartCol, r.StartRow}.ToA1();
  return r.ToA1();
}

// AOut is set only when the text was edited, so the caller must look at AChanged before using it.
// An edited text that is no valid margin, a blank one included, gives ADefault.
void ApplyMargin(std::u16string_view ALoaded, std::u16string_view AEdited, double ADefault, double& AOut,
                 bool& AChanged) {
  AChanged = ALoaded != AEdited;
  if (!AChanged) return;
  if (!ParseMargin(AEdited, AOut)) AOut = ADefault;
}

}  // namespace

// ---- paper names ----

std::u16string PaperSizeToName(TPaperSize ASize) {
  for (const TPaperName& p : PaperNames)
    if (p.Size == ASize) return p.Name;
  return u"Letter";
}

// Case and surrounding blanks do not matter; a name not in the table gives Letter.
TPaperSize PaperSizeFromName(std::u16string_view AName) {
  AName = TrimPrintText(AName);
  for (const TPaperName& p : PaperNames)
    if (SameIgnoringCase(AName, p.Name)) return p.Size;
  return psLetter;
}

// The two kinds differ only in the order of A3 and A4. A current size outside the seven usual ones
// is appended, so the list can show what the sheet has: with B5 the list gets an eighth entry.
std::vector<std::u16string> PaperEntries(TPaperListKind AKind, TPaperSize ACurrent) {
  std::vector<std::u16string> list =
      AKind == plkPreview
          ? std::vector<std::u16string>{u"Letter", u"Legal", u"A3", u"A4", u"A5", u"Executive", u"Tabloid"}
          : std::vector<std::u16string>{u"Letter", u"Legal", u"A4", u"A3", u"A5", u"Executive", u"Tabloid"};
  const std::u16string current = PaperSizeToName(ACurrent);
  if (std::find(list.begin(), list.end(), current) == list.end()) list.push_back(current);
  return list;
}

TPaperChoice PaperChoice(TPaperListKind AKind, TPaperSize ACurrent) {
  TPaperChoice choice;
  choice.Entries = PaperEntries(AKind, ACurrent);
  const auto it = std::find(choice.Entries.begin(), choice.Entries.end(), PaperSizeToName(ACurrent));
  // PaperEntries has put the current name in the list, so the search finds it; 0 is only a
  // fallback.
  choice.Index = it == choice.Entries.end() ? 0 : static_cast<int32_t>(it - choice.Entries.begin());
  return choice;
}

// ---- numbers ----

bool ParseWhole(std::u16string_view AText, int64_t& AValue) {
  // Takes an optional sign followed by digits and nothing else: "1.5", "1 000" and a lone "-" are
  // refused. AValue is written only on success.
  AText = TrimPrintText(AText);
  bool negative = false;
  if (!AText.empty() && (AText.front() == u'-' || AText.front() == u'+')) {
    negative = AText.front() == u'-';
    AText.remove_prefix(1);
  }
  if (AText.empty()) return false;
  int64_t value = 0;
  for (char16_t c : AText) {
    if (c < u'0' || c > u'9') return false;
    // Stops growing at 2147483647, so a digit string of any length cannot overflow the 64-bit
    // product. The loop still runs to the end, which lets a wrong character after many digits be
    // refused.
    value = std::min<int64_t>(value * 10 + (c - u'0'), std::numeric_limits<int32_t>::max());
  }
  AValue = negative ? -value : value;
  return true;
}

bool ParseMargin(std::u16string_view AText, double& AInches) {
  // Point and comma both serve as the decimal sign, but only one may appear: "0,75" gives 0.75 and
  // "1.2.3" is refused. So is a minus sign. AInches is written only on success.
  AText = TrimPrintText(AText);
  if (AText.empty() || AText.size() > 32) return false;
  std::string ascii;
  bool point = false, digit = false;
  for (char16_t c : AText) {
    if (c >= u'0' && c <= u'9') {
      digit = true;
      ascii.push_back(static_cast<char>(c));
    } else if ((c == u'.' || c == u',') && !point) {
      point = true;
      ascii.push_back('.');
    } else {
      return false;
    }
  }
  // A lone "." passes the loop but holds no number.
  if (!digit) return false;
  const double value = std::strtod(ascii.c_str(), nullptr);
  if (!std::isfinite(value) || value < 0 || value > 49) return false;
  // Rounds to hundredths, the precision FormatMargin shows: "0.756" becomes 0.76.
  AInches = std::round(value * 100) / 100;
  return true;
}

std::u16string FormatMargin(double AInches) {
  if (!std::isfinite(AInches)) return u"0";
  char buffer[64];
  // The two fixed decimals mean there is a point to stop the stripping of zeros, so "10.00" ends
  // as "10" and not as "1", and "0.70" as "0.7".
  std::snprintf(buffer, sizeof buffer, "%.2f", std::round(AInches * 100) / 100);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  // A tiny negative value such as -0.001 rounds to minus zero and would show as "-0".
  if (text == "-0") text = "0";
  return AsciiText(text);
}

// ---- page setup fields ----

TPageSetupFields LoadPageSetupFields(const TPageSetup& APageSetup) {
  // These texts are also what later edits are compared with. A margin finer than hundredths is
  // shown rounded, yet the sheet keeps its exact value as long as nobody edits the text.
  TPageSetupFields f;
  f.OrientationIndex = APageSetup.Orientation() == poLandscape ? 1 : 0;
  f.Paper = PaperSizeToName(APageSetup.PaperSize());
  f.Scale = WholeText(APageSetup.ScalePercent());
  f.FitToPage = APageSetup.FitToPage();
  // A stored count below 1 is shown as 1; it stays as stored until the text is edited.
  f.FitWide = WholeText(std::max(1, APageSetup.FitToWidth()));
  f.FitTall = WholeText(std::max(1, APageSetup.FitToHeight()));
  f.MarginLeft = FormatMargin(APageSetup.MarginLeft());
  f.MarginRight = FormatMargin(APageSetup.MarginRight());
  f.MarginTop = FormatMargin(APageSetup.MarginTop());
  f.MarginBottom = FormatMargin(APageSetup.MarginBottom());
  f.MarginHeader = FormatMargin(APageSetup.MarginHeader());
  f.MarginFooter = FormatMargin(APageSetup.MarginFooter());
  f.CenterHorizontally = APageSetup.CenterHorizontally();
  f.CenterVertically = APageSetup.CenterVertically();
  f.HeaderLeft = APageSetup.Header().Left;
  f.HeaderCenter = APageSetup.Header().Center;
  f.HeaderRight = APageSetup.Header().Right;
  f.FooterLeft = APageSetup.Footer().Left;
  f.FooterCenter = APageSetup.Footer().Center;
  f.FooterRight = APageSetup.Footer().Right;
  // Without a print area or titles the text stays empty, and emptying the text is how the user
  // removes them.
  if (APageSetup.HasPrintArea()) f.PrintArea = AreaText(APageSetup.PrintArea());
  if (APageSetup.HasTitleRows())
    f.TitleRows = WholeText(APageSetup.TitleRows().StartRow) + u":" + WholeText(APageSetup.TitleRows().EndRow);
  if (APageSetup.HasTitleCols())
    f.TitleCols = ColToLetters(APageSetup.TitleCols().StartCol) + u":" + ColToLetters(APageSetup.TitleCols().EndCol);
  f.Gridlines = APageSetup.PrintGridlines();
  f.Headings = APageSetup.PrintHeadings();
  f.PageOrderIndex = APageSetup.PageOrder() == poOverThenDown ? 1 : 0;
  f.BlackAndWhite = APageSetup.BlackAndWhite();
  f.DraftQuality = APageSetup.DraftQuality();
  return f;
}

// Looks only at range texts that were edited, so a stored one never blocks confirming other
// changes. Blank is valid and means removal. The first failing field is reported, in the order
// print area, rows, columns; an empty result means nothing was refused.
TFieldRefusal CheckPageSetupFields(const TPageSetupFields& ALoaded, const TPageSetupFields& AEdited) {
  int32_t first = 0, last = 0;
  TCellRange area;
  if (AEdited.PrintArea != ALoaded.PrintArea && !TrimPrintText(AEdited.PrintArea).empty() &&
      !ParseArea(AEdited.PrintArea, area))
    return {u"Print area:", u"The print area must be a cell range such as A1:C20."};
  if (AEdited.TitleRows != ALoaded.TitleRows && !TrimPrintText(AEdited.TitleRows).empty() &&
      !ParseRowPair(AEdited.TitleRows, first, last))
    return {u"Rows to repeat:", u"Rows to repeat must be row numbers such as 1:3."};
  if (AEdited.TitleCols != ALoaded.TitleCols && !TrimPrintText(AEdited.TitleCols).empty() &&
      !ParseColPair(AEdited.TitleCols, first, last))
    return {u"Cols to repeat:", u"Columns to repeat must be column letters such as A:C."};
  return {};
}

// L holds the texts as loaded, E as edited. Call CheckPageSetupFields first: a range text that
// does not parse is passed over here without a word, and the stored range stays.
void ApplyPageSetupFields(const TPageSetupFields& L, const TPageSetupFields& E, TPageSetup& APageSetup) {
  if (E.OrientationIndex != L.OrientationIndex)
    APageSetup.SetOrientation(E.OrientationIndex == 1 ? poLandscape : poPortrait);
  if (E.Paper != L.Paper) APageSetup.SetPaperSize(PaperSizeFromName(E.Paper));
  // A text that is no number gives 100, while a number out of range goes to the nearest limit: "0"
  // gives 1 and "900" gives 400.
  if (E.Scale != L.Scale) APageSetup.SetScalePercent(ToInt32(std::clamp<int64_t>(WholeOr(E.Scale, 100), 1, 400)));
  if (E.FitToPage != L.FitToPage) APageSetup.SetFitToPage(E.FitToPage);
  if (E.FitWide != L.FitWide) APageSetup.SetFitToWidth(ToInt32(std::clamp<int64_t>(WholeOr(E.FitWide, 1), 1, 10000)));
  if (E.FitTall != L.FitTall) APageSetup.SetFitToHeight(ToInt32(std::clamp<int64_t>(WholeOr(E.FitTall, 1), 1, 10000)));
  // Reused for all six margins; m belongs to the current margin only while changed is true.
  double m = 0;
  bool changed = false;
  ApplyMargin(L.MarginLeft, E.MarginLeft, 0.7, m, changed);
  if (changed) APageSetup.SetMarginLeft(m);
  ApplyMargin(L.MarginRight, E.MarginRight, 0.7, m, changed);
  if (changed) APageSetup.SetMarginRight(m);
  ApplyMargin(L.MarginTop, E.MarginTop, 0.75, m, changed);
  if (changed) APageSetup.SetMarginTop(m);
  ApplyMargin(L.MarginBottom, E.MarginBottom, 0.75, m, changed);
  if (changed) APageSetup.SetMarginBottom(m);
  ApplyMargin(L.MarginHeader, E.MarginHeader, 0.3, m, changed);
  if (changed) APageSetup.SetMarginHeader(m);
  ApplyMargin(L.MarginFooter, E.MarginFooter, 0.3, m, changed);
  if (changed) APageSetup.SetMarginFooter(m);
  if (E.CenterHorizontally != L.CenterHorizontally) APageSetup.SetCenterHorizontally(E.CenterHorizontally);
  if (E.CenterVertically != L.CenterVertically) APageSetup.SetCenterVertically(E.CenterVertically);
  // The three sections are set together, so an edit to one writes all three.
  if (E.HeaderLeft != L.HeaderLeft || E.HeaderCenter != L.HeaderCenter || E.HeaderRight != L.HeaderRight)
    APageSetup.SetHeader({E.HeaderLeft, E.HeaderCenter, E.HeaderRight});
  if (E.FooterLeft != L.FooterLeft || E.FooterCenter != L.FooterCenter || E.FooterRight != L.FooterRight)
    APageSetup.SetFooter({E.FooterLeft, E.FooterCenter, E.FooterRight});
  int32_t first = 0, last = 0;
  if (E.PrintArea != L.PrintArea) {
    TCellRange area;
    if (TrimPrintText(E.PrintArea).empty()) APageSetup.ClearPrintArea();
    else if (ParseArea(E.PrintArea, area)) APageSetup.SetPrintArea(area);
  }
  if (E.TitleRows != L.TitleRows) {
    // Zeros stand for no title rows; ParseRowPair accepts nothing below 1, so typed rows cannot
    // collide with them.
    if (TrimPrintText(E.TitleRows).empty()) APageSetup.SetTitleRows(0, 0);
    else if (ParseRowPair(E.TitleRows, first, last)) APageSetup.SetTitleRows(first, last);
  }
  if (E.TitleCols != L.TitleCols) {
    if (TrimPrintText(E.TitleCols).empty()) APageSetup.SetTitleCols(0, 0);
    else if (ParseColPair(E.TitleCols, first, last)) APageSetup.SetTitleCols(first, last);
  }
  if (E.Gridlines != L.Gridlines) APageSetup.SetPrintGridlines(E.Gridlines);
  if (E.Headings != L.Headings) APageSetup.SetPrintHeadings(E.Headings);
  if (E.PageOrderIndex != L.PageOrderIndex)
    APageSetup.SetPageOrder(E.PageOrderIndex == 1 ? poOverThenDown : poDownThenOver);
  if (E.BlackAndWhite != L.BlackAndWhite) APageSetup.SetBlackAndWhite(E.BlackAndWhite);
  if (E.DraftQuality != L.DraftQuality) APageSetup.SetDraftQuality(E.DraftQuality);
}

// ---- print job fields ----

TPrintJobFields LoadPrintJobFields(const TPrintJobSettings& AJob) {
  TPrintJobFields f;
  // The list index is the enumerator's number, so the order of the enumerators has to match the
  // mapping in ApplyPrintJobFields. A value past the last one shows as index 1, the active sheets.
  f.WhatIndex = AJob.What <= pwEntireWorkbook ? static_cast<int32_t>(AJob.What) : 1;
  f.IgnorePrintArea = AJob.IgnorePrintArea;
  // A page below 1 means no limit on that side and is shown blank; a blank text is read back as 0.
  f.FromPage = AJob.FromPage >= 1 ? WholeText(AJob.FromPage) : u"";
  f.ToPage = AJob.ToPage >= 1 ? WholeText(AJob.ToPage) : u"";
  f.Copies = WholeText(std::clamp(AJob.Copies, 1, MaxCopies));
  f.Collate = AJob.Collate;
  return f;
}

TFieldRefusal CheckPrintJobFields(const TPrintJobFields& AFields) {
  // Blank, negative or unreadable texts count as 0, no limit, and the order is tested only when
  // both ends are given: 5 to blank passes, 5 to 3 is refused.
  const int64_t from = std::max<int64_t>(0, WholeOr(AFields.FromPage, 0));
  const int64_t to = std::max<int64_t>(0, WholeOr(AFields.ToPage, 0));
  if (from > 0 && to > 0 && from > to)
    return {u"Pages from:", u"The first page to print comes after the last page to print."};
  return {};
}

TFieldRefusal ConfirmPageSetupFields(TPageSetupFields& ALoaded, const TPageSetupFields& AEdited,
                                     TPageSetup& APageSetup) {
  TFieldRefusal refusal = CheckPageSetupFields(ALoaded, AEdited);
  if (refusal.Refused()) return refusal;
  ApplyPageSetupFields(ALoaded, AEdited, APageSetup);
  // A second confirm from the same dialog then writes only what changed since this one. After a
  // refusal the setup and the loaded texts are both as before.
  ALoaded = AEdited;
  return refusal;
}

TFieldRefusal ConfirmPrintJobFields(const TPrintJobFields& AFields, TPrintJobSettings& AJob) {
  TFieldRefusal refusal = CheckPrintJobFields(AFields);
  // Unlike page setup there is no comparison with loaded texts: an accepted confirm writes every
  // field of the job.
  if (!refusal.Refused()) ApplyPrintJobFields(AFields, AJob);
  return refusal;
}

void ApplyPrintJobFields(const TPrintJobFields& AFields, TPrintJobSettings& AJob) {
  AJob.What = AFields.WhatIndex == 0 ? pwSelection : AFields.WhatIndex == 2 ? pwEntireWorkbook : pwActiveSheets;
  AJob.IgnorePrintArea = AFields.IgnorePrintArea;
  AJob.FromPage = ToInt32(std::max<int64_t>(0, WholeOr(AFields.FromPage, 0)));
  AJob.ToPage = ToInt32(std::max<int64_t>(0, WholeOr(AFields.ToPage, 0)));
  // Blank and "0" both give one copy.
  AJob.Copies = ToInt32(std::clamp<int64_t>(WholeOr(AFields.Copies, 1), 1, MaxCopies));
  AJob.Collate = AFields.Collate;
}

// ---- preview zoom ----

int32_t PreviewFitZoom(int32_t APaperWidthPx, int32_t APaperHeightPx, int32_t AViewWidth, int32_t AViewHeight,
                       int32_t APadding) {
  if (APaperWidthPx <= 0 || APaperHeightPx <= 0) return 100;
  const int32_t w = std::max(1, AViewWidth - APadding);
  const int32_t h = std::max(1, AViewHeight - APadding);
  // A view this small, for instance before it has been laid out, gives no useful fit.
  if (w < 50 || h < 50) return 100;
  // The tighter direction decides. A page of 816 by 1056 in a view of 600 by 800 with padding 40
  // leaves 560 by 760, so 68.6 against 71.9 percent. Cutting to 68 instead of rounding up keeps
  // the page inside the view.
  const double zoom = std::min(w * 100.0 / APaperWidthPx, h * 100.0 / APaperHeightPx);
  return std::clamp(static_cast<int32_t>(std::trunc(zoom)), 10, PreviewZoomMax);
}

bool CancelsPrintDialog(uint16_t AKey, int32_t AMods) noexcept {
  constexpr uint16_t KeyEscape = 27;
  // Bits 2 and 4 of AMods block the key; any other bit is ignored. AcceptsPrintDialog follows the
  // same rule.
  return AKey == KeyEscape && (AMods & (2 | 4)) == 0;
}

bool AcceptsPrintDialog(uint16_t AKey, int32_t AMods) noexcept {
  constexpr uint16_t KeyReturn = 13;
  return AKey == KeyReturn && (AMods & (2 | 4)) == 0;
}

int32_t PreviewZoomIn(int32_t AZoom) noexcept { return std::min(PreviewZoomMax, AZoom + PreviewZoomStep); }
int32_t PreviewZoomOut(int32_t AZoom) noexcept { return std::max(PreviewZoomMin, AZoom - PreviewZoomStep); }

// ---- the print loop ----

std::vector<int32_t> PrintPageOrder(int32_t APageCount, int32_t ACopies, bool ACollate) {
  std::vector<int32_t> order;
  if (APageCount <= 0) return order;
  const int32_t copies = std::clamp(ACopies, 1, MaxCopies);
  // The clamp on copies bounds the size of this list, whatever the caller asked for.
  order.reserve(static_cast<size_t>(APageCount) * static_cast<size_t>(copies));
  // Gives page indexes from 0. Two pages in two copies come out as 0, 1, 0, 1 collated and as 0,
  // 0, 1, 1 otherwise.
  if (ACollate) {
    for (int32_t c = 0; c < copies; ++c)
      for (int32_t p = 0; p < APageCount; ++p) order.push_back(p);
  } else {
    for (int32_t p = 0; p < APageCount; ++p)
      for (int32_t c = 0; c < copies; ++c) order.push_back(p);
  }
  return order;
}

int32_t RunPrintLoop(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate, const TPrintLoopSink& ASink) {
  // With nothing to print the sink is never called, and the 0 tells the caller so.
  if (!ADoc || ADoc->Count() == 0) return 0;
  const TPrintPageInfo& first = ADoc->GetPage(0);
  const std::vector<int32_t> order = PrintPageOrder(ADoc->Count(), ACopies, ACollate);
  // The orientation handed to the sink comes from the first page and holds for the whole run.
  ASink.Begin(first.PaperWidthPx > first.PaperHeightPx);
  try {
    for (size_t i = 0; i < order.size(); ++i) {
      // The sink's first page is open after Begin, so NewPage is called only between pages.
      if (i > 0) ASink.NewPage();
      ASink.Render(order[i]);
    }
  } catch (...) {
    // A failure while rendering ends the job through Abort instead of End, and the exception goes
    // on to the caller.
    ASink.Abort();
    throw;
  }
  ASink.End();
  return static_cast<int32_t>(order.size());
}

bool EditPageSetup(TWorkbook& AWorkbook, const TPageSetup& APageSetup, const std::function<bool()>& ADialog) {
  // The dialog writes to the setup itself, so a change is found by comparing the texts before and
  // after it. The result tells whether the dialog was confirmed, even if nothing changed.
  const TPageSetupFields before = LoadPageSetupFields(APageSetup);
  if (!ADialog()) return false;
  if (LoadPageSetupFields(APageSetup) != before) AWorkbook.MarkModified();
  return true;
}

std::u16string TPreviewScaleBox::AfterBuild(const std::u16string& AFitted, const std::u16string& AOwn) {
  // An empty result means the box is left alone. A build fitted at 83 returns "83"; the first
  // build after fitting is off returns the sheet's own scale, once; later ones return nothing.
  if (!AFitted.empty()) {
    FShowsFit = true;
    return AFitted;
  }
  if (!FShowsFit) return {};
  FShowsFit = false;
  return AOwn;
}

// ---- the print preview ----

namespace {

// Sets AFlag for the scope and puts back what it was, also when an exception passes.
class TFlagScope {
 public:
  explicit TFlagScope(bool& AFlag) : FFlag(AFlag), FWas(AFlag) { AFlag = true; }
  // Restoring the earlier value instead of false lets scopes on the same flag nest.
  ~TFlagScope() { FFlag = FWas; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FWas;
};

}  // namespace

// Reads no settings and builds nothing; LoadSettings and then RebuildDocument bring the preview to
// life.
TPrintPreviewState::TPrintPreviewState(IPrintPreviewView& AView, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                                       const TCellRange& ASelection, int32_t AActiveSheetIndex,
                                       const std::u16string& AFileName)
    : FView(AView),
      FWorkbook(AWorkbook),
      FSelection(ASelection),
      FActiveSheetIndex(AActiveSheetIndex),
      FFileName(AFileName),
      FJob(AJob) {}

TPrintPreviewState::~TPrintPreviewState() = default;

TPageSetup* TPrintPreviewState::ActivePageSetup() const {
  if (!FWorkbook) return nullptr;
  TWorksheet* sheet = FWorkbook->GetSheet(FActiveSheetIndex);
  return sheet ? &sheet->PageSetup() : nullptr;
}

void TPrintPreviewState::LoadSettings() {
  // Filling the controls can raise their change events; while this flag is set, SettingChanged and
  // ScaleChanged ignore them.
  const TFlagScope updating(FUpdating);
  if (TPageSetup* ps = ActivePageSetup()) {
    FLoaded = LoadPageSetupFields(*ps);
    const TPaperChoice paper = PaperChoice(plkPreview, ps->PaperSize());
    // Takes the chooser's own text, so that reading the untouched control back compares as equal.
    FLoaded.Paper = paper.Text();
    FScaleBox.Reset();
    FView.ShowPageFields(FLoaded, paper);
  }
  FView.ShowJobFields(LoadPrintJobFields(FJob));
}

void TPrintPreviewState::ApplySettings() {
  if (TPageSetup* ps = ActivePageSetup()) {
    TPageSetupFields edited = FView.ReadPageFields(FLoaded);
    // Fields the panel does not show keep their loaded texts, so they are never written; nor is a
    // fitted scale the box only shows.
    edited.Scale = FScaleBox.ScaleText(edited.Scale, FLoaded.Scale);
    if (edited != FLoaded) {
      if (!CheckPageSetupFields(FLoaded, edited).Refused()) {
        ApplyPageSetupFields(FLoaded, edited, *ps);
        FWorkbook->MarkModified();
      }
      FLoaded = edited;
    }
  }
  // The preview's own job: from after to is passed on as typed and selects no page.
  ApplyPrintJobFields(FView.ReadJobFields(), FJob);
}

void TPrintPreviewState::RebuildDocument() {
  if (!FWorkbook) {
    UpdateView();
    return;
  }
  // Has to come before the build, which works from the sheet's setup and FJob.
  ApplySettings();
  // The view was handed a plain pointer to the previous document, so every path from here must
  // reach UpdateView, which passes on the new one.
  FDoc = TPrintEngine::BuildDocument(FWorkbook, FJob, FSelection, FActiveSheetIndex, 96, FFileName);
  const int32_t count = FDoc ? FDoc->Count() : 0;
  // Keeps the user's place where it can: on page 5 of a document that shrinks to 3 pages, the last
  // page is shown.
  FPageIndex = count > 0 ? std::clamp(FPageIndex, 0, count - 1) : 0;
  SyncFitScale();
  UpdateView();
}

void TPrintPreviewState::SyncFitScale() {
  // The fitted scale is shown, not written: the sheet keeps the scale it has, and gets it back into
  // the box once fitting is off.
  const bool fitting = FDoc && FDoc->Count() > 0 && FView.FitToPageChecked();
  const std::u16string text =
      FScaleBox.AfterBuild(fitting ? WholeText(FDoc->GetPage(0).ScalePercent) : u"", FLoaded.Scale);
  if (text.empty()) return;
  // Without the flag the shown scale would count as typed, and ScaleChanged would switch fitting
  // off.
  const TFlagScope updating(FUpdating);
  FView.ShowScale(text);
}

int32_t TPrintPreviewState::FitZoom() const {
  int32_t width = 0, height = 0, padding = 0;
  if (!FDoc || FDoc->Count() == 0 || !FView.ViewArea(width, height, padding)) return 100;
  // Fits the current page, since paper sizes can differ from sheet to sheet.
  const TPrintPageInfo& page = FDoc->GetPage(std::clamp(FPageIndex, 0, FDoc->Count() - 1));
  return PreviewFitZoom(page.PaperWidthPx, page.PaperHeightPx, width, height, padding);
}

void TPrintPreviewState::UpdateView() {
  if (!FDoc || FDoc->Count() == 0) {
    FView.ShowStatus(u"No pages");
    FView.ShowPage(nullptr, 0, FZoom);
    return;
  }
  // PrevPage and NextPage step without a test and rely on this clamp, which must come before the
  // index is used for the zoom or the page.
  FPageIndex = std::clamp(FPageIndex, 0, FDoc->Count() - 1);
  if (FFitPreview) FZoom = FitZoom();
  FView.ShowPage(FDoc.get(), FPageIndex, FZoom);
  FView.ShowStatus(u"Page " + WholeText(FPageIndex + 1) + u" of " + WholeText(FDoc->Count()) + u"  (" +
                   WholeText(FZoom) + u"%)");
}

void TPrintPreviewState::FitPage() {
  FFitPreview = true;
  // UpdateView skips the zoom when there are no pages; setting it here gives 100 in that case.
  // Fitting stays on until ZoomIn or ZoomOut.
  FZoom = FitZoom();
  UpdateView();
}

void TPrintPreviewState::PrevPage() {
  --FPageIndex;
  UpdateView();
}

void TPrintPreviewState::NextPage() {
  ++FPageIndex;
  UpdateView();
}

void TPrintPreviewState::ZoomIn() {
  // Fitting must go off first, or UpdateView would replace the new zoom. The step starts from the
  // zoom shown, fitted or not.
  FFitPreview = false;
  FZoom = PreviewZoomIn(FZoom);
  UpdateView();
}

void TPrintPreviewState::ZoomOut() {
  FFitPreview = false;
  FZoom = PreviewZoomOut(FZoom);
  UpdateView();
}

void TPrintPreviewState::SettingChanged() {
  if (!FUpdating) RebuildDocument();
}

void TPrintPreviewState::ScaleChanged() {
  if (FUpdating) return;
  // From here the box holds the user's own scale, so ApplySettings takes it as an edit rather than
  // as a fitted scale on display.
  FScaleBox.Reset();
  if (FView.FitToPageChecked()) {
    // Unchecking can raise a change event of its own; the flag keeps that from starting a second
    // rebuild.
    const TFlagScope updating(FUpdating);
    FView.UncheckFitToPage();
  }
  RebuildDocument();
}

void TPrintPreviewState::ViewResized() {
  if (FLayouting) return;
  // Placing or fitting the page can resize the view again; the flag drops that nested call.
  const TFlagScope layouting(FLayouting);
  if (FFitPreview) FitPage();
  else FView.PlaceShownPage();
}

void TPrintPreviewState::MorePageSetup(const std::function<bool(TPageSetup&)>& ADialog) {
  TPageSetup* ps = ActivePageSetup();
  if (!ps) return;
  // Edits still in the panel go into the setup first, so the dialog starts from what the user
  // sees.
  ApplySettings();
  if (EditPageSetup(*FWorkbook, *ps, [&] { return ADialog(*ps); })) {
    // The panel and the loaded texts take over the dialog's changes before RebuildDocument reads
    // the panel again.
    LoadSettings();
    RebuildDocument();
  }
}

bool TPrintPreviewState::Print(const std::function<int32_t(const TPrintDocument*, int32_t, bool)>& APrint,
                               std::u16string_view ANothingPrinted) {
  ApplySettings();
  // An empty text is the sign of success below, so an earlier error must go first.
  FLastError.clear();
  try {
    // A return of 0 means that no page was printed and is reported as an error with the caller's
    // text. A standard exception is shown the same way and does not leave this method.
    if (APrint(FDoc.get(), std::max(1, FJob.Copies), FJob.Collate) == 0)
      FLastError = u"Error: " + std::u16string(ANothingPrinted);
  } catch (const std::exception& e) {
    FLastError = u"Error: " + Utf8ToUtf16(e.what());
  }
  if (FLastError.empty()) return true;
  FView.ShowStatus(FLastError);
  return false;
}

}  // namespace Quadrivon::Frontend
