#include "Quadrivon.IO.Ods.Reader.hpp"

#include <algorithm>
#include <atomic>

#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.IO.Ods.Reader.Internal.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.NameRules.hpp"

namespace Quadrivon {

namespace OdsReaderDetail {

namespace {

// OpenFormula array constants separate columns by ";" and rows by "|"; ours by "," and ";".
std::u16string ArraySeparatorsToOurs(std::u16string AFormula) {
  bool quoted = false;
  int braces = 0;
  for (char16_t& c : AFormula) {
    if (c == u'"') quoted = !quoted;
    if (quoted) continue;
    if (c == u'{') ++braces;
    else if (c == u'}' && braces > 0) --braces;
    else if (braces > 0 && c == u';') c = u',';
    else if (braces > 0 && c == u'|') c = u';';
  }
  return AFormula;
}

}  // namespace

std::u16string FormulaFromOds(std::u16string_view AFormula, const TOdsExternalBookIndex& AExternal) {
  return ArraySeparatorsToOurs(OdsFormulaToExcel(AFormula, AExternal));
}

// The addresses of a blank-separated list ("'My Sheet'.A1:.B2 Other.C3"); blanks inside quoted
// sheet names do not separate. At most AMax of them.
std::vector<std::u16string_view> SplitAddressList(std::u16string_view AList, size_t AMax) {
  std::vector<std::u16string_view> out;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= AList.size() && out.size() < AMax; ++i) {
    if (i < AList.size() && AList[i] == u'\'') quoted = !quoted;
    if (i == AList.size() || (!quoted && AList[i] == u' ')) {
      if (i > start) out.push_back(AList.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

int32_t TOdsLoad::StyleIndexOf(std::string_view AName) {
  if (AName.empty()) return 0;
  if (AName == FLastStyleName) return FLastStyleIndex;
  FLastStyleName = std::string(AName);
  FLastStyleIndex = StyleIndexOfUncached(AName);
  return FLastStyleIndex;
}

bool TOdsLoad::IsBooleanStyle(std::string_view AName) {
  if (AName != FLastBooleanName || FLastBooleanName.empty()) {
    FLastBooleanName = std::string(AName);
    FLastBoolean = FStyles.IsBooleanCellStyle(AName);
  }
  return FLastBoolean;
}

int32_t TOdsLoad::StyleIndexOfUncached(std::string_view AName) {
  const auto it = FStyleIndexes.find(std::string(AName));
  if (it != FStyleIndexes.end()) return it->second;
  int32_t index = 0;
  if (const TCellFormat* format = FStyles.FindCellFormat(AName)) {
    index = *format == FBook.StyleSheet().GetCellXf(0) ? 0 : FBook.StyleSheet().AddCellXf(*format);
  }
  FStyleIndexes.emplace(std::string(AName), index);
  ++FStyleGeneration;
  return index;
}

// The style with ACode as number format when its own is General (percentages and dates whose
// style names no data style).
int32_t TOdsLoad::StyleWithDefaultFormat(int32_t AIndex, const char16_t* ACode) {
  // Columns of dates and of dates with times ask the same few questions over and over.
  for (const TDerivedAnswer& a : FDerivedAnswers)
    if (a.From == AIndex && a.Code == ACode) return a.Index;
  TDerivedAnswer& slot = FDerivedAnswers[FNextDerivedAnswer];
  FNextDerivedAnswer = (FNextDerivedAnswer + 1) % FDerivedAnswers.size();
  slot = {AIndex, ACode, StyleWithDefaultFormatUncached(AIndex, ACode)};
  return slot.Index;
}

int32_t TOdsLoad::StyleWithDefaultFormatUncached(int32_t AIndex, const char16_t* ACode) {
  auto key = std::make_pair(AIndex, std::u16string(ACode));
  const auto it = FDerivedStyles.find(key);
  if (it != FDerivedStyles.end()) return it->second;
  TCellFormat format = FBook.StyleSheet().GetCellXf(AIndex);
  const std::u16string_view code = TrimBlanks(format.NumberFormat);
  int32_t index = AIndex;
  if (code.empty() || SameTextAscii(code, u"General")) {
    format.NumberFormat = ACode;
    index = FBook.StyleSheet().AddCellXf(format);
  }
  FDerivedStyles.emplace(std::move(key), index);
  ++FStyleGeneration;
  return index;
}

std::shared_ptr<const TOdsStyleKnowledge> TOdsLoad::StyleKnowledge() {
  if (FStyleKnowledge && FStyleKnowledge->Generation == FStyleGeneration) return FStyleKnowledge;
  auto knowledge = std::make_shared<TOdsStyleKnowledge>();
  knowledge->Generation = FStyleGeneration;
  for (const auto& [name, index] : FStyleIndexes)
    knowledge->Styles.emplace(name, TOdsStyleKnowledge::TStyle{index, FStyles.IsBooleanCellStyle(name)});
  if (!FColumnDefaultsShared)
    FColumnDefaultsShared = std::make_shared<const std::vector<std::string>>(FColumnDefaultStyles);
  knowledge->ColumnDefaultStyles = FColumnDefaultsShared;
  for (const auto& [key, index] : FDerivedStyles) knowledge->Derived.push_back({key.first, key.second, index});
  FStyleKnowledge = std::move(knowledge);
  return FStyleKnowledge;
}

void TOdsLoad::BeginSpreadsheet() {
  // The workbook's base format is the document's "Default" cell style.
  if (const TCellFormat* def = FStyles.FindCellFormat("Default")) FBook.StyleSheet().SetCellXfs({*def});
  // The sheet the reset left stays until the document's sheets stand behind it.
  FOldSheets = FBook.SheetCount();
  FAddedSheets = 0;
  FSpreadsheetOpen = true;
}

void TOdsLoad::ReadCalculationSettings(TXmlNode ASettings) {
  // The null date: 1904-01-01 counts serials in the 1904 system. Dates themselves are stored as
  // calendar dates, so any other null date leaves the default system.
  if (const TXmlNode nullDate = ChildElement(ASettings, "null-date"))
    if (Attr(nullDate, "date-value").starts_with("1904-01-01")) FBook.SetDate1904(true);
  // Iteration of cycles: on or off, at most so many steps, until no value changes by more.
  if (const TXmlNode iteration = ChildElement(ASettings, "iteration")) {
    TCalcSettings calc = FBook.CalcSettings();
    calc.Iterate = OdsSameText(Attr(iteration, "status"), "enable");
    calc.IterateCount = static_cast<int32_t>(std::clamp<int64_t>(OdsParseInt(Attr(iteration, "steps"), 100), 1, 32767));
    double delta = 0;
    if (OdsParseNumber(Attr(iteration, "maximum-difference"), delta) && delta >= 0) calc.IterateDelta = delta;
    FBook.SetCalcSettings(calc);
  }
}

void TOdsLoad::BeginTable(TXmlNode ATable) {
  const std::u16string given = Utf8ToUtf16(Attr(ATable, "name"));
  std::u16string name = given.empty() ? u"Sheet" + IntToText(FAddedSheets + 1) : given;
  if (FAddedSheets >= MaxSheetCount)
    throw EOdsFormatError("The ODS package holds more than " + std::to_string(MaxSheetCount) +
                          " sheets; a workbook may have at most that many");
  // A name used twice gets a number, so that references stay unambiguous.
  const auto taken = [&](const std::u16string& AName) {
    if (FSheetsByName.contains(SheetNameKey(AName))) return true;
    for (int32_t i = 0; i < FOldSheets; ++i)
      if (SameSheetName(FBook.GetSheet(i)->Name(), AName)) return true;
    return false;
  };
  if (FSheetsByName.contains(SheetNameKey(name))) {
    const std::u16string base = name;
    int32_t& next = FNextNameNumber.try_emplace(SheetNameKey(base), 2).first->second;
    do name = base + u" (" + IntToText(next++) + u")";
    while (taken(name));
  }
  if (name != given && FMessages)
    FMessages->push_back(SheetRenamedMessage(given, given.empty() ? SheetNameBreach(given) : u"", FAddedSheets, name));
  FSheet = FBook.AddSheet(name);
  FSheetsByName.emplace(SheetNameKey(name), FSheet);
  // Column widths count in digits of the workbook's default font, as they were written.
  if (FDigitWidth <= 0) {
    const TCellFontInfo& font = FBook.StyleSheet().GetCellXf(0).Font;
    FDigitWidth = TRowColSizing::MeasureMaxDigitWidth(font.Name, font.Size, 96);
    FDigitAdvanceCm = OdsDigitAdvanceCm(font.Name, font.Size);
  }
  FSheet->Sizing().SetMaxDigitWidth(FDigitWidth);
  FSheetIndex = FAddedSheets++;  // the index once the reset's sheet is gone
  FNextCol = 1;
  FNextRow = 1;
  FColumnDefaultStyles.clear();
  FColumnDefaultsShared.reset();
  ++FStyleGeneration;
  TWorksheet& sheet = *FSheet;
  if (OdsSameText(Attr(ATable, "display"), "false") || FStyles.IsTableHidden(Attr(ATable, "style-name")))
    sheet.SetVisibility(svHidden);
  if (const TPageSetup* page = FStyles.FindTablePageSetup(Attr(ATable, "style-name"))) sheet.PageSetup().Assign(page);
  ReadTableProtection(ATable, sheet);
  if (uint32_t tab = 0; FStyles.FindTableTabColor(Attr(ATable, "style-name"), tab))
    sheet.SetTabColor(TColorRef::FromARGB(0xFF000000u | tab));
  // The print ranges: a blank-separated list (at most 256 are kept).
  if (const std::string_view printRanges = Attr(ATable, "print-ranges"); !printRanges.empty()) {
    const std::u16string text = Utf8ToUtf16(printRanges);
    std::vector<TCellRange> ranges;
    for (const std::u16string_view address : SplitAddressList(text, 256)) {
      std::u16string sheetName;
      TCellRange range;
      if (OdsParseSheetRangeAddress(address, sheetName, range)) ranges.push_back(range.Normalize());
    }
    sheet.PageSetup().SetPrintAreaParts(ranges);
  }
}

// A protected table: its key as the legacy password hash spreadsheet files keep ("password"),
// when it is one; any other key kept as written, for an ODS save to write back.
void TOdsLoad::ReadTableProtection(TXmlNode ATable, TWorksheet& ASheet) {
  if (!OdsSameText(Attr(ATable, "protected"), "true")) return;
  ASheet.SetProtected(true);
  const std::string_view key = Attr(ATable, "protection-key");
  if (key.empty()) return;
  const std::string_view algorithm = Attr(ATable, "protection-key-digest-algorithm");
  const std::string_view second = Attr(ATable, "protection-key-digest-algorithm-2");
  TProtectionOptions options;
  uint16_t hash = 0;
  if (algorithm == OdsLegacyHashAlgorithm && (second.empty() || second == OdsSha1Algorithm) &&
      OdsFindLegacyPasswordHash(key, hash)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(hash));
    options.emplace_back(u"password", Utf8ToUtf16(hex));
  } else {
    options.emplace_back(u"table:protection-key", Utf8ToUtf16(key));
    if (!algorithm.empty()) options.emplace_back(u"table:protection-key-digest-algorithm", Utf8ToUtf16(algorithm));
    if (!second.empty()) options.emplace_back(u"loext:protection-key-digest-algorithm-2", Utf8ToUtf16(second));
  }
  ASheet.SetProtectionOptions(std::move(options));
}

// Children of a table other than its rows: columns (also inside groups and header containers,
// whose depth becomes the outline level; a group shown folded marks the column after it
// collapsed), conditional formats and shapes.
void TOdsLoad::ReadTablePart(TXmlNode APart, int32_t ALevel) {
  TWorksheet& sheet = *FSheet;
  for (TXmlNode n : APart.children()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view local = XmlLocalName(n.name());
    if (OdsSameText(local, "table-column")) {
      FColumnGroupLevel = ALevel;
      ReadColumn(n, sheet);
    } else if (OdsSameText(local, "conditional-formats")) {
      ReadConditions(n, sheet);
    } else if (OdsSameText(local, "shapes")) {
      ReadOdsDrawings(n, 0, 0, sheet, FParts, FStyles, FCharts, FGroups);
    } else if (OdsSameText(local, "table-column-group") && ALevel < 64) {
      ReadTablePart(n, ALevel + 1);
      if (OdsSameText(Attr(n, "display"), "false") && FNextCol <= MaxColumns)
        sheet.Sizing().SetColCollapsed(FNextCol, true);
    } else if (OdsSameText(local, "table-header-columns") && ALevel < 64) {
      // Header columns print on every page: the sheet's title columns.
      const int32_t first = FNextCol;
      ReadTablePart(n, ALevel);
      if (FNextCol > first && first <= MaxColumns)
        sheet.PageSetup().SetTitleCols(first, std::min(FNextCol - 1, MaxColumns));
    } else if (OdsSameText(local, "table-columns") && ALevel < 64) {
      ReadTablePart(n, ALevel);
    }
  }
}

// A legacy array formula over more cells than the budget holds values for, alone in its block
// (as a large block is written: its other cells left for the reading program to compute), keeps
// the block, its first result showing in every cell until it is computed again.
void TOdsLoad::KeepLargeLegacyBlock(TWorksheet& ASheet, const TCellRange& AArea) {
  const TCellAddress anchor = TCellAddress::Create(AArea.StartCol, AArea.StartRow);
  TCell first = ASheet.GetCell(anchor);
  if (first.Value.Kind != cvkFormula || IsDynamicArraySpillFormulaText(first.Value.Formula.View())) return;
  bool alone = true;
  ASheet.ForEachCellInRange(AArea, [&](const TCellAddress& AAddress, const TCell& ACell) {
    alone = alone && (AAddress == anchor || ACell.Value.Kind == cvkEmpty);
  });
  if (!alone) return;
  first.ArrayArea = {AArea.EndRow - AArea.StartRow + 1, AArea.EndCol - AArea.StartCol + 1};
  ASheet.StoreCellQuietly(anchor, first);
  if (first.HasCachedValue)
    ASheet.Spills().SetBlock(AArea.StartCol, AArea.StartRow, AArea.EndRow - AArea.StartRow + 1,
                             AArea.EndCol - AArea.StartCol + 1, 1, 1, {first.CachedValue});
}

void TOdsLoad::SettleArrayAreas() {
  // Each cell of a spill is marked as its child: areas beyond the budget keep their cells as they
  // were read, the formula in the first.
  int64_t budget = ArrayAreaCellBudget;
  for (const TArrayArea& a : FArrayAreas) {
    TWorksheet& sheet = *a.Sheet;
    const TCellRange& r = a.Area;
    const int64_t size = int64_t(r.EndRow - r.StartRow + 1) * (r.EndCol - r.StartCol + 1);
    if (size > budget) {
      KeepLargeLegacyBlock(sheet, r);
      continue;
    }
    budget -= size;
    // The cells after the first hold the results as the program that saved them computed them:
    // they show through the spill until the formula is computed again. A cell holding a formula
    // of its own stays, and the formula finds its area blocked as it was.
    const TCellAddress anchor = TCellAddress::Create(r.StartCol, r.StartRow);
    const TCell first = sheet.GetCell(anchor);
    // The cells holding something, in row order: the values run up to the last of them.
    std::vector<std::pair<TCellAddress, TCell>> cleared;
    bool blocked = false;
    sheet.ForEachCellInRange(r, [&](const TCellAddress& AAddress, const TCell& ACell) {
      if (AAddress == anchor || blocked) return;
      if (ACell.Value.Kind == cvkFormula) blocked = true;
      else cleared.emplace_back(AAddress, ACell);
    });
    if (blocked) continue;
    // The formula keeps its block as a legacy array formula, as one read from XLSX without the
    // dynamic-array mark; one calling a spilling function at its top is taken for a dynamic one.
    if (first.Value.Kind == cvkFormula && !IsDynamicArraySpillFormulaText(first.Value.Formula.View())) {
      TCell kept = first;
      kept.ArrayArea = {r.EndRow - r.StartRow + 1, r.EndCol - r.StartCol + 1};
      sheet.StoreCellQuietly(anchor, kept);
    }
    // One cell: its own result, nothing spilled.
    if (r.EndCol == r.StartCol && r.EndRow == r.StartRow) continue;
    const auto indexOf = [&](const TCellAddress& A) {
      return static_cast<size_t>(A.Row - r.StartRow) * static_cast<size_t>(r.EndCol - r.StartCol + 1) +
             static_cast<size_t>(A.Col - r.StartCol);
    };
    size_t count = 1;
    for (const auto& [address, cell] : cleared) count = std::max(count, indexOf(address) + 1);
    std::vector<TCellValue> values(count);
    if (first.HasCachedValue) values[0] = first.CachedValue;
    for (auto& [address, cell] : cleared) {
      values[indexOf(address)] = cell.Value;
      cell.Value = TCellValue::Empty();
      cell.RichText.clear();
      sheet.StoreCellQuietly(address, cell);
    }
    sheet.Spills().SetSpill(r.StartCol, r.StartRow, r.EndRow - r.StartRow + 1, r.EndCol - r.StartCol + 1,
                            std::move(values));
  }
  FArrayAreas.clear();
}

void TOdsLoad::DropResetSheets() {
  if (FAddedSheets == 0) return;
  // Drop the sheet the reset left, now that the document's sheets stand behind it.
  bool anyVisible = false;
  for (int32_t i = FOldSheets; i < FBook.SheetCount(); ++i) anyVisible = anyVisible || FBook.GetSheet(i)->IsVisible();
  if (!anyVisible) FBook.GetSheet(FOldSheets)->SetVisibility(svVisible);
  for (int32_t i = 0; i < FOldSheets; ++i) FBook.RemoveSheet(0);
  FOldSheets = 0;
}

// ATail holds what the spreadsheet has besides its tables (and the names kept inside tables).
void TOdsLoad::FinishSpreadsheet(TXmlNode ATail) {
  FSpreadsheetOpen = false;
  FSheet = nullptr;
  SettleArrayAreas();
  DropResetSheets();
  // Spans that overlap an earlier one cannot both be shown: the later ones go.
  for (int32_t i = 0; i < FBook.SheetCount(); ++i) FBook.GetSheet(i)->Merges().DropOverlapping();
  ReadValidations(ATail);
  FBook.ClearNamedFormulas();
  ReadNames(ATail, 0);
  IntersectRangeNames();
  ResolveOdsCharts(FBook, FCharts);
  if (FGroups.Folded && FMessages)
    FMessages->push_back("Groups of drawings nested more than " + std::to_string(MaxDrawingGroupDepth) +
                         " deep are read as part of the group at that depth.");
  ReadDatabaseRanges(ATail);
  for (int32_t i = 0; i < FBook.SheetCount(); ++i) FBook.GetSheet(i)->RefreshTableColumnNames();
  FBook.SetActiveSheetIndex(0);
}

namespace {
std::atomic<int64_t> CellBudgetForTesting{0}, FormulaBudgetForTesting{0};
}  // namespace

int64_t RepeatCellBudgetNow() noexcept {
  const int64_t lowered = CellBudgetForTesting.load(std::memory_order_relaxed);
  return lowered > 0 ? lowered : RepeatCellBudget;
}

int64_t RepeatFormulaBudgetNow() noexcept {
  const int64_t lowered = FormulaBudgetForTesting.load(std::memory_order_relaxed);
  return lowered > 0 ? lowered : RepeatFormulaBudget;
}

}  // namespace OdsReaderDetail

using namespace OdsReaderDetail;

void TOdsReader::SetRepeatBudgetsForTesting(int64_t ACells, int64_t AFormulas) noexcept {
  CellBudgetForTesting.store(std::clamp<int64_t>(ACells, 0, RepeatCellBudget), std::memory_order_relaxed);
  FormulaBudgetForTesting.store(std::clamp<int64_t>(AFormulas, 0, RepeatFormulaBudget), std::memory_order_relaxed);
}

namespace {

// The view settings of settings.xml: the active sheet and, per sheet, the cursor, frozen panes,
// zoom and grid lines. Values out of range are clamped; unknown items are skipped.
void ReadSettings(TWorkbook& ABook, const std::vector<uint8_t>& ABytes) {
  const TXmlDocument doc = LoadXmlDocument(ABytes);
  const TXmlNode root = doc->document_element();
  const TXmlNode settings = root ? ChildElement(root, "settings") : TXmlNode();
  if (!settings) return;
  TXmlNode view;
  for (TXmlNode set : settings.children()) {
    if (!ElementIs(set, "config-item-set") || Attr(set, "name") != "ooo:view-settings") continue;
    for (TXmlNode map : set.children())
      if (ElementIs(map, "config-item-map-indexed") && Attr(map, "name") == "Views") {
        view = ChildElement(map, "config-item-map-entry");
        break;
      }
  }
  if (!view) return;
  auto items = [](TXmlNode AEntry) {
    std::map<std::string, std::string_view> out;
    for (TXmlNode c : AEntry.children())
      if (ElementIs(c, "config-item")) out.emplace(std::string(Attr(c, "name")), c.child_value());
    return out;
  };
  const auto viewItems = items(view);
  auto number = [](const std::map<std::string, std::string_view>& AItems, const char* AName, int64_t ADefault) {
    const auto it = AItems.find(AName);
    return it == AItems.end() ? ADefault : OdsParseInt(it->second, ADefault);
  };
  auto boolean = [](const std::map<std::string, std::string_view>& AItems, const char* AName, int ADefault) {
    const auto it = AItems.find(AName);
    return it == AItems.end() ? ADefault : OdsSameText(it->second, "true") ? 1 : 0;
  };
  const int viewGrid = boolean(viewItems, "ShowGrid", -1);
  TXmlNode tables;
  for (TXmlNode c : view.children())
    if (ElementIs(c, "config-item-map-named") && Attr(c, "name") == "Tables") tables = c;
  // Sheets by name, so that a settings part of many entries never walks the sheets for each.
  std::unordered_map<std::u16string, int32_t> indexes;
  for (int32_t i = ABook.SheetCount() - 1; i >= 0; --i) indexes[SheetNameKey(ABook.GetSheet(i)->Name())] = i;
  const auto findSheet = [&](std::string_view AName) -> TWorksheet* {
    const auto it = indexes.find(SheetNameKey(Utf8ToUtf16(AName)));
    return it == indexes.end() ? nullptr : ABook.GetSheet(it->second);
  };
  for (TXmlNode entry : tables.children()) {
    if (!ElementIs(entry, "config-item-map-entry")) continue;
    TWorksheet* sheet = findSheet(Attr(entry, "name"));
    if (!sheet) continue;
    const auto t = items(entry);
    // The scroll position: the first column and row of the pane that scrolls (the right one of a
    // split, else the left; the bottom one in either case, as without a split it is the one shown).
    const bool splitCols = number(t, "HorizontalSplitMode", 0) != 0;
    const int32_t left = static_cast<int32_t>(
        std::clamp<int64_t>(number(t, splitCols ? "PositionRight" : "PositionLeft", 0), 0, MaxColumns - 1));
    const int32_t top = static_cast<int32_t>(std::clamp<int64_t>(number(t, "PositionBottom", 0), 0, MaxRows - 1));
    const bool scrolled = left > 0 || top > 0;
    if (t.count("CursorPositionX") || t.count("CursorPositionY") || scrolled) {
      const int32_t col =
          static_cast<int32_t>(std::clamp<int64_t>(number(t, "CursorPositionX", 0), 0, MaxColumns - 1)) + 1;
      const int32_t row =
          static_cast<int32_t>(std::clamp<int64_t>(number(t, "CursorPositionY", 0), 0, MaxRows - 1)) + 1;
      sheet->SavedView().AssignFrom({TCellRange::Create(col, row, col, row)}, col, row, scrolled ? left + 1 : 0,
                                    scrolled ? top + 1 : 0, false);
    }
    if (number(t, "HorizontalSplitMode", 0) == 2)
      sheet->SetFrozenCols(
          static_cast<int32_t>(std::clamp<int64_t>(number(t, "HorizontalSplitPosition", 0), 0, MaxColumns - 1)));
    if (number(t, "VerticalSplitMode", 0) == 2)
      sheet->SetFrozenRows(
          static_cast<int32_t>(std::clamp<int64_t>(number(t, "VerticalSplitPosition", 0), 0, MaxRows - 1)));
    // A split that is not frozen: its positions in pixels, 15 twentieths of a point each.
    const bool splitX = number(t, "HorizontalSplitMode", 0) == 1, splitY = number(t, "VerticalSplitMode", 0) == 1;
    if (splitX || splitY) {
      TSheetSplit split;
      if (splitX) {
        split.X = 15.0 * static_cast<double>(std::clamp<int64_t>(number(t, "HorizontalSplitPosition", 0), 0, 1 << 20));
        split.TopLeftCol = static_cast<int32_t>(std::clamp<int64_t>(number(t, "PositionRight", 0), 0, MaxColumns - 1)) + 1;
      }
      if (splitY) {
        split.Y = 15.0 * static_cast<double>(std::clamp<int64_t>(number(t, "VerticalSplitPosition", 0), 0, 1 << 20));
        split.TopLeftRow = static_cast<int32_t>(std::clamp<int64_t>(number(t, "PositionBottom", 0), 0, MaxRows - 1)) + 1;
      }
      static constexpr const char16_t* panes[] = {u"topLeft", u"topRight", u"bottomLeft", u"bottomRight"};
      if (t.count("ActiveSplitRange")) split.ActivePane = panes[std::clamp<int64_t>(number(t, "ActiveSplitRange", 2), 0, 3)];
      if (split.Active()) sheet->SavedView().SetSplit(split);
    }
    if (t.count("ZoomValue"))
      sheet->SetZoom(static_cast<int32_t>(std::clamp<int64_t>(number(t, "ZoomValue", 100), 10, 400)));
    const int grid = boolean(t, "ShowGrid", viewGrid);
    if (grid >= 0) sheet->SetShowGridLines(grid == 1);
  }
  if (const auto active = viewItems.find("ActiveTable"); active != viewItems.end()) {
    const TWorksheet* sheet = findSheet(active->second);
    if (sheet && sheet->IsVisible()) {
      const int32_t index = ABook.IndexOfSheet(sheet);
      ABook.SetActiveSheetIndex(index);
      for (int32_t i = 0; i < ABook.SheetCount(); ++i)
        if (ABook.GetSheet(i)->SavedView().HasView()) ABook.GetSheet(i)->SavedView().SetTabSelected(i == index);
    }
  }
}

}  // namespace

namespace {

// The content part is read from an archive of its own, on a helper thread a few pieces ahead of
// the scanner, while drawings and charts are read from the other one.
void LoadArchives(TWorkbook& AWorkbook, std::unique_ptr<TXlsxArchive> archive,
                  std::unique_ptr<TXlsxArchive> contentArchive, unsigned AHelpers,
                  std::vector<std::string>* AMessages) {
  const std::size_t firstMessage = AMessages ? AMessages->size() : 0;
  std::vector<uint8_t> stylesBytes, mimeBytes;
  std::unique_ptr<TXlsxPartReader> contentReader;
  try {
    mimeBytes = archive->ReadPart("mimetype");
    stylesBytes = archive->ReadPart("styles.xml");
    contentReader = contentArchive->OpenPart("content.xml");
  } catch (const EXlsxPackageError& e) {
    throw EOdsFormatError(std::string("Damaged ODS package: ") + e.what());
  }
  const std::string mime(mimeBytes.begin(), mimeBytes.end());
  if (!contentReader && mime.find("application/vnd.oasis.opendocument") == std::string::npos)
    throw EOdsFormatError("Not an ODS package: content.xml is missing");

  TOdsStyleRegistry styles;
  if (!stylesBytes.empty()) {
    const TXmlDocument doc = LoadXmlDocument(stylesBytes);
    styles.LoadFromDocument(doc->document_element(), false);
    stylesBytes.clear();
    stylesBytes.shrink_to_fit();
  }
  if (contentReader) {
    TXlsxPrefetchReader ahead(std::move(contentReader));
    TXlsxArchive* parts = archive.get();
    TOdsLoad load(
        AWorkbook, styles, [parts](std::string_view AName) { return parts->ReadPart(AName); }, AHelpers, AMessages);
    load.ReadContent([&ahead](char* ABuffer, size_t ASize) {
      try {
        return ahead.Read(ABuffer, ASize);
      } catch (const EXlsxPackageError& e) {
        throw EOdsFormatError(std::string("Damaged ODS package: ") + e.what());
      }
    });
  }
  contentArchive.reset();
  if (AWorkbook.SheetCount() > 0 && archive->HasPart("settings.xml")) {
    std::vector<uint8_t> settingsBytes;
    try {
      settingsBytes = archive->ReadPart("settings.xml");
    } catch (const EXlsxPackageError& e) {
      throw EOdsFormatError(std::string("Damaged ODS package: ") + e.what());
    }
    // The view settings are not worth failing a load for: a part that does not parse is skipped.
    try {
      ReadSettings(AWorkbook, settingsBytes);
    } catch (const EXmlParseError&) {
    }
  }
  if (AWorkbook.SheetCount() == 0) AWorkbook.AddSheet(u"Sheet1");
  SettleLoadedWorkbook(AWorkbook, AMessages, firstMessage);
  AWorkbook.ClearModified();
}

}  // namespace

void TOdsReader::LoadFromBytes(TWorkbook& AWorkbook, std::vector<uint8_t> ABytes) {
  LoadFromBytes(AWorkbook, std::move(ABytes), std::min(PartReadingHelpers(), MaxRowHelpers));
}

void TOdsReader::LoadFromBytes(TWorkbook& AWorkbook, std::vector<uint8_t> ABytes, unsigned AHelpers,
                               std::vector<std::string>* AMessages) {
  AWorkbook.NewWorkbook();
  AWorkbook.SetExternalDataAllowed(false);  // until the host allows it for this file
  const TXlsxArchiveLimits limits = OdsArchiveLimits();
  std::unique_ptr<TXlsxArchive> archive, contentArchive;
  try {
    contentArchive = std::make_unique<TXlsxArchive>(ABytes, limits);
    archive = std::make_unique<TXlsxArchive>(std::move(ABytes), limits);
  } catch (const EXlsxPackageError& e) {
    throw EOdsFormatError(std::string("Not an ODS package: ") + e.what());
  }
  LoadArchives(AWorkbook, std::move(archive), std::move(contentArchive), AHelpers, AMessages);
}

void TOdsReader::LoadFromStream(TWorkbook& AWorkbook, std::istream& AStream, std::vector<std::string>* AMessages) {
  LoadFromBytes(AWorkbook, ReadWholeStream(&AStream), std::min(PartReadingHelpers(), MaxRowHelpers), AMessages);
}

void TOdsReader::LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName, std::vector<std::string>* AMessages) {
  // A ZIP package on disk is read as its parts are needed, never held whole; anything else (a
  // file that must be read through a private copy, one that is no ZIP archive) takes the path
  // through the file's bytes, which also gives their messages.
  if (std::FILE* contentFile = OpenZipFile(AFileName)) {
    std::FILE* otherFile = OpenZipFile(AFileName);
    if (!otherFile) {
      std::fclose(contentFile);
    } else {
      AWorkbook.NewWorkbook();
      AWorkbook.SetExternalDataAllowed(false);  // until the host allows it for this file
      const TXlsxArchiveLimits limits = OdsArchiveLimits();
      std::unique_ptr<TXlsxArchive> archive, contentArchive;
      try {
        try {
          contentArchive = std::make_unique<TXlsxArchive>(contentFile, limits);
        } catch (...) {
          std::fclose(otherFile);
          throw;
        }
        archive = std::make_unique<TXlsxArchive>(otherFile, limits);
      } catch (const EXlsxPackageError& e) {
        throw EOdsFormatError(std::string("Not an ODS package: ") + e.what());
      }
      LoadArchives(AWorkbook, std::move(archive), std::move(contentArchive),
                   std::min(PartReadingHelpers(), MaxRowHelpers), AMessages);
      return;
    }
  }
  std::unique_ptr<std::istream> stream;
  bool isCopy = false;
  OpenSharedReadStream(AFileName, stream, isCopy);
  LoadFromStream(AWorkbook, *stream, AMessages);
}

}  // namespace Quadrivon
