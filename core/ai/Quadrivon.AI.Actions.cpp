// The assistant's argument parsers and its cell writing, formatting, clearing and merging.

#include "Quadrivon.AI.Actions.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Context.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.SheetAPI.Colors.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

std::u16string Lower(std::u16string_view AText) { return AsciiLowerCase(AText); }

// The search restarts at the front after each removal, so a match formed by joining the two ends
// goes too: erasing "3d" from "33dd" leaves nothing. AWhat must not be empty, since an empty
// pattern is found at every pass and the loop would not end.
void EraseAll(std::u16string& AText, std::u16string_view AWhat) {
  for (std::size_t at = AText.find(AWhat); at != std::u16string::npos; at = AText.find(AWhat))
    AText.erase(at, AWhat.size());
}

// A member that is present and not null, else null.
const TQuadrivonAIJson* Member(const TQuadrivonAIJson& AObject, const char* AKey) {
  if (!AObject.is_object()) return nullptr;
  const auto it = AObject.find(AKey);
  if (it == AObject.end() || it->is_null()) return nullptr;
  return &*it;
}

// Typed member reads with the dispatcher's rules: numbers and Booleans also written as strings,
// and a refusal that names the key instead of a library's message.
std::u16string TextOf(const TQuadrivonAIJson& AObject, const char* AKey, std::u16string_view ADefault) {
  return QuadrivonAIArgText(AObject, AKey, ADefault);
}

bool BoolOf(const TQuadrivonAIJson& AObject, const char* AKey, bool ADefault) {
  return QuadrivonAIArgBoolean(AObject, AKey, ADefault);
}

double NumberOf(const TQuadrivonAIJson& AObject, const char* AKey, double ADefault) {
  return QuadrivonAIArgNumber(AObject, AKey, ADefault);
}

// The nested object of a key, or null when the key is missing or null; anything else raises.
const TQuadrivonAIJson* ObjectOf(const TQuadrivonAIJson& AObject, const char* AKey) {
  const TQuadrivonAIJson* v = Member(AObject, AKey);
  if (v && !v->is_object()) throw EQuadrivonAIError(std::string("invalid type: \"") + AKey + "\" must be an object");
  return v;
}

// The cast comes before the multiplication because a whole sheet, 16384 columns by 1048576 rows,
// has 17179869184 positions, more than 32 bits hold. The range must be normalized, otherwise the
// differences turn negative.
int64_t PositionCount(const TCellRange& ARange) noexcept {
  return static_cast<int64_t>(ARange.EndCol - ARange.StartCol + 1) * (ARange.EndRow - ARange.StartRow + 1);
}

TCellRange RangeOf(TWorksheet* ASheet, std::u16string_view ARangeA1) {
  return QuadrivonAICellActionRange(ASheet, ARangeA1);
}

// One corner of an A1 reference: column letters, row digits, or both, each optionally behind "$".
// Numbers past the sheet saturate one above its edge, so that they read as outside it.
struct TA1Corner {
  int32_t Col = 0;   // 0: no letters
  int32_t Row = -1;  // -1: no digits
  // Counted without saturation, so the range reader can still tell a long word from a column that
  // is merely too far right.
  std::size_t Letters = 0;
};

// Reads left to right: optional "$", letters, optional "$", digits, then the end of the text.
// "$B$3" gives Col 2, Row 3, Letters 1; "B" gives Col 2, Row -1; "3" gives Col 0, Row 3. Col and
// Row are set only on success, and they may lie outside the sheet, which the caller has to check.
bool ReadA1Corner(std::u16string_view AText, TA1Corner& ACorner) {
  std::size_t i = 0;
  if (i < AText.size() && AText[i] == u'$') ++i;
  const std::size_t letters = i;
  int64_t col = 0;
  // Letters are base 26 with A as 1, so "AB" is 1 * 26 + 2 = 28. Clamping at each step keeps a
  // text of any length from overflowing.
  for (; i < AText.size() && IsAsciiLetter(AText[i]); ++i)
    col = std::min<int64_t>(col * 26 + (AsciiUpper(AText[i]) - u'A' + 1), int64_t(MaxColumns) + 1);
  const bool hasCol = i > letters;
  ACorner.Letters = i - letters;
  // A second "$" is taken only after letters. In "$$3" it therefore stays unread, and the test for
  // leftover text refuses the reference.
  if (hasCol && i < AText.size() && AText[i] == u'$') ++i;
  const std::size_t digits = i;
  int64_t row = 0;
  for (; i < AText.size() && IsAsciiDigit(AText[i]); ++i)
    row = std::min<int64_t>(row * 10 + (AText[i] - u'0'), int64_t(MaxRows) + 1);
  // Judged by the digits read and not by the value, so that "A0" counts as having a row and is
  // later reported as outside the sheet rather than as malformed.
  const bool hasRow = i > digits;
  // Nothing may follow, and a "$" must stand before something.
  if (i != AText.size() || !(hasCol || hasRow) || (hasCol && !hasRow && AText.back() == u'$')) return false;
  ACorner.Col = static_cast<int32_t>(col);
  ACorner.Row = hasRow ? static_cast<int32_t>(row) : -1;
  return true;
}

bool ColumnInside(int32_t ACol) noexcept { return ACol >= 1 && ACol <= MaxColumns; }
bool RowInside(int32_t ARow) noexcept { return ARow >= 1 && ARow <= MaxRows; }

// Turns the reason into an exception. The actions call it before their first change to the sheet,
// so a refusal leaves nothing to restore.
void RaiseWhenLocked(const TWorkbook* AWorkbook, const TWorksheet* ASheet, const TCellRange& ARange) {
  const std::u16string reason = QuadrivonAILockedReason(AWorkbook, ASheet, ARange);
  if (!reason.empty()) throw EQuadrivonAIError(std::u16string_view(reason));
}

// Part of a legacy array formula's block is never written on its own.
void RaiseWhenArrayPart(bool ACuts) {
  if (ACuts) throw EQuadrivonAIError(ArrayPartRefusalMessage);
}

// Records the change between the two snapshot lists as one step (only the cells that differ).
void ExecuteSnapshots(TWorkbook* AWorkbook, int32_t ASheetIndex, std::vector<TCellSnapshot>&& ABefore,
                      std::vector<TCellSnapshot>&& AAfter, std::u16string_view ADesc) {
  // The two lists run in parallel: the same length, with the same address at each index. Both are
  // consumed, and pairs whose cells compare equal are dropped, which keeps the undo step down to
  // real changes.
  std::vector<TCellSnapshot> before;
  std::vector<TCellSnapshot> after;
  for (std::size_t i = 0; i < ABefore.size(); ++i) {
    if (ABefore[i].Cell == AAfter[i].Cell) continue;
    before.push_back(std::move(ABefore[i]));
    after.push_back(std::move(AAfter[i]));
  }
  // When no cell differs, no undo step appears and the workbook is not marked as modified.
  if (after.empty()) return;
  AWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TMultiCellEditCommand>(AWorkbook, ASheetIndex, std::move(before), std::move(after), ADesc));
  AWorkbook->MarkModified();
}

}  // namespace

// ---- parsers ----

TSheetChartType QuadrivonAIParseChartType(std::u16string_view AWord, bool& AIs3D) {
  // The word is reduced to lower case without separators, the 3-D mark is taken out and
  // remembered, and the rest must equal a table entry exactly. "3-D Bar" becomes "3dbar", then
  // "bar" with AIs3D true.
  AIs3D = false;
  std::u16string w = Lower(TrimBlanks(AWord));
  EraseAll(w, u"-");
  EraseAll(w, u"_");
  EraseAll(w, u" ");
  // This works only after the separators are gone: "3-D", "3_d" and "3 D" have all become "3d" by
  // now.
  if (w.find(u"3d") != std::u16string::npos || w.find(u"threed") != std::u16string::npos) {
    AIs3D = true;
    // The longest form has to go first. Erasing "threed" from "threedimensionalbar" would leave
    // "imensionalbar", which matches no entry and would end up as a column chart.
    EraseAll(w, u"threedimensional");
    EraseAll(w, u"threed");
    EraseAll(w, u"3d");
  }
  static const std::pair<const char16_t*, TSheetChartType> words[] = {{u"bar", sctBar},
                                                                      {u"barchart", sctBar},
                                                                      {u"column", sctColumn},
                                                                      {u"col", sctColumn},
                                                                      {u"columnchart", sctColumn},
                                                                      {u"line", sctLine},
                                                                      {u"linechart", sctLine},
                                                                      {u"pie", sctPie},
                                                                      {u"piechart", sctPie},
                                                                      {u"area", sctArea},
                                                                      {u"areachart", sctArea},
                                                                      {u"scatter", sctScatter},
                                                                      {u"xy", sctScatter},
                                                                      {u"xyscatter", sctScatter},
                                                                      {u"doughnut", sctDoughnut},
                                                                      {u"donut", sctDoughnut},
                                                                      {u"radar", sctRadar},
                                                                      {u"bubble", sctBubble},
                                                                      {u"stock", sctStock},
                                                                      {u"combo", sctCombo}};
  for (const auto& [word, type] : words)
    if (w == word) return type;
  // An unknown or empty word gives a column chart instead of an error. A bare "3d" arrives here as
  // an empty word and gives a column chart with AIs3D true.
  return sctColumn;
}

TSheetChartType QuadrivonAIParseChartType(std::u16string_view AWord) {
  bool is3d = false;
  return QuadrivonAIParseChartType(AWord, is3d);
}

// Each name given here, with or without the "3d" suffix, is one that QuadrivonAIParseChartType
// reads back to the same type and flag: "bar3d" gives sctBar and true. A type added to the switch
// needs its word in the parser's table as well.
std::u16string QuadrivonAIChartTypeName(TSheetChartType AType, bool AIs3D) {
  std::u16string name;
  switch (AType) {
    case sctBar: name = u"bar"; break;
    case sctLine: name = u"line"; break;
    case sctPie: name = u"pie"; break;
    case sctArea: name = u"area"; break;
    case sctScatter: name = u"scatter"; break;
    case sctDoughnut: name = u"doughnut"; break;
    case sctRadar: name = u"radar"; break;
    case sctBubble: name = u"bubble"; break;
    case sctStock: name = u"stock"; break;
    case sctCombo: name = u"combo"; break;
    default: name = u"column"; break;
  }
  if (AIs3D) name += u"3d";
  return name;
}

// Accepts six or eight hex digits, with or without a leading "#". AArgb is 0 after a failure,
// which is also a possible color value, so callers must go by the result and not by the number.
bool QuadrivonAIParseARGB(std::u16string_view AText, uint32_t& AArgb) noexcept {
  AArgb = 0;
  std::u16string_view t = TrimBlanks(AText);
  if (t.empty()) return false;
  if (t.front() == u'#') t.remove_prefix(1);
  // Six digits carry no alpha and are made opaque: "#FF8800" becomes "FFFF8800". Other lengths,
  // such as the three-digit short form, are refused by the size test that follows.
  std::u16string digits = t.size() == 6 ? u"FF" + std::u16string(t) : std::u16string(t);
  if (digits.size() != 8) return false;
  uint64_t value = 0;
  if (!TryParseHex(digits, value)) return false;
  AArgb = static_cast<uint32_t>(value);
  return true;
}

// Fills the record in two layers: the Has flags tell which groups are present, and the bits of
// Given tell which font and alignment attributes were named. Values for attributes that were not
// named are still filled with defaults, so a reader has to test the bit before using one.
TQuadrivonAIFormatSpec QuadrivonAIParseFormatSpec(const TQuadrivonAIJson* AObject) {
  TQuadrivonAIFormatSpec request;
  // Starts from no attribute at all, so that a bit is set only for a key found in the object.
  request.Given = 0;
  if (!AObject || AObject->is_null()) return request;
  if (!AObject->is_object()) throw EQuadrivonAIError("invalid type: the format must be an object");
  const TQuadrivonAIJson& o = *AObject;
  if (const TQuadrivonAIJson* font = ObjectOf(o, "font")) {
    request.HasFont = true;
    const struct {
      const char* Key;
      uint32_t Part;
    } parts[] = {{"name", afpFontName},     {"size", afpFontSize},           {"bold", afpFontBold},
                 {"italic", afpFontItalic}, {"underline", afpFontUnderline}, {"color", afpFontColor}};
    for (const auto& p : parts)
      if (Member(*font, p.Key)) request.Given |= p.Part;
    // With {"bold": true} alone, Name becomes Calibri and Size 11, but only afpFontBold is set in
    // Given. The format action therefore leaves the cells' own font name and size as they are.
    request.Font.Name = TextOf(*font, "name", u"Calibri");
    request.Font.Size = static_cast<float>(NumberOf(*font, "size", 11.0));
    request.Font.Bold = BoolOf(*font, "bold", false);
    request.Font.Italic = BoolOf(*font, "italic", false);
    const std::u16string underline = Lower(TextOf(*font, "underline", u""));
    // The word "true" is accepted because a Boolean may reach here written as text. Another word
    // leaves Underline at its initial value while its bit stays set, so the format action still
    // writes it.
    if (underline == u"single" || underline == u"true" || underline == u"yes") request.Font.Underline = usSingle;
    else if (underline == u"double") request.Font.Underline = usDouble;
    uint32_t argb = 0;
    // A color that cannot be read takes its bit back, and the cells keep the font color they have
    // instead of receiving a default one.
    if (QuadrivonAIParseARGB(TextOf(*font, "color", u""), argb)) request.Font.Color = TColorRef::FromARGB(argb);
    else request.Given &= ~static_cast<uint32_t>(afpFontColor);
  }
  if (const TQuadrivonAIJson* fill = ObjectOf(o, "fill")) {
    request.HasFill = true;
    uint32_t argb = 0;
    // Without a readable color the fill keeps its initial value while HasFill stays true. The
    // format action then decides by PatternType, where 0 means that the fill is cleared.
    if (QuadrivonAIParseARGB(TextOf(*fill, "color", u""), argb))
      request.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(argb));
  }
  if (const TQuadrivonAIJson* align = ObjectOf(o, "alignment")) {
    request.HasAlignment = true;
    if (Member(*align, "horizontal")) request.Given |= afpHAlign;
    if (Member(*align, "vertical")) request.Given |= afpVAlign;
    if (Member(*align, "wrap")) request.Given |= afpWrap;
    const std::u16string h = Lower(TextOf(*align, "horizontal", u""));
    // A word not listed keeps the record's initial alignment. The bit in Given was set by the
    // key's presence, so that initial value is still written to the cells.
    if (h == u"left") request.Alignment.Horizontal = haLeft;
    else if (h == u"center") request.Alignment.Horizontal = haCenter;
    else if (h == u"right") request.Alignment.Horizontal = haRight;
    else if (h == u"justify") request.Alignment.Horizontal = haJustify;
    const std::u16string v = Lower(TextOf(*align, "vertical", u""));
    if (v == u"top") request.Alignment.Vertical = vaTop;
    else if (v == u"center") request.Alignment.Vertical = vaCenter;
    request.Alignment.WrapText = BoolOf(*align, "wrap", false);
  }
  // Unlike Member, contains is also true for a member that is null, so a null number format sets
  // HasNumberFormat too.
  if (o.contains("number_format")) {
    request.HasNumberFormat = true;
    request.NumberFormat = TextOf(o, "number_format", u"General");
  }
  if (const TQuadrivonAIJson* border = ObjectOf(o, "border")) {
    request.HasBorder = true;
    // One thin line serves as the template for each requested side. Sides not requested keep their
    // initial style, and the format action skips a side whose style is blsNone.
    TBorderSide line;
    line.Style = blsThin;
    uint32_t argb = 0;
    // The parser sets argb to 0 on failure, so its result has to choose the fallback; reading argb
    // directly would turn an unreadable color into a fully transparent one instead of opaque
    // black.
    line.Color =
        TColorRef::FromARGB(QuadrivonAIParseARGB(TextOf(*border, "color", u"#FF000000"), argb) ? argb : 0xFF000000u);
    const bool all = BoolOf(*border, "all", false) || BoolOf(*border, "outside", false);
    if (all || BoolOf(*border, "left", false)) request.Border.Left = line;
    if (all || BoolOf(*border, "top", false)) request.Border.Top = line;
    if (all || BoolOf(*border, "right", false)) request.Border.Right = line;
    if (all || BoolOf(*border, "bottom", false)) request.Border.Bottom = line;
  }
  return request;
}

// A missing or non-object argument gives a default record instead of raising. The address is not
// checked here: QuadrivonAISetCellsOnSheet skips a write whose address it cannot read.
TQuadrivonAICellWrite QuadrivonAIParseCellWrite(const TQuadrivonAIJson* AObject) {
  TQuadrivonAICellWrite write;
  if (!AObject || !AObject->is_object()) return write;
  write.Address = TextOf(*AObject, "address", u"");
  write.ValueKind = Lower(TextOf(*AObject, "kind", u"text"));
  write.Text = TextOf(*AObject, "text", u"");
  write.Number = NumberOf(*AObject, "number", 0.0);
  write.BooleanValue = BoolOf(*AObject, "boolean", false);
  // A formula may come under "text" or under "formula"; "text" wins when both are filled.
  if (write.ValueKind == u"formula" && write.Text.empty()) write.Text = TextOf(*AObject, "formula", u"");
  return write;
}

// The kind alone decides which member of the record is used, and the others are ignored. An
// unknown kind is written as text, so the content is kept instead of refused.
TCellValue QuadrivonAICellValueFromWrite(const TQuadrivonAICellWrite& AWrite) {
  // Lowered again because a record can also be filled by hand, without the parser that lowers its
  // kind.
  const std::u16string kind = Lower(AWrite.ValueKind);
  if (kind == u"number") return TCellValue::FromNumber(AWrite.Number);
  if (kind == u"boolean") return TCellValue::FromBoolean(AWrite.BooleanValue);
  if (kind == u"empty") return TCellValue::Empty();
  if (kind == u"formula") {
    std::u16string f(TrimBlanks(AWrite.Text));
    // The leading "=" is optional for the caller: "SUM(A1:A3)" becomes "=SUM(A1:A3)". A blank
    // formula gets none and is passed on empty.
    if (!f.empty() && f.front() != u'=') f.insert(f.begin(), u'=');
    return TCellValue::FromFormula(f);
  }
  return TCellValue::FromText(AWrite.Text);
}

std::u16string QuadrivonAIQuoteSheetRef(std::u16string_view ASheetName, std::u16string_view ARangeA1) {
  return QuoteSheetNameIfNeeded(ASheetName) + u"!" + std::u16string(ARangeA1);
}

// The result is the refusal text and the span comes back through AFirst and ALast, which are
// written even when the span is refused. Callers must therefore test for an empty result before
// using them.
std::u16string QuadrivonAIParseColSpec(std::u16string_view ASpec, int32_t ADefaultFirst, int32_t ADefaultLast,
                                       int32_t& AFirst, int32_t& ALast) {
  const std::u16string_view request = TrimBlanks(ASpec);
  if (request.empty()) {
    AFirst = ADefaultFirst;
    ALast = ADefaultLast;
  } else {
    const std::size_t colon = request.find(u':');
    if (colon == std::u16string_view::npos) {
      AFirst = ALast = LettersToCol(request);
    } else {
      AFirst = LettersToCol(TrimBlanks(request.substr(0, colon)));
      ALast = LettersToCol(TrimBlanks(request.substr(colon + 1)));
    }
  }
  // Put in order before the bounds are tested, so that checking the low end of AFirst and the high
  // end of ALast covers both. "D:B" reads as 4 and 2 and becomes 2 to 4.
  if (ALast < AFirst) std::swap(AFirst, ALast);
  if (AFirst < 1 || ALast > MaxColumns) return u"Error: invalid column range";
  // Both ends count: "A:GR" is exactly 200 columns and passes, while "A:GS" is 201 and is refused.
  // Spans taken from the defaults are held to the same limit.
  if (static_cast<int64_t>(ALast) - AFirst + 1 > 200) return u"Error: column range too large (max 200)";
  return {};
}

// ---- permissions ----

std::u16string QuadrivonAILockedReason(const TWorkbook* AWorkbook, const TWorksheet* ASheet, const TCellRange& ARange) {
  // Locks matter only on a protected sheet, so other sheets return at once, without a size limit
  // or a walk over cells.
  if (!ASheet || !ASheet->Protected()) return {};
  const TCellRange r = ARange.Normalize();
  // Refused before the walk because each position is looked up, blank ones included. This bounds
  // the time a huge range can take.
  if (PositionCount(r) > QuadrivonAIMaxRangeCells) return u"range too large on a protected sheet";
  for (int32_t row = r.StartRow; row <= r.EndRow; ++row)
    for (int32_t col = r.StartCol; col <= r.EndCol; ++col) {
      const TCell cell = ASheet->GetCellAt(col, row);
      // A cell's own format override decides before its style does. Without a workbook the style
      // cannot be resolved, and the cell then counts as locked.
      const bool locked = cell.HasFormatOverride ? cell.FormatOverride.Locked
                          : AWorkbook            ? AWorkbook->StyleSheet().ResolveFormat(cell.StyleIndex).Locked
                                                 : true;
      if (locked) return u"cell " + TCellAddress::Create(col, row).ToA1() + u" is locked on a protected sheet";
    }
  return {};
}

// ---- actions ----

void QuadrivonAISetCellsOnSheet(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ASheetIndex,
                                const std::vector<TQuadrivonAICellWrite>& AWrites) {
  // Works in two phases: the loop reads, checks and builds snapshots without touching the sheet,
  // then a single command applies them all. An exception from any write in the list therefore
  // leaves the whole batch undone.
  if (!AWorkbook || !ASheet) return;
  std::vector<TCellSnapshot> before;
  std::vector<TCellSnapshot> after;
  before.reserve(AWrites.size());
  after.reserve(AWrites.size());
  for (const TQuadrivonAICellWrite& w : AWrites) {
    TCellAddress addr;
    if (!QuadrivonAIParseCellA1(w.Address, addr)) continue;
    // One locked cell refuses the entire batch, whereas an unreadable address above only skips its
    // own write.
    RaiseWhenLocked(AWorkbook, ASheet, TCellRange::Create(addr.Col, addr.Row, addr.Col, addr.Row));
    const TCell current = ASheet->GetCell(addr);
    // Starting from a copy keeps the cell's formatting. Only what belongs to the old content is
    // replaced: the value, the rich text, the cached result and the array area.
    TCell next = current;
    next.Value = QuadrivonAICellValueFromWrite(w);
    next.RichText.clear();
    next.ClearCachedResult();
    next.ArrayArea = TArrayFormulaArea();  // a block written whole is replaced
    before.push_back({addr, current});
    after.push_back({addr, std::move(next)});
  }
  if (after.empty()) return;
  // The addresses are checked together and not one at a time, since a batch that covers an array
  // block completely is allowed while one that covers only part of it is not.
  std::vector<TCellAddress> written;
  written.reserve(after.size());
  for (const TCellSnapshot& s : after) written.push_back(s.Address);
  RaiseWhenArrayPart(ASheet->CellsCutArrayFormula(written));
  // Every snapshot was read before any write, so a cell written twice gets its first state back.
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(
      AWorkbook, ASheetIndex, std::move(before), std::move(after), u"AI set cells"));
  AWorkbook->MarkModified();
}

// The range setters change the sheet directly, so undo is built around them: snapshot each
// position, apply the attributes, read the cells back and record the difference. The size and lock
// checks come first, before anything is copied or changed.
void QuadrivonAIFormatRangeOnSheet(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                   std::u16string_view ARangeA1, const TQuadrivonAIFormatSpec& ASpec) {
  if (!AWorkbook || !ASheet || TrimBlanks(ARangeA1).empty()) return;
  const TCellRange r = QuadrivonAICellActionRange(ASheet, ARangeA1);
  // Tested after whole rows and columns were cut to the used extent, and before memory for the
  // snapshots is reserved. "A1:Z3000" has 78000 positions and passes; "A1:Z4000" has 104000 and is
  // refused.
  if (PositionCount(r) > QuadrivonAIMaxFormatCells)
    throw EQuadrivonAIError("format_range covers " + std::to_string(PositionCount(r)) + " cells; the limit is " +
                            std::to_string(QuadrivonAIMaxFormatCells) + " cells per call (format smaller ranges)");
  // Built from the cut range and not from the text given, so the setters touch just the positions
  // that are checked and snapshotted here.
  const SheetAPI::TSheetRangeRef range = SheetAPI::TSheetRangeRef::Create(ASheet, r.ToA1(), &AWorkbook->StyleSheet());
  RaiseWhenLocked(AWorkbook, ASheet, r);

  // Blank positions are included, because formatting can change a cell that holds no value, and
  // undo has to bring that back too.
  std::vector<TCellSnapshot> before;
  before.reserve(static_cast<std::size_t>(PositionCount(r)));
  for (int32_t row = r.StartRow; row <= r.EndRow; ++row)
    for (int32_t col = r.StartCol; col <= r.EndCol; ++col)
      before.push_back({TCellAddress::Create(col, row), ASheet->GetCellAt(col, row)});

  try {
    const uint32_t given = ASpec.Given;
    if (ASpec.HasFont) {
      const TCellFontInfo& f = ASpec.Font;
      // A named attribute with an unusable value, such as a blank font name or a size of 0, is
      // skipped and the cells keep what they have.
      if ((given & afpFontName) && !TrimBlanks(f.Name).empty()) range.SetFontName(f.Name);
      if ((given & afpFontSize) && f.Size > 0) range.SetFontSize(f.Size);
      if (given & afpFontBold) range.SetFontBold(f.Bold);
      if (given & afpFontItalic) range.SetFontItalic(f.Italic);
      if (given & afpFontUnderline) range.SetFontUnderline(f.Underline != usNone);
      if (given & afpFontColor) {
        // A theme color is passed on as its index and tint, so the cell goes on referring to the
        // theme instead of holding a fixed color.
        if (f.Color.IsThemeColor()) range.FontColorTheme(f.Color.ThemeIndex, f.Color.Tint);
        else range.SetFontColor(SheetAPI::SheetRefToColor(f.Color));
      }
    }
    if (ASpec.HasFill) {
      // A fill group with pattern 0 is a request to remove the fill, which is different from
      // having no fill group at all.
      if (ASpec.Fill.PatternType != 0) {
        const TColorRef& c = ASpec.Fill.ForegroundColor;
        if (c.IsThemeColor()) range.FillThemeColor(c.ThemeIndex, c.Tint);
        else range.SetFillColor(SheetAPI::SheetRefToColor(c));
      } else {
        range.ForEachCell([](const SheetAPI::TSheetCellRef& ACell) { ACell.ClearFill(); });
      }
    }
    if (ASpec.HasAlignment) {
      if (given & afpHAlign) range.SetHAlign(ASpec.Alignment.Horizontal);
      if (given & afpVAlign) range.SetVAlign(ASpec.Alignment.Vertical);
      if (given & afpWrap) range.SetWrapText(ASpec.Alignment.WrapText);
    }
    if (ASpec.HasNumberFormat && !TrimBlanks(ASpec.NumberFormat).empty()) range.SetNumberFormat(ASpec.NumberFormat);
    if (ASpec.HasBorder) {
      const std::pair<SheetAPI::TBorderSideKind, const TBorderSide*> sides[] = {
          {SheetAPI::bsLeft, &ASpec.Border.Left},
          {SheetAPI::bsTop, &ASpec.Border.Top},
          {SheetAPI::bsRight, &ASpec.Border.Right},
          {SheetAPI::bsBottom, &ASpec.Border.Bottom}};
      for (const auto& [kind, side] : sides)
        if (side->Style != blsNone) range.SetBorder(kind, side->Style, SheetAPI::SheetRefToColor(side->Color));
    }
  } catch (...) {
    // No command has been recorded at this point, so undo could not repair a half-formatted range.
    // The snapshots are written back by hand before the exception goes on.
    for (const TCellSnapshot& s : before) ASheet->SetCell(s.Address, s.Cell);  // nothing half changed
    throw;
  }

  std::vector<TCellSnapshot> after;
  after.reserve(before.size());
  // Read back from the sheet because only the setters know the resulting cell. The order follows
  // the first list, as ExecuteSnapshots compares by index.
  for (const TCellSnapshot& s : before) after.push_back({s.Address, ASheet->GetCell(s.Address)});
  ExecuteSnapshots(AWorkbook, ASheetIndex, std::move(before), std::move(after), u"AI format range");
}

// The cells are cleared directly on the sheet and the change is recorded afterwards from
// snapshots. Unlike formatting, it has no limit on positions of its own, only the one that the
// lock check applies on a protected sheet.
void QuadrivonAIClearRangeOnSheet(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                  std::u16string_view ARangeA1, bool AContents, bool AFormats) {
  if (!AWorkbook || !ASheet || TrimBlanks(ARangeA1).empty() || (!AContents && !AFormats)) return;
  const TCellRange r = RangeOf(ASheet, ARangeA1);
  RaiseWhenLocked(AWorkbook, ASheet, r);
  // Only removing contents can break an array block. Clearing formats alone is allowed on part of
  // one.
  if (AContents) RaiseWhenArrayPart(ASheet->RangeCutsArrayFormula(r));
  // Only stored cells can change, so a whole-sheet range costs what the sheet holds. The rows a
  // filter hides keep what they hold, as under the control's own clear.
  std::vector<TCellSnapshot> before;
  // The cells are collected first and cleared in a second loop, so the walk over the sheet's
  // stored cells is finished before any of them changes.
  for (const TCellRange& shown : ASheet->RangesFiltersShow(r))
    ASheet->ForEachCellInRange(shown, [&](const TCellAddress& AAddr, const TCell& ACell) {
      before.push_back({AAddr, ACell});
    });
  std::vector<TCellSnapshot> after;
  after.reserve(before.size());
  for (const TCellSnapshot& s : before) {
    const SheetAPI::TSheetCellRef cell =
        SheetAPI::TSheetCellRef::CreateAddr(ASheet, s.Address, &AWorkbook->StyleSheet());
    // With both flags false the function has already returned, so the last branch means formats
    // only.
    if (AContents && AFormats) cell.Clear();
    else if (AContents) cell.ClearContents();
    else cell.ClearFormats();
    after.push_back({s.Address, ASheet->GetCell(s.Address)});
  }
  ExecuteSnapshots(AWorkbook, ASheetIndex, std::move(before), std::move(after), u"AI clear range");
}

// The command receives the merge or unmerge flag and makes the change itself, so no snapshots are
// taken here. Both directions need unlocked cells, but only a merge is checked against array
// blocks.
void QuadrivonAIMergeRangeOnSheet(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                  std::u16string_view ARangeA1, bool AMerge) {
  if (!AWorkbook || !ASheet || TrimBlanks(ARangeA1).empty()) return;
  const TCellRange r = RangeOf(ASheet, ARangeA1);
  RaiseWhenLocked(AWorkbook, ASheet, r);
  if (AMerge) RaiseWhenArrayPart(ASheet->RangeCutsArrayFormula(r));
  // An unmerge whose top-left cell lies in no merged area ends here, without an empty undo step
  // and without marking the workbook as modified.
  if (!AMerge && ASheet->Merges().FindContaining(r.StartCol, r.StartRow) < 0) return;
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TMergeCommand>(AWorkbook, ASheetIndex, r, AMerge));
  AWorkbook->MarkModified();
}

// Reads the text as a range first and then insists on a single cell, so cells and ranges share one
// grammar. ACell is reset at the start and holds a usable address only when the result is aafNone.
TQuadrivonAIAddressFault QuadrivonAIReadCellA1(std::u16string_view AText, TCellAddress& ACell) {
  ACell = {};
  const std::u16string_view text = TrimBlanks(AText);
  if (text.empty()) return aafEmpty;
  TCellRange range;
  bool whole = false;
  const TQuadrivonAIAddressFault fault = QuadrivonAIReadRangeA1(text, range, &whole);
  if (fault != aafNone) return fault;
  // The colon is tested as well because "B2:B2" covers one position but is still written as a
  // range, and it is refused where a cell is wanted.
  if (whole || range.StartCol != range.EndCol || range.StartRow != range.EndRow || text.find(u':') != text.npos)
    return aafNotOneCell;
  ACell = TCellAddress::Create(range.StartCol, range.StartRow);
  return aafNone;
}

// Splits at the colon, reads both corners with ReadA1Corner, sorts them into cells, whole columns
// or whole rows, and only then checks the bounds. That order separates aafNotA1, a wrong form,
// from aafOutside, a right form beyond the sheet. ARange stays reset after a fault.
TQuadrivonAIAddressFault QuadrivonAIReadRangeA1(std::u16string_view AText, TCellRange& ARange, bool* AWhole) {
  ARange = {};
  if (AWhole) *AWhole = false;
  const std::u16string_view text = TrimBlanks(AText);
  if (text.empty()) return aafEmpty;
  const std::size_t colon = text.find(u':');
  if (colon != std::u16string_view::npos && text.find(u':', colon + 1) != std::u16string_view::npos) return aafNotA1;
  // Without a colon the count is npos, which takes the whole text; the last corner then repeats
  // the first, so "B" is handled as "B:B".
  const std::u16string_view firstText = TrimBlanks(text.substr(0, colon));
  const std::u16string_view lastText =
      colon == std::u16string_view::npos ? firstText : TrimBlanks(text.substr(colon + 1));
  TA1Corner first, last;
  if (!ReadA1Corner(firstText, first) || !ReadA1Corner(lastText, last)) return aafNotA1;
  // Row 0 passes as a cell here, because -1 marks missing digits. "A0" is thus reported as outside
  // the sheet and not as malformed.
  const bool firstCell = first.Col > 0 && first.Row >= 0, lastCell = last.Col > 0 && last.Row >= 0;
  const bool columns = first.Row < 0 && last.Row < 0, rows = first.Col == 0 && last.Col == 0;
  // Both corners must be of the same kind: "A1:B" and "B:3" are neither cells, columns nor rows,
  // and are refused.
  if (!(firstCell && lastCell) && !columns && !rows) return aafNotA1;
  // Letters alone longer than a column's are a name, not a column.
  if (columns && (first.Letters > 3 || last.Letters > 3)) return aafNotA1;
  if (columns) {
    // Words of more than three letters are already gone, so "XFE" arrives here and is reported as
    // outside, while "TOTAL" was refused as no reference.
    if (!ColumnInside(first.Col) || !ColumnInside(last.Col)) return aafOutside;
    // Corners may come in either order: "D:B" gives columns 2 to 4 over all rows.
    ARange = TCellRange::Create(std::min(first.Col, last.Col), 1, std::max(first.Col, last.Col), MaxRows);
  } else if (rows) {
    if (!RowInside(first.Row) || !RowInside(last.Row)) return aafOutside;
    ARange = TCellRange::Create(1, std::min(first.Row, last.Row), MaxColumns, std::max(first.Row, last.Row));
  } else {
    if (!ColumnInside(first.Col) || !ColumnInside(last.Col) || !RowInside(first.Row) || !RowInside(last.Row))
      return aafOutside;
    ARange = TCellRange::Create(first.Col, first.Row, last.Col, last.Row).Normalize();
  }
  // Depends on how the text was written, not on the area covered: "A1:XFD1048576" spans the sheet
  // yet gives false, so QuadrivonAICellActionRange does not cut it.
  if (AWhole) *AWhole = columns || rows;
  return aafNone;
}

// Each text is a predicate without a subject, meant to follow the quoted address in a message.
// ARange selects the wording for a range or for a cell where the two differ.
std::u16string QuadrivonAIAddressFaultText(TQuadrivonAIAddressFault AFault, bool ARange) {
  switch (AFault) {
    case aafNone: return {};
    case aafEmpty: return ARange ? u"names no range" : u"names no cell";
    case aafOutside: return u"lies outside the sheet (columns A to XFD, rows 1 to 1048576)";
    case aafNotOneCell: return u"is a range, not one cell";
    default:
      return ARange ? u"is not an A1 range of the active sheet such as \"A1:C9\", \"B:D\" or \"3:5\""
                    : u"is not an A1 cell address of the active sheet such as \"B3\"";
  }
}

bool QuadrivonAIParseCellA1(std::u16string_view AText, TCellAddress& ACell) {
  return QuadrivonAIReadCellA1(AText, ACell) == aafNone;
}

bool QuadrivonAIParseRangeA1(std::u16string_view AText, TCellRange& ARange, bool* AWhole) {
  return QuadrivonAIReadRangeA1(AText, ARange, AWhole) == aafNone;
}

namespace {

// Cut to 64 characters so that a long argument cannot swell the error message.
std::u16string ShownAddress(std::u16string_view AText) { return QuadrivonAIQuoteData(TrimBlanks(AText).substr(0, 64)); }

}  // namespace

TCellAddress QuadrivonAICellActionAddress(std::u16string_view AText) {
  TCellAddress cell;
  const TQuadrivonAIAddressFault fault = QuadrivonAIReadCellA1(AText, cell);
  if (fault != aafNone)
    throw EQuadrivonAIError(u"invalid cell address: " + ShownAddress(AText) + u" " +
                            QuadrivonAIAddressFaultText(fault, false));
  return cell;
}

// Keeps whole rows and columns at full sheet size: "B:D" gives over three million positions. Work
// done cell by cell should go through QuadrivonAICellActionRange instead.
TCellRange QuadrivonAIActionRange(std::u16string_view AText) {
  TCellRange r;
  if (!QuadrivonAIParseRangeA1(AText, r)) throw EQuadrivonAIError(u"invalid range: " + ShownAddress(AText));
  return r;
}

TCellRange QuadrivonAICellActionRange(const TWorksheet* ASheet, std::u16string_view AText) {
  TCellRange r;
  bool whole = false;
  if (!QuadrivonAIParseRangeA1(AText, r, &whole)) throw EQuadrivonAIError(u"invalid range: " + ShownAddress(AText));
  // Without a sheet there is no used extent to cut to, and the range keeps its full span.
  if (whole && ASheet) {
    // The inner max keeps the end from falling before the start. With a used extent of 3 columns
    // and 20 rows, "B:D" becomes B1:C20; if only column A is used, the end becomes column 2 and
    // column B alone remains.
    r.EndCol = std::min(r.EndCol, std::max(r.StartCol, ASheet->UsedMaxCol()));
    r.EndRow = std::min(r.EndRow, std::max(r.StartRow, ASheet->UsedMaxRow()));
  }
  return r;
}

}  // namespace Quadrivon
