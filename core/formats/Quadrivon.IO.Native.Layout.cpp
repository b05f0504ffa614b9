// The sheet's sizes ("sizing"), saved view ("view") and page setup ("pageSetup") in the native
// document.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Quadrivon.IO.Native.Internal.hpp"

namespace Quadrivon {

namespace {

// to_chars writes no terminating zero, so the key is a view cut at the returned end. Sixteen
// characters hold every int32_t (the longest, -2147483648, takes 11), which is why the result's
// error code is not looked at.
void IndexKey(TJsonWriter& W, int32_t AIndex) {
  char buf[16];
  W.Key(std::string_view(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof(buf), AIndex).ptr - buf)));
}

// Members come out in the map's own iteration order, and an empty map still gives an empty object.
// AWriteValue has to write exactly one value, because the key is already out when it is called: a
// width of 12.5 for column 3 gives "colWidths":{"3":12.5}.
template <class TMap, class TWriteValue>
void WriteIndexMap(TJsonWriter& W, const char* AKey, const TMap& AMap, TWriteValue AWriteValue) {
  W.Key(AKey);
  W.BeginObject();
  for (const auto& [index, value] : AMap) {
    IndexKey(W, index);
    AWriteValue(value);
  }
  W.EndObject();
}

// An entry whose flag is false is left out like one that is not in the map. Nothing is lost by
// that, since ReadSizingJson clears the sizing first and then sets only the members that are true.
template <class TMap>
void WriteTrueMembers(TJsonWriter& W, const char* AKey, const TMap& AMap) {
  W.Key(AKey);
  W.BeginObject();
  for (const auto& [index, flag] : AMap)
    if (flag) {
      IndexKey(W, index);
      W.Bool(true);
    }
  W.EndObject();
}

// Calls AVisit(index, value) for every member of an index-keyed object whose name is a decimal
// integer from 1 to ALast (the sheet's last column or row); other members are dropped.
template <class TVisit>
void ForEachIndexMember(const TJson* AObject, const char* AKey, int32_t ALast, TVisit AVisit) {
  const TJson* members = AsJsonObject(Member(AObject, AKey));
  if (!members) return;
  for (const auto& [name, value] : members->items()) {
    int32_t index = 0;
    const auto r = std::from_chars(name.data(), name.data() + name.size(), index);
    // The end pointer must reach the end of the name, or "12a" would pass as 12. "+5" and " 5"
    // fail in from_chars, and a number too large for int32_t gives an error code. Leading zeros do
    // pass, so "7" and "07" both reach AVisit as 7.
    if (r.ec != std::errc() || r.ptr != name.data() + name.size() || index < 1 || index > ALast) continue;
    AVisit(index, value);
  }
}

double ClampSize(double AValue, double ADefault, double AMax) { return ClampReadSize(AValue, ADefault, AMax); }

// The whole text has to be an integer: "3" gives 3, while "3.5" stops at the point and gives 0.
// ReadSizingJson uses this for outline levels, where 0 is also the lowest level, so an unreadable
// level and a level of 0 end up the same.
int32_t IntegerFromText(const TJson& AValue) {
  std::string text;
  int32_t v = 0;
  if (!ValueText(AValue, text)) return 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

void WriteHeaderFooterJson(TJsonWriter& W, const THeaderFooterSection& ASection) {
  W.BeginObject();
  W.MemberStr("left", ASection.Left);
  W.MemberStr("center", ASection.Center);
  W.MemberStr("right", ASection.Right);
  W.EndObject();
}

THeaderFooterSection ReadHeaderFooterJson(const TJson* AValue) {
  // Starting from Empty() matters because WritePageSetupJson leaves out the even and first page
  // sections that equal it. What is not one of the three texts keeps its value from there.
  THeaderFooterSection s = THeaderFooterSection::Empty();
  s.Left = GetStr(AValue, "left", u"");
  s.Center = GetStr(AValue, "center", u"");
  s.Right = GetStr(AValue, "right", u"");
  return s;
}

}  // namespace

// ---- sizing ----

void WriteSizingJson(TJsonWriter& W, const TRowColSizing& S) {
  // Only the object is written here, not its key, so the caller must have placed the writer where
  // a value is expected. WriteSavedViewJson works the same way, while WritePageSetupJson writes
  // its own key.
  W.BeginObject();
  // A default width nobody set is left to the reader's own default.
  if (S.DefaultColWidthSet()) W.MemberNum("defaultColWidth", S.DefaultColWidth());
  W.MemberNum("defaultRowHeight", S.DefaultRowHeight());
  if (S.FileLackedDefaults()) W.MemberBool("fileLackedDefaults", true);
  W.MemberBool("outlineSummaryBelow", S.OutlineSummaryBelow());
  W.MemberBool("outlineSummaryRight", S.OutlineSummaryRight());
  const auto num = [&W](double v) { W.Num(v); };
  const auto integer = [&W](int32_t v) { W.Int(v); };
  WriteIndexMap(W, "colWidths", S.ColWidths(), num);
  WriteIndexMap(W, "rowHeights", S.RowHeights(), num);
  WriteTrueMembers(W, "hiddenCols", S.HiddenCols());
  WriteTrueMembers(W, "hiddenRows", S.HiddenRows());
  WriteIndexMap(W, "rowOutlineLevels", S.RowOutlineLevels(), integer);
  WriteTrueMembers(W, "rowCollapsed", S.RowCollapsed());
  WriteIndexMap(W, "colOutlineLevels", S.ColOutlineLevels(), integer);
  WriteTrueMembers(W, "colCollapsed", S.ColCollapsed());
  // Only where columns have a style or a best-fit mark; files without it have none.
  if (!S.ColumnFormats().empty()) {
    W.Key("columnFormats");
    W.BeginArray();
    // Both ends of a run are inclusive: columns 2 to 4 are first 2, last 4. bestFit is written
    // only when true, and ReadColumnFormatsJson takes false for a missing one.
    for (const TColumnFormatRun& run : S.ColumnFormats()) {
      W.BeginObject();
      W.MemberInt("first", run.First);
      W.MemberInt("last", run.Last);
      W.MemberInt("style", run.StyleIndex);
      if (run.BestFit) W.MemberBool("bestFit", true);
      W.EndObject();
    }
    W.EndArray();
  }
  // Only where rows have a format of their own.
  if (!S.RowFormats().empty()) {
    W.Key("rowFormats");
    W.BeginArray();
    for (const TRowFormatRun& run : S.RowFormats()) {
      W.BeginObject();
      W.MemberInt("first", run.First);
      W.MemberInt("last", run.Last);
      W.MemberInt("style", run.StyleIndex);
      W.EndObject();
    }
    W.EndArray();
  }
  W.EndObject();
}

namespace {

// Runs of column or row formats (AMember "columnFormats" or "rowFormats", ALine "column" or
// "row", AMax the sheet's last one): reversed ones are left out, ends past the sheet are cut to
// it, a later run wins for the lines it shares with an earlier one, and at most ABudget lines are
// read; ASettle gives them to the sizing at once (in n log n) and counts the overlaps.
template <class TRun, class TMake, class TSettle>
void ReadFormatRunsJson(const TJson* AValue, const char* AMember, const std::string& ALine, int32_t AMax,
                        int64_t ABudget, const TMake& AMake, const TSettle& ASettle,
                        std::vector<std::string>* AMessages, std::string_view ASheetLabel) {
  const TJson* runs = AsJsonArray(Member(AValue, AMember));
  // Without the array ASettle is not called at all, so the sizing keeps the formats it had on
  // entry; from ReadSizingJson that is the state after Clear.
  if (!runs) return;
  int32_t reversed = 0, beyond = 0;
  int64_t budget = ABudget;
  std::vector<TRun> spans;
  for (const TJson& element : *runs) {
    const TJson* o = AsJsonObject(&element);
    if (!o) continue;
    // A run without "last" covers one line, so {"first": 5} is 5 to 5. A run without either
    // becomes 0 to 0, which counts as beyond the sheet and is dropped by the check after the cut.
    const int32_t first = GetInt(o, "first", 0), last = GetInt(o, "last", first);
    // Reversed runs have to be sorted out before the ends are cut, because cutting also turns a
    // run that lies wholly outside the sheet into one with its end before its start, and that one
    // belongs in the other message.
    if (last < first) {
      ++reversed;
      continue;
    }
    if (first < 1 || last > AMax) ++beyond;
    // With AMax 100, a run from 90 to 120 becomes 90 to 100. One from 101 to 120 becomes 101 to
    // 100, so nothing is left of it and it is skipped, though it has already been counted as
    // beyond.
    const int32_t from = std::max(first, 1), to = std::min(last, AMax);
    if (to < from) continue;
    // The cut length is charged before the run is kept, and the run that takes the budget below
    // zero is dropped whole and ends the loop. With a budget of 10, runs of 6 and 5 lines leave 4
    // and then -1, so only the first is kept; using up exactly 10 is allowed. Overlapping runs are
    // charged in full. The negative value also serves as the mark for the last message, and the
    // other counts cover only the elements seen up to here.
    if ((budget -= to - from + 1) < 0) break;
    spans.push_back(AMake(o, from, to));
  }
  // The spans go over in document order, which is what lets a later run win. This has to stay
  // ahead of the AMessages check: a caller that passes null wants no messages but still needs the
  // formats set.
  const int32_t overlapping = ASettle(spans);
  if (!AMessages) return;
  // The label goes directly in front of the count or the text, so it has to bring its own
  // separator at the end.
  const std::string sheet(ASheetLabel);
  if (reversed > 0)
    AMessages->push_back(sheet + std::to_string(reversed) + " " + ALine + " formats end before they start; they are left out");
  if (beyond > 0)
    AMessages->push_back(sheet + std::to_string(beyond) + " " + ALine + " formats reach outside " + ALine + "s 1 to " +
                         std::to_string(AMax) + "; the " + ALine + "s outside are left out");
  if (overlapping > 0)
    AMessages->push_back(sheet + std::to_string(overlapping) + " " + ALine +
                         " formats overlap earlier ones; the later one is taken for the shared " + ALine + "s");
  if (budget < 0)
    AMessages->push_back(sheet + "the " + ALine + " formats give more than a million " + ALine +
                         "s; the rest are left out");
}

void ReadColumnFormatsJson(const TJson* AValue, TRowColSizing& S, std::vector<std::string>* AMessages,
                           std::string_view ASheetLabel) {
  // The budget of 1'000'000 is also spelled out as "more than a million" in the message of
  // ReadFormatRunsJson, so the two have to change together.
  ReadFormatRunsJson<TColumnFormatRun>(
      AValue, "columnFormats", "column", MaxColumns, 1'000'000,
      [](const TJson* O, int32_t AFrom, int32_t ATo) {
        return TColumnFormatRun{AFrom, ATo, GetInt(O, "style", 0), GetBool(O, "bestFit", false)};
      },
      [&S](const std::vector<TColumnFormatRun>& ASpans) { return S.SetColumnFormats(ASpans); }, AMessages,
      ASheetLabel);
}

void ReadRowFormatsJson(const TJson* AValue, TRowColSizing& S, std::vector<std::string>* AMessages,
                        std::string_view ASheetLabel) {
  // With the largest int64_t as budget, the limit plays no part for rows: each run is cut to
  // MaxRows first, and it would take billions of runs to use it up.
  ReadFormatRunsJson<TRowFormatRun>(
      AValue, "rowFormats", "row", MaxRows, std::numeric_limits<int64_t>::max(),
      [](const TJson* O, int32_t AFrom, int32_t ATo) { return TRowFormatRun{AFrom, ATo, GetInt(O, "style", 0)}; },
      [&S](const std::vector<TRowFormatRun>& ASpans) { return S.SetRowFormats(ASpans); }, AMessages, ASheetLabel);
}

}  // namespace

void ReadSizingJson(const TJson* AValue, TRowColSizing& S, std::vector<std::string>* AMessages,
                    std::string_view ASheetLabel) {
  // A null value leaves the sizing untouched. Any other value replaces it as a whole, even where
  // members are missing, because Clear comes next.
  if (!AValue) return;
  // Clear must run before the two defaults below are read, so that they are the built-in sizes and
  // not those S held before the call.
  S.Clear();
  // A default size of 0 would hide every column or row; such values keep the built-in default.
  const double defaultWidth = S.DefaultColWidth(), defaultHeight = S.DefaultRowHeight();
  const double width = ClampSize(GetNum(AValue, "defaultColWidth", defaultWidth), defaultWidth, MaxColWidthChars);
  const double height = ClampSize(GetNum(AValue, "defaultRowHeight", defaultHeight), defaultHeight, MaxRowHeightPt);
  // The width is set only when the member is there, which keeps "nobody set it" apart from a width
  // that happens to equal the default; WriteSizingJson leaves the member out in that case. The
  // height has no such distinction and is always set.
  if (Member(AValue, "defaultColWidth")) S.SetDefaultColWidth(width > 0 ? width : defaultWidth);
  S.SetDefaultRowHeight(height > 0 ? height : defaultHeight);
  S.SetFileLackedDefaults(GetBool(AValue, "fileLackedDefaults", false));
  S.SetOutlineSummaryBelow(GetBool(AValue, "outlineSummaryBelow", true));
  S.SetOutlineSummaryRight(GetBool(AValue, "outlineSummaryRight", true));
  // Only a JSON true counts; the number 1 or the text "true" is ignored. The type is tested first
  // because get<bool> needs a boolean.
  const auto isTrue = [](const TJson& v) { return v.is_boolean() && v.get<bool>(); };
  ForEachIndexMember(AValue, "colWidths", MaxColumns, [&](int32_t i, const TJson& v) {
    const double w = NumberFromValue(v, S.DefaultColWidth());
    // Unlike the sheet's default, a single column may have width 0, and -5 becomes 0. The finite
    // test is needed ahead of the clamp, since std::clamp hands NaN back unchanged and would turn
    // infinity into the maximum. Row heights follow the same rule.
    if (std::isfinite(w)) S.SetColWidthChars(i, std::clamp(w, 0.0, MaxColWidthChars));
  });
  ForEachIndexMember(AValue, "rowHeights", MaxRows, [&](int32_t i, const TJson& v) {
    const double h = NumberFromValue(v, S.DefaultRowHeight());
    if (std::isfinite(h)) S.SetRowHeightPt(i, std::clamp(h, 0.0, MaxRowHeightPt));
  });
  ForEachIndexMember(AValue, "hiddenCols", MaxColumns, [&](int32_t i, const TJson& v) {
    if (isTrue(v)) S.SetColHidden(i, true);
  });
  ForEachIndexMember(AValue, "hiddenRows", MaxRows, [&](int32_t i, const TJson& v) {
    if (isTrue(v)) S.SetRowHidden(i, true);
  });
  // Outline levels run from 0 to 7.
  const auto level = [](const TJson& v) { return std::clamp(IntegerFromText(v), 0, 7); };
  // The level is set for each valid index, even when it comes out as 0: 9 becomes 7, -1 becomes 0,
  // and text that is no integer becomes 0.
  ForEachIndexMember(AValue, "rowOutlineLevels", MaxRows,
                     [&](int32_t i, const TJson& v) { S.SetRowOutlineLevel(i, level(v)); });
  ForEachIndexMember(AValue, "rowCollapsed", MaxRows, [&](int32_t i, const TJson& v) {
    if (isTrue(v)) S.SetRowCollapsed(i, true);
  });
  ForEachIndexMember(AValue, "colOutlineLevels", MaxColumns,
                     [&](int32_t i, const TJson& v) { S.SetColOutlineLevel(i, level(v)); });
  ForEachIndexMember(AValue, "colCollapsed", MaxColumns, [&](int32_t i, const TJson& v) {
    if (isTrue(v)) S.SetColCollapsed(i, true);
  });
  ReadColumnFormatsJson(AValue, S, AMessages, ASheetLabel);
  ReadRowFormatsJson(AValue, S, AMessages, ASheetLabel);
}

// ---- saved view ----

void WriteSavedViewJson(TJsonWriter& W, const TSheetSavedView& V) {
  W.BeginObject();
  W.MemberInt("activeCol", V.ActiveCol());
  W.MemberInt("activeRow", V.ActiveRow());
  // Zero stands for no stored position and is left out; ReadSavedViewJson puts 0 back for a
  // missing member. The active cell is always written.
  if (V.TopLeftCol() > 0) W.MemberInt("topLeftCol", V.TopLeftCol());
  if (V.TopLeftRow() > 0) W.MemberInt("topLeftRow", V.TopLeftRow());
  if (V.TabSelected()) W.MemberBool("tabSelected", true);
  if (V.FileLackedView()) W.MemberBool("fileLackedView", true);
  if (!V.SelectionRanges().empty()) {
    W.Key("selection");
    W.BeginArray();
    for (const TCellRange& r : V.SelectionRanges()) W.Str(r.Normalize().ToA1());
    W.EndArray();
  }
  W.EndObject();
}

void ReadSavedViewJson(const TJson* AValue, TSheetSavedView& V) {
  if (!AValue) return;
  std::vector<TCellRange> ranges;
  if (const TJson* selection = AsJsonArray(Member(AValue, "selection")))
    for (const TJson& e : *selection) {
      if (!e.is_string()) continue;
      const TCellRange r = TCellRange::FromA1(JsonStringToText(e)).Normalize();
      // Columns and rows count from 1, so a range that starts below that is not usable and is
      // dropped. Normalizing first makes the start the smaller corner, so testing the start is
      // enough.
      if (r.StartCol >= 1 && r.StartRow >= 1) ranges.push_back(r);
    }
  // Missing members fall back to the values the writer leaves out, and to column 1, row 1 for the
  // active cell. The list of ranges may be empty here. FileLackedView is not among the arguments,
  // so it is set separately afterwards.
  V.AssignFrom(ranges, GetInt(AValue, "activeCol", 1), GetInt(AValue, "activeRow", 1), GetInt(AValue, "topLeftCol", 0),
               GetInt(AValue, "topLeftRow", 0), GetBool(AValue, "tabSelected", false));
  V.SetFileLackedView(GetBool(AValue, "fileLackedView", false));
}

// ---- page setup ----

namespace {

// WritePageSetupJson and ReadPageSetupJson both walk this table, so a new flag needs only one
// entry here. The names are part of the document format: after a rename, the flag in files already
// written is no longer found.
constexpr std::pair<const char*, TPageSetup::TFileGave> NativePageFileGave[] = {
    {"fileGaveMargins", TPageSetup::fgMargins},           {"fileGavePageSetup", TPageSetup::fgPageSetup},
    {"fileGavePrintOptions", TPageSetup::fgPrintOptions}, {"fileGaveHeaderFooter", TPageSetup::fgHeaderFooter},
    {"fileGaveOrientation", TPageSetup::fgOrientation},   {"fileGaveFitToWidth", TPageSetup::fgFitToWidth},
    {"fileGaveFitToHeight", TPageSetup::fgFitToHeight}};

}  // namespace

void WritePageSetupJson(TJsonWriter& W, const TPageSetup& P) {
  W.Key("pageSetup");
  W.BeginObject();
  // Orientation, paper size, page order, comments mode and errors mode are stored as plain
  // numbers, so renumbering their enumerators would change the meaning of saved documents.
  W.MemberInt("orientation", P.Orientation());
  W.MemberInt("paperSize", P.PaperSize());
  W.MemberInt("paperCode", P.PaperCode());
  W.MemberNum("paperWidthInches", P.GetPaperWidthInches());
  W.MemberNum("paperHeightInches", P.GetPaperHeightInches());
  W.MemberInt("scalePercent", P.ScalePercent());
  W.MemberBool("fitToPage", P.FitToPage());
  W.MemberInt("fitToWidth", P.FitToWidth());
  W.MemberInt("fitToHeight", P.FitToHeight());
  W.MemberInt("firstPageNumber", P.FirstPageNumber());
  W.MemberBool("blackAndWhite", P.BlackAndWhite());
  W.MemberBool("draftQuality", P.DraftQuality());
  W.MemberNum("marginLeft", P.MarginLeft());
  W.MemberNum("marginRight", P.MarginRight());
  W.MemberNum("marginTop", P.MarginTop());
  W.MemberNum("marginBottom", P.MarginBottom());
  W.MemberNum("marginHeader", P.MarginHeader());
  W.MemberNum("marginFooter", P.MarginFooter());
  W.MemberBool("centerHorizontally", P.CenterHorizontally());
  W.MemberBool("centerVertically", P.CenterVertically());
  // The page elements the file wrote, so that an XLSX save writes them again and no others.
  for (const auto& [name, gave] : NativePageFileGave)
    if (P.FileGave(gave)) W.MemberBool(name, true);
  W.Key("header");
  WriteHeaderFooterJson(W, P.Header());
  W.Key("footer");
  WriteHeaderFooterJson(W, P.Footer());
  // Written only where a sheet has them, so that files without them stay as they were.
  if (P.DifferentOddEven()) W.MemberBool("differentOddEven", true);
  if (P.DifferentFirst()) W.MemberBool("differentFirst", true);
  for (const auto& [name, section] :
       {std::pair{"evenHeader", &P.EvenHeader()}, std::pair{"evenFooter", &P.EvenFooter()},
        std::pair{"firstHeader", &P.FirstHeader()}, std::pair{"firstFooter", &P.FirstFooter()}}) {
    // The test looks at the content only, not at DifferentOddEven or DifferentFirst, so texts
    // entered for even or first pages survive a save while the option is switched off.
    if (*section == THeaderFooterSection::Empty()) continue;
    W.Key(name);
    WriteHeaderFooterJson(W, *section);
  }
  W.MemberBool("hasPrintArea", P.HasPrintArea());
  if (P.HasPrintArea()) {
    W.Key("printArea");
    WriteRangeJson(W, P.PrintArea());
  }
  W.MemberBool("hasTitleRows", P.HasTitleRows());
  if (P.HasTitleRows()) {
    W.Key("titleRows");
    WriteRangeJson(W, P.TitleRows());
  }
  W.MemberBool("hasTitleCols", P.HasTitleCols());
  if (P.HasTitleCols()) {
    W.Key("titleCols");
    WriteRangeJson(W, P.TitleCols());
  }
  W.MemberBool("printGridlines", P.PrintGridlines());
  W.MemberBool("printHeadings", P.PrintHeadings());
  W.MemberInt("pageOrder", P.PageOrder());
  W.MemberInt("commentsMode", P.CommentsMode());
  W.MemberInt("errorsMode", P.ErrorsMode());
  W.Key("rowBreaks");
  WriteIndexListJson(W, P.RowBreaks());
  W.Key("colBreaks");
  WriteIndexListJson(W, P.ColBreaks());
  W.EndObject();
}

void ReadPageSetupJson(const TJson* ASheetObject, TPageSetup& P) {
  const TJson* v = AsJsonObject(Member(ASheetObject, "pageSetup"));
  // Without a pageSetup object P stays exactly as it was, page breaks included.
  if (!v) return;
  P.SetOrientation(GetEnum(v, "orientation", poPortrait, poLandscape));
  P.SetPaperSize(GetEnum(v, "paperSize", psLetter, psCustom));
  // Files written before the code was kept named every paper.
  if (Member(v, "paperCode")) P.SetPaperCode(GetInt(v, "paperCode", 0));
  // The fallback is what P reports at this point, after the paper size and code have been set, so
  // these two lines have to stay below them.
  P.SetPaperWidthInches(GetNum(v, "paperWidthInches", P.GetPaperWidthInches()));
  P.SetPaperHeightInches(GetNum(v, "paperHeightInches", P.GetPaperHeightInches()));
  // From here on, most missing members get a fixed default, not the value P already holds.
  P.SetScalePercent(GetInt(v, "scalePercent", 100));
  P.SetFitToPage(GetBool(v, "fitToPage", false));
  P.SetFitToWidth(GetInt(v, "fitToWidth", 1));
  P.SetFitToHeight(GetInt(v, "fitToHeight", 1));
  P.SetFirstPageNumber(GetInt(v, "firstPageNumber", 0));
  P.SetBlackAndWhite(GetBool(v, "blackAndWhite", false));
  P.SetDraftQuality(GetBool(v, "draftQuality", false));
  P.SetMarginLeft(GetNum(v, "marginLeft", 0.7));
  P.SetMarginRight(GetNum(v, "marginRight", 0.7));
  P.SetMarginTop(GetNum(v, "marginTop", 0.75));
  P.SetMarginBottom(GetNum(v, "marginBottom", 0.75));
  P.SetMarginHeader(GetNum(v, "marginHeader", 0.3));
  P.SetMarginFooter(GetNum(v, "marginFooter", 0.3));
  P.SetCenterHorizontally(GetBool(v, "centerHorizontally", false));
  P.SetCenterVertically(GetBool(v, "centerVertically", false));
  for (const auto& [name, gave] : NativePageFileGave)
    if (GetBool(v, name, false)) P.SetFileGave(gave);
  P.SetHeader(ReadHeaderFooterJson(AsJsonObject(Member(v, "header"))));
  P.SetFooter(ReadHeaderFooterJson(AsJsonObject(Member(v, "footer"))));
  P.SetDifferentOddEven(GetBool(v, "differentOddEven", false));
  P.SetDifferentFirst(GetBool(v, "differentFirst", false));
  // These are set on every read, so a section the document leaves out replaces the one P had.
  P.SetEvenHeader(ReadHeaderFooterJson(AsJsonObject(Member(v, "evenHeader"))));
  P.SetEvenFooter(ReadHeaderFooterJson(AsJsonObject(Member(v, "evenFooter"))));
  P.SetFirstHeader(ReadHeaderFooterJson(AsJsonObject(Member(v, "firstHeader"))));
  P.SetFirstFooter(ReadHeaderFooterJson(AsJsonObject(Member(v, "firstFooter"))));
  // The flag decides: a printArea without hasPrintArea is ignored. When the flag is missing or
  // false, P keeps the area it had, as nothing here clears it; the title rows and columns behave
  // the same way.
  if (GetBool(v, "hasPrintArea", false)) P.SetPrintArea(ReadRangeJson(AsJsonObject(Member(v, "printArea"))));
  if (GetBool(v, "hasTitleRows", false)) {
    // The titles are stored as a full cell range, but only its rows count here, and only its
    // columns for titleCols.
    const TCellRange r = ReadRangeJson(AsJsonObject(Member(v, "titleRows")));
    P.SetTitleRows(r.StartRow, r.EndRow);
  }
  if (GetBool(v, "hasTitleCols", false)) {
    const TCellRange r = ReadRangeJson(AsJsonObject(Member(v, "titleCols")));
    P.SetTitleCols(r.StartCol, r.EndCol);
  }
  P.SetPrintGridlines(GetBool(v, "printGridlines", false));
  P.SetPrintHeadings(GetBool(v, "printHeadings", false));
  P.SetPageOrder(GetEnum(v, "pageOrder", poDownThenOver, poOverThenDown));
  P.SetCommentsMode(GetEnum(v, "commentsMode", pcmNone, pcmAsDisplayed));
  P.SetErrorsMode(GetEnum(v, "errorsMode", pemDisplayed, pemNA));
  // The model keeps breaks sorted, unique and at row (column) 2 or later; others are dropped.
  const std::vector<int32_t> rowBreaks = ReadIndexListJson(Member(v, "rowBreaks"));
  const std::vector<int32_t> colBreaks = ReadIndexListJson(Member(v, "colBreaks"));
  // Breaks already in P go first, so that the document's lists replace them and do not mix with
  // them; an empty list leaves none.
  P.ClearBreaks();
  for (int32_t b : rowBreaks) P.AddRowBreak(b);
  for (int32_t b : colBreaks) P.AddColBreak(b);
}

}  // namespace Quadrivon
