// The native document as a whole: top-level members, sheet objects, cells and merges, and the
// four operations of TQdvIO.
//
// Saving streams every token straight to the output. Loading reads the stream once, chunk by
// chunk, with a pull cursor: the large members ("sheets" and each sheet's "cells") are consumed
// as they come and stored in a fresh workbook, every other member is parsed into a small DOM and
// applied once its object is complete. The fresh workbook replaces the caller's content only at
// the very end; the document text itself is never held whole.

#include "Quadrivon.IO.Native.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Native.Internal.hpp"
#include "Quadrivon.LoadedBook.hpp"

namespace Quadrivon {

namespace {

// Drives saving and loading of a whole workbook. Saving runs from TQdvIO through SaveDocument and
// WriteDocument to one WriteSheet per sheet. Loading runs from LoadFromStream through ReadDocument
// to the sheet, cell and value readers, which share one cursor and must each consume exactly the
// value they are given. Root members may come in any order, so checks that need both sheets and
// styles wait until the input has been read. Repairs that drop or replace data may add a message,
// while structural errors end the load before the caller's workbook is touched.
constexpr std::string_view Version = "1.4";

// Members of the root and of a sheet object that the reader parses into a DOM; others are skipped.
constexpr std::string_view RootDomKeys[] = {
    "theme",    "styles",      "namedFormulas",     "pivotCaches", "connections", "activeSheet", "structureProtected",
    "date1904", "hiddenNames", "protectionOptions", "calculation"};
// ApplySheetMembers and the part readers it calls see only the members listed here, so a new sheet
// member must be added or it is skipped on load. "cells" is absent on purpose: ReadSheetStream
// streams it, and a "cells" value that is not an object falls through to being skipped.
// RootDomKeys and "sheets" work the same way.
constexpr std::string_view SheetDomKeys[] = {"name",
                                             "showGridLines",
                                             "showHeaders",
                                             "showFormulas",
                                             "showZeros",
                                             "r1c1",
                                             "protected",
                                             "frozenRows",
                                             "frozenCols",
                                             "zoom",
                                             "rightToLeft",
                                             "visibility",
                                             "sizing",
                                             "view",
                                             "merges",
                                             "drawings",
                                             "drawingBag",
                                             "hyperlinks",
                                             "comments",
                                             "autoFilter",
                                             "tables",
                                             "pivotTables",
                                             "slicers",
                                             "validations",
                                             "conditionalFormats",
                                             "pageSetup",
                                             "localNames",
                                             "protectionOptions",
                                             "tabColor",
                                             "chartSheet",
                                             "macroSheet",
                                             "hyperlinkTips"};

template <std::size_t N>
bool IsOneOf(const std::string& AKey, const std::string_view (&AKeys)[N]) {
  // Taking the array by reference lets the compiler deduce its length, so a key list can grow
  // without a separate count. The comparison is exact, including case.
  return std::find(std::begin(AKeys), std::end(AKeys), AKey) != std::end(AKeys);
}

// Built once on first use and then shared, so cells whose override equals the default do not each
// construct a format.
const TCellFormat& DefaultCellFormat() {
  static const TCellFormat format = TCellFormat::Default();
  return format;
}

// ======================= writing =======================

void WriteCellKey(TJsonWriter& W, const TCellAddress& A) {
  char buf[24];
  char letters[8];
  int n = 0;
  // Column letters come out last first, in a base 26 without a zero digit, hence the c - 1. For
  // column 28, 27 % 26 = 1 gives 'B' and 27 / 26 = 1 leaves column 1, which gives 'A'; the loop
  // below reverses them, so row 7 yields the key "AB7". At most eight letters are taken, leaving
  // 16 of the 24 bytes for the row.
  for (int32_t c = A.Col; c > 0 && n < 8; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  char* p = buf;
  while (n > 0) *p++ = letters[--n];
  p = std::to_chars(p, buf + sizeof(buf), A.Row).ptr;
  W.Key(std::string_view(buf, static_cast<std::size_t>(p - buf)));
}

void WriteCell(TJsonWriter& W, const TCellStore& AStore, const TCellStore::TEntry& AEntry) {
  // Null for a cell that needs no side record, so each use below tests it. If there is one, the
  // value is taken from it and not from the entry.
  const TCellStore::TSideRecord* side = AEntry.Side();
  const TCellStore::TFormatKey& format = AStore.FormatOf(AEntry);
  W.BeginObject();
  W.Key("value");
  WriteCellValueJson(W, side ? side->Value : AEntry.Value());
  W.MemberInt("styleIndex", format.StyleIndex);
  if (side && side->HasCachedValue) {
    W.Key("cached");
    WriteCellValueJson(W, side->CachedValue);
  }
  if (format.HasOverride) {
    W.Key("format");
    // OverrideIsDefault marks an override equal to the default format, which is then written from
    // the shared instance instead of from format.Override. "format" still has to appear, because
    // its presence is what sets HasFormatOverride on load.
    WriteCellFormatJson(W, format.OverrideIsDefault ? DefaultCellFormat() : format.Override);
  }
  if (side && !side->RichText().empty()) {
    W.Key("richText");
    WriteRichTextJson(W, side->RichText());
  }
  // The block a legacy array formula fills; files written before it existed simply lack it.
  if (side && side->ArrayArea().IsSet()) {
    W.Key("arrayArea");
    W.BeginObject();
    W.MemberInt("rows", side->ArrayArea().Rows);
    W.MemberInt("cols", side->ArrayArea().Cols);
    W.EndObject();
  }
  // How the XLSX file held the formula, for a save in that format.
  if (side && side->Value.Kind == cvkFormula && side->FileForm != fffChosen)
    W.MemberStr("fileForm", side->FileForm == fffDynamicArray ? u"dynamicArray" : u"writtenIntersections");
  W.EndObject();
}

const char* VisibilityName(TSheetVisibility AVisibility) {
  switch (AVisibility) {
    case svHidden: return "hidden";
    case svVeryHidden: return "veryHidden";
    default: return "visible";
  }
}

void WriteSheet(TJsonWriter& W, const TWorksheet& S) {
  W.BeginObject();
  W.MemberStr("name", S.Name());
  W.MemberBool("showGridLines", S.ShowGridLines());
  W.MemberBool("showHeaders", S.ShowHeaders());
  W.MemberBool("showFormulas", S.ShowFormulas());
  W.MemberBool("showZeros", S.ShowZeros());
  W.MemberBool("r1c1", S.R1C1());
  W.MemberBool("protected", S.Protected());
  W.MemberInt("frozenRows", S.FrozenRows());
  W.MemberInt("frozenCols", S.FrozenCols());
  W.MemberInt("zoom", S.Zoom());
  W.MemberBool("rightToLeft", S.RightToLeft());
  if (S.HasTabColor()) {
    W.Key("tabColor");
    WriteColorJson(W, S.TabColor());
  }
  if (S.IsChartSheet()) {
    // The page elements as an XLSX chart sheet part had them, kept for the next XLSX save.
    const TChartSheetSettings& chart = S.ChartSheetSettings();
    W.Key("chartSheet");
    W.BeginObject();
    W.MemberBool("zoomToFit", chart.ZoomToFit);
    // The two page members go together and depend on the key: with an empty PageKey the XML is
    // left out as well. The "chartSheet" object itself is still written, since ReadSheetStream's
    // caller side knows a chart sheet by its presence.
    if (!chart.PageKey.empty()) {
      W.MemberStr("pageXml", Utf8ToUtf16(chart.PageXml));
      W.MemberStr("pageKey", Utf8ToUtf16(chart.PageKey));
    }
    W.EndObject();
  }
  if (S.IsMacroSheet()) W.MemberBool("macroSheet", true);
  W.Key("visibility");
  W.StrAscii(VisibilityName(S.Visibility()));
  W.Key("sizing");
  WriteSizingJson(W, S.Sizing());
  if (S.SavedView().HasView()) {
    W.Key("view");
    WriteSavedViewJson(W, S.SavedView());
  }
  W.Key("cells");
  W.BeginObject();
  // Cells are written one at a time from the store, each under its address as key, so no
  // intermediate copy of the sheet is built.
  for (const TCellStore::TEntry& e : S.Cells()) {
    WriteCellKey(W, e.Address());
    WriteCell(W, S.Cells(), e);
  }
  W.EndObject();
  W.Key("merges");
  W.BeginArray();
  // Only merges that do not overlap are written, matching the reader, which drops overlapping ones
  // after collecting the list.
  for (const TMergedRange& m : S.Merges().NonOverlapping()) {
    W.BeginObject();
    W.MemberInt("sc", m.StartCol);
    W.MemberInt("sr", m.StartRow);
    W.MemberInt("ec", m.EndCol);
    W.MemberInt("er", m.EndRow);
    W.EndObject();
  }
  W.EndArray();
  WriteSheetDrawingsJson(W, S.Drawings());
  WriteSheetPartsJson(W, S);
  W.EndObject();
}

// Only settings that differ from a new workbook's, and nothing for a workbook of none.
void WriteCalcSettings(TJsonWriter& W, const TCalcSettings& C) {
  const TCalcSettings plain;
  if (C == plain) return;
  W.Key("calculation");
  W.BeginObject();
  // Reached only for a mode other than the default, so whatever is not manual is written as
  // "autoNoTables". ReadCalcSettings turns a missing or unknown mode into cmAutomatic; a further
  // mode would need its own text in both functions.
  if (C.Mode != plain.Mode) W.MemberStr("mode", C.Mode == cmManual ? u"manual" : u"autoNoTables");
  if (C.R1C1) W.MemberBool("r1c1", true);
  if (C.Iterate) W.MemberBool("iterate", true);
  if (C.IterateCount != plain.IterateCount) W.MemberInt("iterateCount", C.IterateCount);
  if (C.IterateDelta != plain.IterateDelta) W.MemberNum("iterateDelta", C.IterateDelta);
  if (!C.CalcOnSave) W.MemberBool("calcOnSave", false);
  if (C.FullCalcOnLoad) W.MemberBool("fullCalcOnLoad", true);
  if (!C.FullPrecision) W.MemberBool("fullPrecision", false);
  if (!C.ConcurrentCalc) W.MemberBool("concurrentCalc", false);
  if (C.CalcId > 0) W.MemberInt("calcId", C.CalcId);
  W.EndObject();
}

TCalcSettings ReadCalcSettings(const TJson* AObject) {
  TCalcSettings c;
  // No "calculation" object means the settings of a new workbook, the counterpart of
  // WriteCalcSettings writing nothing for them.
  if (!AObject) return c;
  const std::u16string mode = GetStr(AObject, "mode", u"");
  c.Mode = mode == u"manual" ? cmManual : mode == u"autoNoTables" ? cmAutomaticNoTables : cmAutomatic;
  c.R1C1 = GetBool(AObject, "r1c1", false);
  c.Iterate = GetBool(AObject, "iterate", false);
  // Out-of-range counts are pulled to the nearest bound: 0 becomes 1 and 100000 becomes 32767.
  c.IterateCount = std::clamp(GetInt(AObject, "iterateCount", c.IterateCount), 1, 32767);
  const double delta = GetNum(AObject, "iterateDelta", c.IterateDelta);
  // A NaN, infinite or negative delta is ignored and the default stays, unlike the count above,
  // which is clamped.
  if (std::isfinite(delta) && delta >= 0) c.IterateDelta = delta;
  c.CalcOnSave = GetBool(AObject, "calcOnSave", true);
  c.FullCalcOnLoad = GetBool(AObject, "fullCalcOnLoad", false);
  c.FullPrecision = GetBool(AObject, "fullPrecision", true);
  c.ConcurrentCalc = GetBool(AObject, "concurrentCalc", true);
  c.CalcId = std::max(GetInt(AObject, "calcId", 0), 0);
  return c;
}

void WriteDocument(TJsonWriter& W, const TWorkbook& B) {
  W.BeginObject();
  W.Key("version");
  // Written for information: "version" is not among RootDomKeys, so loading skips it and does not
  // branch on it.
  W.StrAscii(Version);
  W.Key("theme");
  WriteThemeJson(W, B.Theme());
  W.Key("styles");
  WriteStylesJson(W, B.StyleSheet());
  W.Key("namedFormulas");
  W.BeginObject();
  for (const auto& [name, formula] : B.NamedFormulas()) {
    // The map's key is only used for lookup; the name goes out in the spelling that NameSpelling
    // returns, here and in "hiddenNames", so that both lists agree.
    W.Key(std::u16string_view(B.NameSpelling(name)));
    W.Str(formula);
  }
  W.EndObject();
  WritePivotCachesJson(W, B.PivotCaches());
  WriteConnectionsJson(W, B.Connections());
  W.Key("sheets");
  W.BeginArray();
  for (const auto& sheet : B.Sheets()) WriteSheet(W, *sheet);
  W.EndArray();
  W.MemberInt("activeSheet", B.ActiveSheetIndex());
  W.MemberBool("structureProtected", B.StructureProtected());
  // Only in the 1904 date system; files without it count from 1900.
  if (B.Date1904()) W.MemberBool("date1904", true);
  WriteCalcSettings(W, B.CalcSettings());
  WriteProtectionOptionsJson(W, B.ProtectionOptions());
  // Hidden names form a list of their own, since "namedFormulas" maps a name straight to its
  // formula and has no room for a flag.
  std::vector<std::u16string> hidden;
  for (const auto& [name, formula] : B.NamedFormulas())
    if (B.IsNameHidden(name)) hidden.push_back(B.NameSpelling(name));
  if (!hidden.empty()) {
    W.Key("hiddenNames");
    WriteStringArrayJson(W, hidden);
  }
  W.EndObject();
}

// ======================= reading =======================

// Member names of one streamed object, so that a repeated name is refused as in DOM objects.
class TSeenKeys {
 public:
  // insert reports false in second when the name is already there. ReadSheetStream and
  // ReadDocument call this before looking at the name, so repeated unknown members are refused
  // too.
  void Add(TJsonCursor& C, const std::string& AKey) {
    if (!FKeys.insert(AKey).second) C.Fail("duplicate member name \"" + AKey + "\"");
  }

 private:
  std::set<std::string> FKeys;
};

// A member name seen twice in one streamed object is refused, as in DOM objects.
void MarkSeen(TJsonCursor& C, unsigned& ASeen, unsigned ABit, const std::string& AKey) {
  // Does the work of TSeenKeys with one bit per known member, avoiding a set of strings for each
  // cell. Callers must give each member of an object its own bit. Unknown names are skipped before
  // reaching this, so their repeats go unnoticed.
  if (ASeen & ABit) C.Fail("duplicate member name \"" + AKey + "\"");
  ASeen |= ABit;
}

// Texts are read straight from the cursor: cells are the bulk of a document.
TSharedText ReadTextMember(TJsonCursor& C, std::string& ABuffer, const char* AKey) {
  // When the next value is not a string it is still unread, so it is parsed as an ordinary value
  // and ToStr decides what text it gives. ABuffer belongs to the caller and is reused between
  // members.
  if (!C.TryReadString(ABuffer)) {
    const TJson v = C.ParseValue();
    return TSharedText(ToStr(&v, AKey, u""));
  }
  if (ABuffer.empty()) return {};
  // Bytes below 0x80 have the same value in UTF-8 and UTF-16, so pure ASCII can be widened one by
  // one. A single higher byte sends the whole text through Utf8ToUtf16.
  if (std::all_of(ABuffer.begin(), ABuffer.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::u16string wide(ABuffer.begin(), ABuffer.end());
    return TSharedText(wide);
  }
  return TSharedText(Utf8ToUtf16(ABuffer));
}

void ReadValueStream(TJsonCursor& C, TCellValue& V) {
  // Cleared first because the cell is reused: members missing from this object must not keep the
  // previous cell's contents.
  V = TCellValue();
  if (C.Peek() != '{') {  // not an object: the empty value
    C.SkipValue();
    return;
  }
  // The position in this list is both the bit given to MarkSeen and the case in the switch below.
  // Texts, 1 and 5, are handled before the switch, so its default branch is index 4, the error.
  // Reordering the list means renumbering all of these.
  static constexpr const char* keys[] = {"kind", "text", "number", "bool", "error", "formula"};
  C.BeginObject();
  unsigned seen = 0;
  std::string key, buffer;
  while (C.NextMember(key)) {
    const auto known = std::find_if(std::begin(keys), std::end(keys), [&key](const char* k) { return key == k; });
    if (known == std::end(keys)) {
      C.SkipValue();
      continue;
    }
    const int index = static_cast<int>(known - std::begin(keys));
    MarkSeen(C, seen, 1u << index, key);
    if (index == 1 || index == 5) {
      (index == 1 ? V.Text : V.Formula) = ReadTextMember(C, buffer, *known);
      continue;
    }
    const TJson v = C.ParseValue();
    switch (index) {
      case 0: V.Kind = ToEnum(&v, "kind", cvkEmpty, cvkFormula); break;
      case 2: V.Number = ToNum(&v, "number", 0.0); break;
      case 3: V.BooleanValue = ToBool(&v, "bool", false); break;
      default: V.ErrorCode = ToEnum(&v, "error", ceNone, ceLastError); break;
    }
  }
}

void ReadCellStream(TJsonCursor& C, TCell& ACell) {
  // The caller passes the same TCell for each cell of a sheet, so it is emptied before any member
  // is read. The caller also has to check that the next value is an object, as this goes straight
  // to BeginObject.
  ACell = TCell::CreateEmpty();
  C.BeginObject();
  unsigned seen = 0;
  std::string key;
  while (C.NextMember(key)) {
    if (key == "value") {
      MarkSeen(C, seen, 1, key);
      ReadValueStream(C, ACell.Value);
    } else if (key == "cached") {  // present with any value, null included
      MarkSeen(C, seen, 2, key);
      // Set before the value is looked at: "cached": null yields a cached value that is present
      // and empty, whereas a missing member leaves the flag as CreateEmpty made it.
      ACell.HasCachedValue = true;
      ReadValueStream(C, ACell.CachedValue);
    } else if (key == "styleIndex") {
      MarkSeen(C, seen, 4, key);
      const TJson v = C.ParseValue();
      ACell.StyleIndex = ToInt(&v, "styleIndex", 0);
    } else if (key == "format") {
      MarkSeen(C, seen, 8, key);
      const TJson v = C.ParseValue();
      ACell.HasFormatOverride = true;
      ACell.FormatOverride = ReadCellFormatJson(AsJsonObject(&v));
    } else if (key == "richText") {
      MarkSeen(C, seen, 16, key);
      const TJson v = C.ParseValue();
      ACell.RichText = ReadRichTextJson(&v);
    } else if (key == "arrayArea") {
      MarkSeen(C, seen, 32, key);
      const TJson v = C.ParseValue();
      ACell.ArrayArea.Rows = ToInt(Member(&v, "rows"), "rows", 0);
      ACell.ArrayArea.Cols = ToInt(Member(&v, "cols"), "cols", 0);
    } else if (key == "fileForm") {
      MarkSeen(C, seen, 64, key);
      const TJson v = C.ParseValue();
      const std::u16string form = v.is_string() ? JsonStringToText(v) : std::u16string();
      ACell.FileForm = form == u"dynamicArray"           ? fffDynamicArray
                       : form == u"writtenIntersections" ? fffWrittenIntersections
                                                         : fffChosen;
    } else {
      C.SkipValue();
    }
  }
}

// Members naming the same cell (B7 and b7): the last one wins.
void ReadCellsStream(TJsonCursor& C, TWorksheet& S) {
  C.BeginObject();
  std::string key;
  std::u16string key16;
  TCell cell;
  while (C.NextMember(key)) {
    // An entry that is not an object is consumed and ignored, so no cell is stored for it.
    if (C.Peek() != '{') {
      C.SkipValue();
      continue;
    }
    ReadCellStream(C, cell);
    key16.assign(key.begin(), key.end());  // addresses are ASCII; anything else is no address
    const TCellAddress address = TCellAddress::FromKey(key16);
    // A block belongs beside a formula and within the sheet; any other is dropped, the formula
    // then reading as an ordinary one.
    if (cell.ArrayArea.Rows != 0 || cell.ArrayArea.Cols != 0) {
      // The limits subtract from the sheet size instead of adding to the address, so huge
      // dimensions cannot overflow. A block starting in the last column may be MaxColumns -
      // MaxColumns + 1 = 1 column wide. IsValid is tested before the address is used in the
      // subtraction.
      const bool fits = cell.Value.Kind == cvkFormula && cell.ArrayArea.IsSet() && address.IsValid() &&
                        cell.ArrayArea.Cols <= MaxColumns - address.Col + 1 &&
                        cell.ArrayArea.Rows <= MaxRows - address.Row + 1;
      if (!fits) cell.ArrayArea = TArrayFormulaArea();
    }
    S.SetCell(address, cell);
  }
}

void ReadMerges(const TJson* AList, TMergedCellList& AMerges) {
  if (!AList) return;
  for (const TJson& e : *AList) {
    int32_t bounds[4];
    const char* keys[] = {"sc", "sr", "ec", "er"};
    for (int i = 0; i < 4; ++i) {
      const TJson* v = Member(&e, keys[i]);
      // A missing or null bound ends the load with an error, whereas a bound that is present but
      // outside the sheet merely drops that range below.
      if (!v || v->is_null()) throw EQdvFormatError(std::string("Merged range lacks \"") + keys[i] + "\"");
      bounds[i] = ToInt(v, keys[i], 0);
    }
    // A range reaching outside the sheet is dropped.
    const bool inside = bounds[0] >= 1 && bounds[2] >= 1 && bounds[0] <= MaxColumns && bounds[2] <= MaxColumns &&
                        bounds[1] >= 1 && bounds[3] >= 1 && bounds[1] <= MaxRows && bounds[3] <= MaxRows;
    if (!inside) continue;
    AMerges.Add(TMergedRange::Create(bounds[0], bounds[1], bounds[2], bounds[3]));
  }
}

// What a message about one sheet starts with.
std::string SheetLabel(const TWorksheet& S) { return "Sheet \"" + Utf16ToUtf8(S.Name()) + "\": "; }

TSheetVisibility VisibilityFromName(std::u16string_view AName) {
  // Case is ignored, so "VeryHidden" and "veryHidden" mean the same. Unknown names give a visible
  // sheet, which keeps its content reachable.
  const std::u16string name = AsciiLowerCase(AName);
  if (name == u"hidden") return svHidden;
  if (name == u"veryhidden") return svVeryHidden;
  return svVisible;
}

void ApplySheetMembers(const TJson* O, TWorksheet& S, std::size_t APosition, std::vector<std::string>& AMessages) {
  // The name is set first because SheetLabel uses it in the messages of the sizing reader further
  // down. Without a name the sheet is called after its position in the array, so the third element
  // becomes "Sheet3".
  S.SetName(GetStr(O, "name", u"Sheet" + IntToText(static_cast<int64_t>(APosition))));
  S.SetShowGridLines(GetBool(O, "showGridLines", true));
  S.SetShowHeaders(GetBool(O, "showHeaders", true));
  S.SetShowFormulas(GetBool(O, "showFormulas", false));
  S.SetShowZeros(GetBool(O, "showZeros", true));
  S.SetR1C1(GetBool(O, "r1c1", false));
  S.SetProtected(GetBool(O, "protected", false));
  // The upper limit is one less than the sheet size, so at least one row, and below one column,
  // always stays outside the frozen part.
  S.SetFrozenRows(std::clamp(GetInt(O, "frozenRows", 0), 0, MaxRows - 1));
  S.SetFrozenCols(std::clamp(GetInt(O, "frozenCols", 0), 0, MaxColumns - 1));
  S.SetZoom(std::clamp(GetInt(O, "zoom", 100), 10, 400));
  S.SetRightToLeft(GetBool(O, "rightToLeft", false));
  // The mere presence of "tabColor" gives the sheet a tab colour, so it is tested before reading;
  // ReadColorJson would turn a missing one into black.
  if (const TJson* tab = Member(O, "tabColor")) S.SetTabColor(ReadColorJson(tab));
  if (const TJson* chart = AsJsonObject(Member(O, "chartSheet"))) {
    // An object under "chartSheet" marks the sheet, even an empty one; in that case zoomToFit is
    // false and both page texts are empty.
    S.SetChartSheet(true);
    TChartSheetSettings& settings = S.ChartSheetSettings();
    settings.ZoomToFit = GetBool(chart, "zoomToFit", false);
    settings.PageXml = Utf16ToUtf8(GetStr(chart, "pageXml", u""));
    settings.PageKey = Utf16ToUtf8(GetStr(chart, "pageKey", u""));
  }
  S.SetMacroSheet(GetBool(O, "macroSheet", false));
  S.SetVisibility(VisibilityFromName(GetStr(O, "visibility", u"visible")));
  ReadSizingJson(AsJsonObject(Member(O, "sizing")), S.Sizing(), &AMessages, SheetLabel(S));
  ReadSavedViewJson(AsJsonObject(Member(O, "view")), S.SavedView());
  ReadMerges(AsJsonArray(Member(O, "merges")), S.Merges());
  S.Merges().DropOverlapping();  // a merge over another one is no merge the model can show
  ReadSheetDrawingsJson(O, S.Drawings());
  ReadSheetPartsJson(O, S);
}

void ReadSheetStream(TJsonCursor& C, TWorksheet& S, std::size_t APosition, std::vector<std::string>& AMessages) {
  TJson members = TJson::object();
  TSeenKeys seen;
  std::string key;
  C.BeginObject();
  while (C.NextMember(key)) {
    // Refusing repeats here also means emplace never meets a key that is already in members, where
    // it would keep the first value.
    seen.Add(C, key);
    if (key == "cells" && C.Peek() == '{') ReadCellsStream(C, S);
    else if (IsOneOf(key, SheetDomKeys)) members.emplace(key, C.ParseValue());
    else C.SkipValue();
  }
  // Applied after the sheet's object has closed, so the result does not depend on whether "cells"
  // came before or after the other members.
  ApplySheetMembers(&members, S, APosition, AMessages);
}

// Elements that are not objects are skipped but count for the default names. The fresh
// workbook's untouched "Sheet1" takes the first sheet read, so a document without sheets keeps it.
void ReadSheetsStream(TJsonCursor& C, TWorkbook& B, std::vector<std::string>& AMessages) {
  C.BeginArray();
  std::size_t position = 0;
  bool pristineFirst = true;
  while (C.NextElement()) {
    ++position;
    if (C.Peek() != '{') {
      C.SkipValue();
      continue;
    }
    // The first sheet reuses the one already in the workbook and adds nothing, so it is exempt.
    // From then on the count is tested before AddSheet, which allows exactly MaxSheetCount sheets
    // and fails on the next object.
    if (!pristineFirst && B.SheetCount() >= MaxSheetCount)
      throw EQdvFormatError("Invalid native workbook document: more than " + std::to_string(MaxSheetCount) +
                            " sheets; a workbook may have at most that many");
    // The empty name is a placeholder: ApplySheetMembers sets the real or default one when the
    // sheet has been read.
    TWorksheet* sheet = pristineFirst ? B.GetSheet(0) : B.AddSheet(u"");
    pristineFirst = false;
    ReadSheetStream(C, *sheet, position, AMessages);
  }
}

void ReadNamedFormulas(const TJson* ANames, TWorkbook& B) {
  // Cleared even when the document has no "namedFormulas". In the loop below, members whose value
  // is not a string are left out without a message.
  B.ClearNamedFormulas();
  if (!ANames) return;
  for (const auto& [name, formula] : ANames->items())
    if (formula.is_string()) B.SetNamedFormula(Utf8ToUtf16(name), JsonStringToText(formula));
}

// A cell, column or row whose style index names no format of the style sheet takes the default
// format, so that nothing points past the table (and no writer emits such an index).
void DropUnknownStyleIndexes(TWorkbook& B, std::vector<std::string>& AMessages) {
  const auto count = static_cast<int64_t>(B.StyleSheet().CellXfs().size());
  std::vector<std::pair<TCellAddress, TCell>> fixed;
  for (int32_t i = 0; i < B.SheetCount(); ++i) {
    TWorksheet& sheet = *B.GetSheet(i);
    std::vector<TColumnFormatRun> strayColumns;
    for (const TColumnFormatRun& run : sheet.Sizing().ColumnFormats())
      if (run.StyleIndex < 0 || run.StyleIndex >= count) strayColumns.push_back(run);
    for (TColumnFormatRun& run : strayColumns) run.StyleIndex = 0;
    sheet.Sizing().SetColumnFormats(strayColumns);
    if (!strayColumns.empty())
      AMessages.push_back(SheetLabel(sheet) + std::to_string(strayColumns.size()) +
                          " column formats name a style the workbook does not have; they take the default format");
    std::vector<TRowFormatRun> strayRows;
    for (const TRowFormatRun& run : sheet.Sizing().RowFormats())
      if (run.StyleIndex < 0 || run.StyleIndex >= count) strayRows.push_back(run);
    for (const TRowFormatRun& run : strayRows) sheet.Sizing().SetRowFormat(run.First, run.Last, 0);
    if (!strayRows.empty())
      AMessages.push_back(SheetLabel(sheet) + std::to_string(strayRows.size()) +
                          " row formats name a style the workbook does not have; they take the default format");
    fixed.clear();
    // Cells to repair are copied out first and stored after the walk, so SetCell does not change
    // the cell store while ForEachCell is going through it. With 5 formats, indexes 5 and -1 are
    // reset to 0 while 4 stays.
    sheet.ForEachCell([&](const TCellAddress& AAddress, const TCell& ACell) {
      if (ACell.StyleIndex != 0 && (ACell.StyleIndex < 0 || ACell.StyleIndex >= count)) {
        fixed.emplace_back(AAddress, ACell);
        fixed.back().second.StyleIndex = 0;
      }
    });
    for (const auto& [address, cell] : fixed) sheet.SetCell(address, cell);
  }
}

// B is a fresh workbook; on return it holds the whole document.
void ReadDocument(TJsonCursor& C, TWorkbook& B, std::vector<std::string>& AMessages) {
  // Tested up front so that an array or a bare value gets a clear message.
  if (C.Peek() != '{') C.Fail("the document is not a JSON object");
  TJson members = TJson::object();
  TSeenKeys seen;
  std::string key;
  C.BeginObject();
  while (C.NextMember(key)) {
    seen.Add(C, key);
    if (key == "sheets" && C.Peek() == '[') ReadSheetsStream(C, B, AMessages);
    else if (IsOneOf(key, RootDomKeys)) members.emplace(key, C.ParseValue());
    else C.SkipValue();
  }
  C.ExpectEnd();
  const TJson* root = &members;
  ReadThemeJson(AsJsonObject(Member(root, "theme")), B.Theme());
  ReadStylesJson(AsJsonObject(Member(root, "styles")), B.StyleSheet(), &AMessages);
  // Has to follow ReadStylesJson: sheets are stored while the input is read, before the style
  // table is loaded, so their indexes cannot be checked any earlier.
  DropUnknownStyleIndexes(B, AMessages);
  ReadNamedFormulas(AsJsonObject(Member(root, "namedFormulas")), B);
  ReadPivotCachesJson(root, B.PivotCaches());
  ReadConnectionsJson(root, B.Connections());
  // The sheets are already in place here, so the index refers to the loaded ones.
  B.SetActiveSheetIndex(GetInt(root, "activeSheet", 0));
  B.SetStructureProtected(GetBool(root, "structureProtected", false));
  B.SetDate1904(GetBool(root, "date1904", false));
  B.SetCalcSettings(ReadCalcSettings(AsJsonObject(Member(root, "calculation"))));
  B.SetProtectionOptions(ReadProtectionOptionsJson(root));
  // Comes after ReadNamedFormulas, which clears and refills the names that these entries refer to.
  // Entries that are not strings are ignored.
  if (const TJson* hidden = AsJsonArray(Member(root, "hiddenNames")))
    for (const TJson& name : *hidden)
      if (name.is_string()) B.SetNameHidden(JsonStringToText(name), true);
  // Needs both the visibility of each sheet and the active index, so it runs once the two are
  // loaded.
  B.EnsureActiveSheetVisible();
  B.ClearModified();
}

void SaveDocument(const TWorkbook& AWorkbook, std::ostream& AStream, bool AByteOrderMark) {
  TJsonWriter writer(AStream);
  // These three bytes are the UTF-8 byte-order mark. They go out raw, ahead of any JSON token,
  // because a mark is only one at the very start of the output.
  if (AByteOrderMark) writer.Raw("\xEF\xBB\xBF");
  WriteDocument(writer, AWorkbook);
  writer.Flush();
}

}  // namespace

void TQdvIO::SaveToStream(const TWorkbook& AWorkbook, std::ostream& AStream) {
  // The mark is written only at position 0. A stream that has already been written to, or that
  // reports -1 because it cannot tell its position, gets the plain document.
  SaveDocument(AWorkbook, AStream, AStream.tellp() == std::ostream::pos_type(0));
}

void TQdvIO::LoadFromStream(TWorkbook& AWorkbook, std::istream& AStream, std::vector<std::string>* AMessages) {
  // Everything is read into a separate workbook and message list. If reading or settling throws,
  // AWorkbook and AMessages are left as the caller passed them.
  TWorkbook fresh;
  std::vector<std::string> messages;
  {
    TJsonCursor cursor(AStream);
    ReadDocument(cursor, fresh, messages);
  }
  SettleLoadedWorkbook(fresh, &messages, 0);
  fresh.ClearModified();
  // From here on the caller has the new content, and fresh holds the old, which is destroyed on
  // return.
  AWorkbook.SwapContents(fresh);
  AWorkbook.SetExternalDataAllowed(false);  // until the host allows it for this file
  // The recorded steps belong to the content just swapped out, so undoing them against the new
  // document would make no sense.
  AWorkbook.UndoManager().Clear();
  AWorkbook.ClearModified();
  if (AMessages) AMessages->insert(AMessages->end(), messages.begin(), messages.end());
}

void TQdvIO::SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName) {
  // A file always starts with the byte-order mark (its stream cannot tell its position).
  SaveToFileViaTemp(AFileName, [&AWorkbook](std::ostream& AStream) { SaveDocument(AWorkbook, AStream, true); });
  // Reached only when the save returned without an exception, so a failed save leaves the workbook
  // marked as modified. SaveToStream takes a const workbook and leaves that mark to its caller.
  AWorkbook.ClearModified();
}

void TQdvIO::LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName, std::vector<std::string>* AMessages) {
  std::unique_ptr<std::istream> stream;
  bool isCopy = false;
  OpenSharedReadStream(AFileName, stream, isCopy);
  // The work is left to LoadFromStream, so a file gets the same all-or-nothing replacement and the
  // same messages as a stream.
  LoadFromStream(AWorkbook, *stream, AMessages);
}

}  // namespace Quadrivon
