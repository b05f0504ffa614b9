// The assistant's sort, find and replace actions.

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.TextLocale.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Sorts rows, finds text and replaces text in a range of one sheet, and answers with a short text.
// SearchRange and ValidRange settle the range first, and searches, replacements and key sorts are
// also limited by cell count. Sorting by keys and replacing work out the complete result as before
// and after snapshots, run their refusals, and only then execute one undoable command, so a
// refusal changes nothing. The single-key sort leaves the work to SheetAPI. ReplaceMatches is
// shared by the replacement and by the check for web functions, so both see the same new text.
const std::u16string SearchCrLf = u"\r\n";

// The first factor is widened before the multiplication, so the product is computed in 64 bits and
// a range of whole columns cannot overflow. A1:C10 gives 3 * 10 = 30.
int64_t CellCount(const TCellRange& ARange) noexcept {
  return static_cast<int64_t>(ARange.EndCol - ARange.StartCol + 1) * (ARange.EndRow - ARange.StartRow + 1);
}

// The range text parsed and normalized, or the used area when it is blank.
TCellRange SearchRange(const TWorksheet& ASheet, std::u16string_view ARangeA1) {
  // The used maxima are raised to at least 1, so a blank range on an empty sheet means A1 rather
  // than a range with no cells.
  if (TrimBlanks(ARangeA1).empty())
    return TCellRange::Create(1, 1, std::max(1, ASheet.UsedMaxCol()), std::max(1, ASheet.UsedMaxRow()));
  TCellRange r;
  if (!QuadrivonAIParseRangeA1(ARangeA1, r)) return {};  // no cell: every caller refuses it
  return QuadrivonAICellActionRange(&ASheet, ARangeA1);
}

// Tests the start against the lower limits and the end against the upper ones, which is enough
// only for a normalized range.
bool ValidRange(const TCellRange& ARange) noexcept {
  return ARange.StartCol >= 1 && ARange.StartRow >= 1 && ARange.EndCol <= MaxColumns && ARange.EndRow <= MaxRows;
}

// What one cell contributes to the comparison. Number has a meaning only while HasNumber is true;
// Text is filled in either case.
struct TSortValue {
  std::u16string Text;
  bool HasNumber = false;
  double Number = 0;
};

// Looks for a number in three places: the cell's own value, the cached result of a formula, and
// displayed text that reads as a number. A text cell holding "12" therefore sorts together with
// the number 12.
TSortValue SortValueOf(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, int32_t ACol, int32_t ARow) {
  TSortValue v;
  const TCellAddress addr = TCellAddress::Create(ACol, ARow);
  v.Text = ASheet.GetDisplayText(addr, AStyles);
  const TCell cell = ASheet.GetCell(addr);
  if (cell.Value.Kind == cvkNumber) {
    v.HasNumber = true;
    v.Number = cell.Value.Number;
  } else if (cell.Value.Kind == cvkFormula && cell.HasCachedValue && cell.CachedValue.Kind == cvkNumber) {
    v.HasNumber = true;
    v.Number = cell.CachedValue.Number;
  } else if (!v.Text.empty()) {
    v.HasNumber = TryParseDouble(TrimBlanks(v.Text), v.Number);
  }
  return v;
}

// Two numbers compare by value, so 9 comes before 10, where their texts would give the opposite
// order. Two texts compare without regard to ASCII case.
int CompareValues(const TSortValue& A, const TSortValue& B) {
  if (A.HasNumber && B.HasNumber) return A.Number < B.Number ? -1 : A.Number > B.Number ? 1 : 0;
  const std::u16string a = AsciiLowerCase(A.Text), b = AsciiLowerCase(B.Text);
  return a < b ? -1 : a > b ? 1 : 0;
}

// Searches in a lowercased copy but cuts from AText, so the parts between matches keep their own
// case.
std::u16string ReplaceMatches(std::u16string_view AText, std::u16string_view AFind, std::u16string_view AReplace,
                              bool AMatchCase) {
  const std::u16string hay = AMatchCase ? std::u16string(AText) : LocaleLowerCase(AText);
  const std::u16string needle = AMatchCase ? std::u16string(AFind) : LocaleLowerCase(AFind);
  // Case folding may change lengths; fall back to the text itself then.
  if (hay.size() != AText.size() || needle.size() != AFind.size() || needle.empty()) return std::u16string(AText);
  std::u16string out;
  std::size_t at = 0;
  // Goes left to right without overlaps and does not search inserted text again: replacing "aa"
  // with "b" in "aaaa" hits at 0 and 2 and gives "bb".
  for (std::size_t hit = hay.find(needle); hit != std::u16string::npos; hit = hay.find(needle, at)) {
    out.append(AText.substr(at, hit - at));
    out.append(AReplace);
    at = hit + needle.size();
  }
  out.append(AText.substr(at));
  return out;
}

}  // namespace

// Reads ACol as a sheet column first and as a position within the range second. For D:F, 5 stays
// column 5, 2 becomes 4 + 2 - 1 = 5, and 9 falls back to 4. In B:F a 3 means column C, not the
// third column, because the first test wins.
int32_t QuadrivonAIKeyColumn(int32_t ACol, const TCellRange& ARange) noexcept {
  const TCellRange r = ARange.Normalize();
  if (ACol >= r.StartCol && ACol <= r.EndCol) return ACol;
  if (ACol >= 1 && ACol <= r.EndCol - r.StartCol + 1) return r.StartCol + ACol - 1;
  return r.StartCol;
}

// Sorts a list of row offsets, not the cells, then builds the moves from copies of the rows. Keys
// count in order of AKeys: a later one decides only when the earlier ones are equal.
std::u16string QuadrivonAISortRangeKeys(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        const TQuadrivonStyleSheet* AStyles, std::u16string_view ARangeA1,
                                        const std::vector<TQuadrivonAISortKey>& AKeys, bool AHasHeader) {
  if (!AWorkbook || !ASheet) throw EQuadrivonAIError("SortRange: missing workbook/sheet");
  const TCellRange r = SearchRange(*ASheet, ARangeA1);
  // A blank range is refused here, although SearchRange would accept it as the whole used area: a
  // sort must name its range.
  if (TrimBlanks(ARangeA1).empty() || !ValidRange(r)) return u"Error: invalid range";
  // With a header, A1:C10 leaves rows 2 to 10 as data, nine rows. A range that consists of the
  // header alone is refused next.
  const int32_t firstData = AHasHeader ? r.StartRow + 1 : r.StartRow;
  if (firstData > r.EndRow) return u"Error: no data rows to sort";
  // The size, lock and array checks look at the data rows only, so a locked header does not
  // prevent the sort.
  const TCellRange data = TCellRange::Create(r.StartCol, firstData, r.EndCol, r.EndRow);
  if (CellCount(data) > QuadrivonAIMaxSearchCells) return u"Error: range too large to sort";
  if (AKeys.empty()) return u"Error: no sort keys";
  const std::u16string locked = QuadrivonAILockedReason(AWorkbook, ASheet, data);
  if (!locked.empty()) return u"Error: " + locked;

  struct TKey {
    int32_t Col;
    bool Ascending;
  };
  std::vector<TKey> keys;
  for (const TQuadrivonAISortKey& k : AKeys) keys.push_back({QuadrivonAIKeyColumn(k.Col, r), k.Ascending});
  const int32_t rowCount = r.EndRow - firstData + 1;
  const int32_t width = r.EndCol - r.StartCol + 1;
  // Sort values read once per row and key.
  std::vector<std::vector<TSortValue>> values(static_cast<std::size_t>(rowCount));
  for (int32_t i = 0; i < rowCount; ++i)
    for (const TKey& k : keys)
      values[static_cast<std::size_t>(i)].push_back(SortValueOf(*ASheet, AStyles, k.Col, firstData + i));
  // order[pos] is the old offset of the row that ends up at pos. It starts as the identity, so a
  // row whose entry still equals its position has not moved.
  std::vector<int32_t> order(static_cast<std::size_t>(rowCount));
  for (int32_t i = 0; i < rowCount; ++i) order[static_cast<std::size_t>(i)] = i;
  // Stable, so rows with equal keys keep their order. Descending flips the sign of the comparison
  // instead of reversing the result, which keeps ties in their old order there too. Returning
  // false for equal rows is what std::stable_sort requires.
  std::stable_sort(order.begin(), order.end(), [&](int32_t A, int32_t B) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      int c = CompareValues(values[static_cast<std::size_t>(A)][k], values[static_cast<std::size_t>(B)][k]);
      if (!keys[k].Ascending) c = -c;
      if (c != 0) return c < 0;
    }
    return false;
  });
  // The same permutation as sheet rows: with data from row 2 and order {2, 0, 1} this is {4, 2,
  // 3}. The test on it comes before anything is written.
  std::vector<int32_t> sourceRows(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) sourceRows[i] = firstData + order[i];
  if (ASheet->RowOrderCutsArrayFormula(data, sourceRows)) return u"Error: " + std::u16string(ArrayPartRefusalMessage);

  // Cells are copied up front because rows trade places; each copy is needed both as the new
  // content of one row and as the old content of another.
  std::vector<std::vector<TCell>> copies(static_cast<std::size_t>(rowCount));
  for (int32_t i = 0; i < rowCount; ++i)
    for (int32_t c = 0; c < width; ++c)
      copies[static_cast<std::size_t>(i)].push_back(ASheet->GetCellAt(r.StartCol + c, firstData + i));
  std::vector<TCellSnapshot> before;
  std::vector<TCellSnapshot> after;
  for (int32_t pos = 0; pos < rowCount; ++pos) {
    const int32_t from = order[static_cast<std::size_t>(pos)];
    if (from == pos) continue;
    for (int32_t c = 0; c < width; ++c) {
      const TCellAddress addr = TCellAddress::Create(r.StartCol + c, firstData + pos);
      // Has to be a copy, not a move: the snapshot of the old content at the source row reads the
      // same entry, perhaps later in the loop.
      TCell moved = copies[static_cast<std::size_t>(from)][static_cast<std::size_t>(c)];
      if (moved.Value.Kind == cvkFormula && !moved.Value.Formula.empty()) {
        // The formula is shifted by the distance its row travels: from offset 2 to offset 0 gives
        // a row shift of -2. The column shift is 0, as cells stay in their column.
        moved.Value = TCellValue::FromFormula(OffsetSharedFormula(moved.Value.Formula.View(), 0, pos - from));
        // The cached result belongs to the old place and must not be shown for the shifted
        // formula.
        moved.ClearCachedResult();
      }
      before.push_back({addr, copies[static_cast<std::size_t>(pos)][static_cast<std::size_t>(c)]});
      after.push_back({addr, std::move(moved)});
    }
  }
  // No row changed its place, so there is nothing to undo and the workbook is not marked as
  // modified.
  if (after.empty()) return u"Range already sorted";
  QuadrivonAIRecordSort(
      AWorkbook, ASheetIndex, ASheet, data,
      std::make_shared<TMultiCellEditCommand>(AWorkbook, ASheetIndex, std::move(before), std::move(after), u"AI sort"));
  AWorkbook->MarkModified();
  return u"Sorted " + r.ToA1() + u" by " + IntToText(static_cast<int64_t>(keys.size())) + u" key(s), " +
         IntToText(rowCount) + u" data rows";
}

// Turns the JSON keys into TQuadrivonAISortKey and passes them on. One bad key refuses the whole
// request; an empty array gets through here and is refused by QuadrivonAISortRangeKeys.
std::u16string QuadrivonAISortRangeKeysJson(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                            const TQuadrivonStyleSheet* AStyles, std::u16string_view ARangeA1,
                                            std::u16string_view AKeysJson, bool AHasHeader) {
  // With exceptions switched off, malformed JSON gives a discarded value, which is not an array
  // and so fails the next test.
  const TQuadrivonAIJson json = TQuadrivonAIJson::parse(Utf16ToUtf8(AKeysJson), nullptr, false);
  if (!json.is_array()) return u"Error: keys must be a JSON array of {col, ascending}";
  std::vector<TQuadrivonAISortKey> keys;
  for (const TQuadrivonAIJson& item : json) {
    if (!item.is_object()) return u"Error: invalid sort key";
    TQuadrivonAISortKey key;
    // A missing or null "col" means 1, which QuadrivonAIKeyColumn maps to the first column of the
    // range.
    key.Col = 1;
    const auto col = item.find("col");
    if (col != item.end() && !col->is_null()) {
      // Fractions such as 2.5 and numbers in quotes are refused rather than rounded or converted.
      if (!col->is_number_integer()) return u"Error: invalid sort key";
      const int64_t n = col->get<int64_t>();
      // Checked while still in 64 bits: 4294967297 would turn into a harmless-looking 1 once
      // narrowed to int32_t.
      if (n < 1 || n > MaxColumns) return u"Error: invalid sort key";
      key.Col = static_cast<int32_t>(n);
    }
    const auto asc = item.find("ascending");
    if (asc != item.end() && !asc->is_null()) {
      if (!asc->is_boolean()) return u"Error: invalid sort key";
      key.Ascending = asc->get<bool>();
    }
    keys.push_back(key);
  }
  return QuadrivonAISortRangeKeys(AWorkbook, ASheetIndex, ASheet, AStyles, ARangeA1, keys, AHasHeader);
}

// Sorts by one key through SheetAPI; the sheet index and the style sheet are not used. The try
// block also covers the check for a missing workbook or sheet, so that case comes back as a text,
// unlike in QuadrivonAISortRangeKeys.
std::u16string QuadrivonAISortRange(TWorkbook* AWorkbook, int32_t, TWorksheet* ASheet, const TQuadrivonStyleSheet*,
                                    std::u16string_view ARangeA1, int32_t AKeyCol, bool AAscending, bool AHasHeader) {
  try {
    if (!AWorkbook || !ASheet) throw EQuadrivonAIError("SortRange: missing workbook/sheet");
    const TCellRange r = SearchRange(*ASheet, ARangeA1);
    if (TrimBlanks(ARangeA1).empty() || !ValidRange(r)) return u"Error: invalid range";
    // The lock is tested for the whole range, header row included, while the key sort above tests
    // the data rows only.
    const std::u16string locked = QuadrivonAILockedReason(AWorkbook, ASheet, r);
    if (!locked.empty()) return u"Error: " + locked;
    SheetAPI::TSheetSortKey key;
    key.Col = AKeyCol;
    key.Ascending = AAscending;
    SheetAPI::QuadrivonSortRange(AWorkbook, ASheet, r.ToA1(), {key}, AHasHeader);
  } catch (const std::exception& E) {
    return u"Error: " + Utf8ToUtf16(E.what());
  }
  return u"Sorted " + std::u16string(ARangeA1);
}

// Goes row by row and lists the first 50 matches, but keeps counting to the end so that the reply
// gives the true total.
std::u16string QuadrivonAIFindCells(const TWorksheet* ASheet, const TQuadrivonStyleSheet* AStyles,
                                    std::u16string_view AText, std::u16string_view ARangeA1, bool AMatchCase,
                                    bool ASearchFormulas) {
  if (!ASheet) return u"Error: no active sheet";
  const TCellRange r = SearchRange(*ASheet, ARangeA1);
  if (!ValidRange(r)) return u"Error: invalid range";
  if (CellCount(r) > QuadrivonAIMaxSearchCells) return u"Error: search range too large";
  const std::u16string needle = AMatchCase ? std::u16string(AText) : LocaleLowerCase(AText);
  int32_t count = 0;
  std::u16string lines;
  // An empty needle would be found in every cell, so it skips the search and ends as "No matches".
  if (!needle.empty())
    for (int32_t row = r.StartRow; row <= r.EndRow; ++row)
      for (int32_t col = r.StartCol; col <= r.EndCol; ++col) {
        const TCellAddress addr = TCellAddress::Create(col, row);
        const TCell cell = ASheet->GetCell(addr);
        const std::u16string display = ASheet->GetDisplayText(addr, AStyles);
        // Formula text is searched only on request and only in formula cells; other cells are
        // searched as displayed. The listed line shows the displayed value in both cases, so a hit
        // inside a formula may not be visible in it.
        const std::u16string text =
            ASearchFormulas && cell.Value.Kind == cvkFormula ? cell.Value.Formula.Str() : display;
        const std::u16string hay = AMatchCase ? text : LocaleLowerCase(text);
        if (hay.find(needle) == std::u16string::npos) continue;
        if (++count <= 50) lines += addr.ToA1() + u"=" + display + SearchCrLf;
      }
  if (count == 0) return u"No matches for \"" + std::u16string(AText) + u"\"";
  if (count > 50) return IntToText(count) + u" matches (showing first 50):" + SearchCrLf + lines;
  return IntToText(count) + u" match(es):" + SearchCrLf + lines;
}

// Collects the changed cells first, checks arrays and locks on exactly those cells, then writes
// them as one undo step.
std::u16string QuadrivonAIReplaceCells(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       const TQuadrivonStyleSheet* AStyles, std::u16string_view AFind,
                                       std::u16string_view AReplace, std::u16string_view ARangeA1, bool AMatchCase,
                                       bool ASearchFormulas) {
  if (!AWorkbook || !ASheet) throw EQuadrivonAIError("ReplaceCells: missing workbook/sheet");
  const TCellRange r = SearchRange(*ASheet, ARangeA1);
  if (!ValidRange(r)) return u"Error: invalid range";
  if (CellCount(r) > QuadrivonAIMaxSearchCells) return u"Error: replace range too large";
  std::vector<TCellSnapshot> before;
  std::vector<TCellSnapshot> after;
  if (!AFind.empty())
    for (int32_t row = r.StartRow; row <= r.EndRow; ++row)
      for (int32_t col = r.StartCol; col <= r.EndCol; ++col) {
        const TCellAddress addr = TCellAddress::Create(col, row);
        const TCell cell = ASheet->GetCell(addr);
        const bool isFormula = cell.Value.Kind == cvkFormula;
        // Without ASearchFormulas a formula is passed over, even if its result contains the text,
        // so it is never overwritten by a constant.
        if (isFormula && !ASearchFormulas) continue;
        std::u16string text;
        // Formulas and texts are taken from the stored value; other kinds, such as numbers, from
        // what the cell displays.
        if (isFormula) text = cell.Value.Formula.Str();
        else if (cell.Value.Kind == cvkText) text = cell.Value.Text.Str();
        else text = ASheet->GetDisplayText(addr, AStyles);
        if (text.empty()) continue;
        const std::u16string result = ReplaceMatches(text, AFind, AReplace, AMatchCase);
        if (result == text) continue;
        // Starts from a copy so that whatever the cell holds besides its value is carried over.
        TCell next = cell;
        if (isFormula) {
          // A replacement may remove the leading equals sign; it is put back so that the cell
          // stays a formula.
          next.Value = TCellValue::FromFormula(!result.empty() && result.front() == u'=' ? result : u"=" + result);
        } else {
          // A number whose new display text still reads as a number stays a number.
          double number = 0;
          // Replacing "2" with "5" in the number 120 gives "150", stored as the number 150.
          // Replacing it with "x" gives "1x0", stored as text.
          if (cell.Value.Kind == cvkNumber && TryTextToNumber(result, number, ASheet->DateSystem()))
            next.Value = TCellValue::FromNumber(number);
          else next.Value = TCellValue::FromText(result);
        }
        before.push_back({addr, cell});
        after.push_back({addr, std::move(next)});
      }
  if (after.empty()) return u"No replacements for \"" + std::u16string(AFind) + u"\"";
  // A legacy array formula's own formula may change (its block stays); any other cell of a block
  // is not written on its own.
  std::vector<TCellAddress> written;
  for (const TCellSnapshot& s : after)
    if (!s.Cell.ArrayArea.IsSet()) written.push_back(s.Address);
  if (ASheet->CellsCutArrayFormula(written)) return u"Error: " + std::u16string(ArrayPartRefusalMessage);
  // Locks are tested cell by cell, so a locked cell without a change does not matter. One locked
  // cell among the changes refuses the whole replacement, with nothing written yet.
  for (const TCellSnapshot& s : after) {
    const std::u16string locked = QuadrivonAILockedReason(
        AWorkbook, ASheet, TCellRange::Create(s.Address.Col, s.Address.Row, s.Address.Col, s.Address.Row));
    if (!locked.empty()) return u"Error: " + locked;
  }
  // Counted before the vectors are moved into the command, which leaves them unspecified. The
  // reply counts cells, not matches.
  const std::size_t changed = after.size();
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(
      AWorkbook, ASheetIndex, std::move(before), std::move(after), u"AI replace"));
  AWorkbook->MarkModified();
  return u"Replaced " + IntToText(static_cast<int64_t>(changed)) + u" cell(s): \"" + std::u16string(AFind) +
         u"\" \u2192 \"" + std::u16string(AReplace) + u"\"";
}

// Tries out the replacement without writing and tells whether a formula it changes would then call
// a web function. To stay a true forecast it must follow the range, size and matching rules of
// QuadrivonAIReplaceCells.
bool QuadrivonAIReplaceLeavesWebFormula(const TWorksheet* ASheet, std::u16string_view AFind,
                                        std::u16string_view AReplace, std::u16string_view ARangeA1, bool AMatchCase,
                                        bool ASearchFormulas) {
  if (!ASheet || !ASearchFormulas || AFind.empty()) return false;
  const TCellRange r = SearchRange(*ASheet, ARangeA1);
  if (!ValidRange(r) || CellCount(r) > QuadrivonAIMaxSearchCells) return false;  // the tool refuses it
  bool web = false;
  ASheet->ForEachCellInRange(r, [&](const TCellAddress&, const TCell& ACell) {
    // The visit cannot be broken off from here, so once a hit is found the remaining cells are
    // skipped cheaply.
    if (web || ACell.Value.Kind != cvkFormula) return;
    const std::u16string text = ACell.Value.Formula.Str();
    const std::u16string result = ReplaceMatches(text, AFind, AReplace, AMatchCase);
    // A formula the replacement leaves alone does not count, even if it calls a web function
    // already.
    web = result != text && QuadrivonAICallsWebFunction(result);
  });
  return web;
}

}  // namespace Quadrivon
