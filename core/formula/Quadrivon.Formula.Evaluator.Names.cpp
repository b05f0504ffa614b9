// Resolution of sheet names, structured references and defined names; INDIRECT and OFFSET.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

using namespace EvaluatorDetail;

namespace {

// "[1]Data" -> "Data", "$Data" -> "Data", "'It''s'" -> "It's".
std::u16string CleanSheetName(std::u16string_view AName) {
  std::u16string_view s = AName;
  if (s.size() >= 3 && s[0] == u'[') {
    std::size_t i = 1;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
    if (i > 1 && i < s.size() && s[i] == u']' && i + 1 < s.size()) s = s.substr(i + 1);
  }
  if (!s.empty() && s[0] == u'$') s = s.substr(1);
  if (s.size() >= 2 && s.front() == u'\'' && s.back() == u'\'') {
    std::u16string out;
    const std::u16string_view inner = s.substr(1, s.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == u'\'' && i + 1 < inner.size() && inner[i + 1] == u'\'') ++i;
    }
    return out;
  }
  return std::u16string(s);
}

bool ToNumber(const TFormulaArg& AArg, double& AValue) {
  const TCellValue v = AArg.First();
  AValue = 0.0;
  switch (v.Kind) {
    case cvkEmpty: return true;
    case cvkNumber: AValue = v.Number; return std::isfinite(v.Number);
    case cvkBoolean: AValue = v.BooleanValue ? 1 : 0; return true;
    case cvkText: return TryParseDouble(TrimBlanks(v.Text.View()), AValue) && std::isfinite(AValue);
    default: return false;
  }
}

}  // namespace

TWorksheet* TFormulaEvaluator::ResolveSheet(int32_t ASheetIndex, std::u16string_view ASheetName) const {
  if (!FWorkbook) return nullptr;
  if (ASheetName.empty())
    return (ASheetIndex >= 0 && ASheetIndex < FWorkbook->SheetCount()) ? FWorkbook->GetSheet(ASheetIndex)
                                                                       : FWorkbook->ActiveSheet();
  const int32_t index = ResolveSheetIndex(ASheetIndex, ASheetName);
  return index >= 0 ? FWorkbook->GetSheet(index) : nullptr;
}

int32_t TFormulaEvaluator::ResolveSheetIndex(int32_t ASheetIndex, std::u16string_view ASheetName) const {
  if (FWorkbook) return SheetIndexByName(*FWorkbook, ASheetIndex, ASheetName);
  return ASheetName.empty() && ASheetIndex >= 0 ? ASheetIndex : -1;
}

int32_t EvaluatorDetail::SheetIndexByName(const TWorkbook& AWorkbook, int32_t ASheetIndex,
                                          std::u16string_view ASheetName) {
  if (ASheetName.empty()) return ASheetIndex >= 0 ? ASheetIndex : AWorkbook.ActiveSheetIndex();
  const std::u16string cleaned = CleanSheetName(ASheetName);
  if (const int32_t index = AWorkbook.IndexOfSheetName(cleaned); index >= 0) return index;
  return SameSheetName(cleaned, ASheetName) ? -1 : AWorkbook.IndexOfSheetName(ASheetName);
}

namespace {

// A name inside a structured reference's brackets without its escapes ("'#Qty" is "#Qty").
std::u16string UnescapeStructuredName(std::u16string_view AText) {
  std::u16string name;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] == u'\'' && i + 1 < AText.size()) ++i;
    name += AText[i];
  }
  return name;
}

// The first ATarget in AText outside escapes; npos when none.
std::size_t FindUnescaped(std::u16string_view AText, std::u16string_view ATarget) {
  for (std::size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] == u'\'') {
      ++i;
      continue;
    }
    if (AText.substr(i, ATarget.size()) == ATarget) return i;
  }
  return std::u16string_view::npos;
}

// The column an escaped name stands for; a name with blanks at its ends ("Total ") matches
// without them too. -1 when the table has none.
int32_t StructuredColumnIndex(const TSheetTable& ATable, std::u16string_view AEscaped) {
  const std::u16string name = UnescapeStructuredName(AEscaped);
  const int32_t exact = ATable.ColumnIndex(name);
  if (exact >= 0) return exact;
  const std::u16string_view trimmed = TrimBlanks(name);
  const std::vector<std::u16string>& names = ATable.ColumnNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (SameTextAscii(TrimBlanks(names[i]), trimmed)) return static_cast<int32_t>(i);
  return -1;
}

// The cells a structured reference's specifier names in a table: "" the data, "Qty" a column,
// "@Qty" or "[#This Row],[Qty]" the formula's row of it, "#All", "#Data", "#Headers" and "#Totals"
// (alone or with columns), "[Qty]:[Price]" the columns from one to the other.
bool ResolveTableSpecifier(const TSheetTable& ATable, std::u16string_view ASelector, int32_t AEvalRow,
                           TCellRange& AOut) {
  const TCellRange ref = ATable.Ref(), data = ATable.DataRange();
  std::u16string_view selector = TrimBlanks(ASelector);
  bool thisRow = false;
  if (!selector.empty() && selector.front() == u'@') {
    thisRow = true;
    selector = TrimBlanks(selector.substr(1));
  }
  auto unbracket = [](std::u16string_view AItem) {
    AItem = TrimBlanks(AItem);
    if (AItem.size() >= 2 && AItem.front() == u'[' && AItem.back() == u']') AItem = AItem.substr(1, AItem.size() - 2);
    return TrimBlanks(AItem);
  };
  int32_t rowFirst = INT32_MAX, rowLast = -1, colFirst = ref.StartCol, colLast = ref.EndCol;
  bool rowsGiven = false;
  auto addRows = [&](int32_t AFirst, int32_t ALast) {
    rowsGiven = true;
    rowFirst = std::min(rowFirst, AFirst);
    rowLast = std::max(rowLast, ALast);
  };
  std::size_t depth = 0, start = 0;
  for (std::size_t i = 0; i <= selector.size(); ++i) {
    if (i + 1 < selector.size() && selector[i] == u'\'') {
      ++i;  // an escaped character parts nothing
      continue;
    }
    if (i < selector.size() && selector[i] == u'[') ++depth;
    else if (i < selector.size() && selector[i] == u']' && depth > 0) --depth;
    if (i < selector.size() && !(selector[i] == u',' && depth == 0)) continue;
    const std::u16string_view item = unbracket(selector.substr(start, i - start));
    start = i + 1;
    if (item.empty()) continue;
    if (item.front() == u'#') {
      const std::u16string key = AsciiLowerCase(item);
      if (key == u"#all") addRows(ref.StartRow, ref.EndRow);
      else if (key == u"#data") addRows(data.StartRow, data.EndRow);
      else if (key == u"#headers" && ATable.HasHeaderRow()) addRows(ref.StartRow, ref.StartRow);
      else if (key == u"#totals" && ATable.HasTotalsRow()) addRows(ref.EndRow, ref.EndRow);
      else if (key == u"#this row") thisRow = true;
      else return false;
      continue;
    }
    std::u16string_view first = item, last = item;
    if (const std::size_t colon = FindUnescaped(item, u"]:["); colon != std::u16string_view::npos) {
      first = TrimBlanks(item.substr(0, colon));
      last = TrimBlanks(item.substr(colon + 3));
    }
    const int32_t a = StructuredColumnIndex(ATable, first), b = StructuredColumnIndex(ATable, last);
    if (a < 0 || b < 0) return false;
    colFirst = ref.StartCol + std::min(a, b);
    colLast = ref.StartCol + std::max(a, b);
  }
  if (thisRow) {
    if (AEvalRow < data.StartRow || AEvalRow > data.EndRow) return false;
    rowFirst = rowLast = AEvalRow;
  } else if (!rowsGiven) {
    rowFirst = data.StartRow;
    rowLast = data.EndRow;
  }
  if (rowLast < rowFirst) return false;
  AOut = TCellRange::Create(colFirst, rowFirst, colLast, rowLast);
  return true;
}

}  // namespace

bool TFormulaEvaluator::ResolveTableColumn(int32_t ASheetIndex, std::u16string_view ATableName,
                                           std::u16string_view AColumnName, int32_t AEvalCol, int32_t AEvalRow,
                                           int32_t& AOutSheet, TCellRange& AOutRange) const {
  if (FWorkbook)
    return TableColumnRange(*FWorkbook, ASheetIndex, ATableName, AColumnName, AEvalCol, AEvalRow, AOutSheet, AOutRange);
  AOutSheet = -1;
  AOutRange = TCellRange::Create(0, 0, -1, -1);
  return false;
}

bool EvaluatorDetail::TableColumnRange(const TWorkbook& AWorkbook, int32_t ASheetIndex, std::u16string_view ATableName,
                                       std::u16string_view AColumnName, int32_t AEvalCol, int32_t AEvalRow,
                                       int32_t& AOutSheet, TCellRange& AOutRange) {
  AOutSheet = -1;
  AOutRange = TCellRange::Create(0, 0, -1, -1);
  const std::u16string_view column = TrimBlanks(AColumnName);
  auto rangeOf = [&](const TSheetTable& ATable, int32_t ASheet) {
    TCellRange range;
    if (!ResolveTableSpecifier(ATable, column, AEvalRow, range)) return false;
    AOutSheet = ASheet;
    AOutRange = range;
    return true;
  };
  const bool validSheet = ASheetIndex >= 0 && ASheetIndex < AWorkbook.SheetCount();
  if (!TrimBlanks(ATableName).empty()) {
    if (validSheet)
      if (const TSheetTable* t = AWorkbook.GetSheet(ASheetIndex)->Tables().FindByName(ATableName))
        return rangeOf(*t, ASheetIndex);
    for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
      if (i == ASheetIndex) continue;
      if (const TSheetTable* t = AWorkbook.GetSheet(i)->Tables().FindByName(ATableName)) return rangeOf(*t, i);
    }
    return false;
  }
  if (!validSheet || AEvalCol < 1 || AEvalRow < 1) return false;
  const TSheetTable* t = AWorkbook.GetSheet(ASheetIndex)->Tables().FindContaining(AEvalCol, AEvalRow);
  return t && rangeOf(*t, ASheetIndex);
}

// A defined name as a function argument: its formula on the array path, so a name that stands
// for a range hands over the whole range.
TFormulaArg TFormulaEvaluator::EvalNamedFormulaArg(std::u16string_view AName, int32_t ASheetIndex) {
  return NamedValue(AName, ASheetIndex, true);
}

TCellValue TFormulaEvaluator::EvalNamedFormula(std::u16string_view AName, int32_t ASheetIndex) {
  return NamedValue(AName, ASheetIndex, false).Scalar;
}

void TFormulaEvaluator::ForgetNames() noexcept {
  FNameMemo.clear();
  FNameContext.clear();
  FNameTrees.clear();
}

uint64_t TFormulaEvaluator::CellsStamp() const noexcept {
  uint64_t stamp = 0;
  for (int32_t s = 0; FWorkbook && s < FWorkbook->SheetCount(); ++s) stamp += FWorkbook->GetSheet(s)->Cells().Version();
  return stamp;
}

const TAstTree& TFormulaEvaluator::NameTree(const std::u16string& AFormula) {
  auto found = FNameTrees.find(AFormula);
  if (found == FNameTrees.end()) found = FNameTrees.emplace(AFormula, TFormulaParser::Parse(AFormula)).first;
  return found->second;
}

namespace {

// Functions whose value depends on the cell that computes them, or may change from one call to
// the next.
bool ReadsItsContext(std::u16string_view ACanonicalName) {
  static const std::unordered_set<std::u16string_view> names = {
      u"ROW",   u"COLUMN",      u"INDIRECT", u"OFFSET",     u"CELL",      u"INFO",        u"RAND",
      u"RANDBETWEEN", u"RANDARRAY", u"NOW",  u"TODAY",      u"SHEET",     u"SHEETS",      u"ISFORMULA",
      u"FORMULATEXT", u"ANCHORARRAY", u"SINGLE", u"LAMBDA", u"RTD",       u"WEBSERVICE",  u"STOCKHISTORY",
      u"GETPIVOTDATA", u"ISREF",  u"AREAS",    u"TRIMRANGE"};
  return names.count(ACanonicalName) > 0;
}

}  // namespace

// A name is bound to its user's context when its formula (or a name it uses) reads a rectangle of
// more than one cell (which meets the user's row or column, or is a table's), a reference relative
// to its user, a function of ReadsItsContext or "@". Decided once per entry; a name nested past
// MaxNameDepth is taken as bound (its use answers "#NUM!" anyway).
const TFormulaEvaluator::TNameContext& TFormulaEvaluator::NameContext(const std::u16string& AKey,
                                                                      int32_t ASheetIndex) {
  const std::u16string memoKey = IntToText(ASheetIndex) + u'!' + AKey;
  if (const auto found = FNameContext.find(memoKey); found != FNameContext.end()) return found->second;
  // A name met again while it is decided is on a cycle, and bound.
  FNameContext[memoKey].Bound = true;
  if (FNameContextLevels >= MaxNameDepth) return FNameContext[memoKey];
  TCounterGuard levels(FNameContextLevels);
  TNameContext context;
  std::u16string formula;
  if (!FWorkbook || !FWorkbook->FindNamedFormulaFor(AKey, ASheetIndex, formula)) context.Bound = true;
  else NodeContext(NameTree(formula).Root(), ASheetIndex, context);
  TNameContext& kept = FNameContext[memoKey];
  kept = std::move(context);
  return kept;
}

void TFormulaEvaluator::NodeContext(TAstNode ARoot, int32_t ASheetIndex, TNameContext& AContext) {
  constexpr std::size_t MaxIdentifiers = 64;
  std::vector<TAstNode> stack{ARoot};
  while (!stack.empty() && !AContext.Bound) {
    const TAstNode node = stack.back();
    stack.pop_back();
    if (node.IsNil()) continue;
    switch (node.Kind()) {
      case ankCellRef:
        if (ReferenceRelativeBits(node) != 0) AContext.Bound = true;
        break;
      case ankSheetRef:
        // over sheets, or relative to the user
        if (node.SheetName().find(u':') != std::u16string_view::npos || ReferenceRelativeBits(node) != 0)
          AContext.Bound = true;
        break;
      case ankRange:
      case ankTableRef: AContext.Bound = true; break;
      case ankUnary:
        if (node.OpCode() == aopIntersect) AContext.Bound = true;
        else stack.push_back(node.Left());
        break;
      case ankBinary:
        if (node.OpCode() == aopRange || node.OpCode() == aopIntersection || node.OpCode() == aopUnion) {
          AContext.Bound = true;
          break;
        }
        stack.push_back(node.Right());
        stack.push_back(node.Left());
        break;
      case ankFunc: {
        if (node.IsBareName()) {
          if (!node.SheetName().empty()) {
            AContext.Bound = true;
            break;
          }
          // A defined name, a name LET binds, or a function's name: a LET around the use may bind it.
          std::vector<std::u16string> names{TWorkbook::NormalizeName(node.Text())};
          std::u16string formula;
          if (FWorkbook && FWorkbook->FindNamedFormulaFor(names.front(), ASheetIndex, formula)) {
            const TNameContext& inner = NameContext(names.front(), ASheetIndex);
            if (inner.Bound) AContext.Bound = true;
            if (inner.ManyIdentifiers) AContext.ManyIdentifiers = true;
            names.insert(names.end(), inner.Identifiers.begin(), inner.Identifiers.end());
          }
          for (std::u16string& name : names)
            if (std::find(AContext.Identifiers.begin(), AContext.Identifiers.end(), name) == AContext.Identifiers.end())
              AContext.Identifiers.push_back(std::move(name));
          if (AContext.Identifiers.size() > MaxIdentifiers) {
            AContext.ManyIdentifiers = true;
            AContext.Identifiers.clear();
          }
          break;
        }
        if (ReadsItsContext(CanonicalFunctionName(node.Text()))) {
          AContext.Bound = true;
          break;
        }
        for (int32_t i = node.ArgCount() - 1; i >= 0; --i) stack.push_back(node.Arg(i));
        break;
      }
      default: break;
    }
  }
}

bool TFormulaEvaluator::NameKeepsItsValue(const TNameContext& AContext) const {
  if (AContext.Bound || FReadingFor) return false;
  if (FLocalNames.empty()) return true;
  if (AContext.ManyIdentifiers) return false;
  for (const std::u16string& name : AContext.Identifiers)
    if (FLocalNames.count(name)) return false;
  return true;
}

void TFormulaEvaluator::TNameReads::Add(const TNameRead& ARead) {
  if (Unknown) return;
  for (const TNameRead& read : Reads)
    if (read.Sheet == ARead.Sheet && read.Col == ARead.Col && read.Row == ARead.Row) {
      if (!(read.Value == ARead.Value)) Unknown = true;  // the cell changed meanwhile
      return;
    }
  if (Reads.size() >= MaxReads) {
    Unknown = true;
    Reads = {};
    return;
  }
  Reads.push_back(ARead);
}

void TFormulaEvaluator::TNameReads::AddAll(const TNameReads& AOther) {
  if (AOther.Unknown) {
    Unknown = true;
    Reads = {};
  }
  for (const TNameRead& read : AOther.Reads) Add(read);
}

namespace {

// Puts a pointer back as it was, also when an exception passes.
template <class T>
class TPointerBack {
 public:
  explicit TPointerBack(T*& ASlot) noexcept : FSlot(ASlot), FValue(ASlot) {}
  ~TPointerBack() { FSlot = FValue; }
  TPointerBack(const TPointerBack&) = delete;
  TPointerBack& operator=(const TPointerBack&) = delete;

 private:
  T*& FSlot;
  T* FValue;
};

}  // namespace

TCellValue TFormulaEvaluator::NotedCellValue(int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  const TPointerBack<TNameReads> back(FNameReads);
  TNameReads* const reads = std::exchange(FNameReads, nullptr);
  TCellValue value = GetRawCellValue(ASheetIndex, ACol, ARow);
  reads->Add(TNameRead{ASheetIndex, ACol, ARow, value});
  return value;
}

bool TFormulaEvaluator::NameMemoHolds(const TNameMemo& AMemo) {
  if (AMemo.Reads.Unknown) return AMemo.Stamp == CellsStamp();
  for (const TNameRead& read : AMemo.Reads.Reads) {
    // As GetRawCellValue reads it, without computing: a formula it would compute first fails.
    TCellValue now;
    const TWorksheet* sheet = SheetAt(read.Sheet);
    if (!sheet) {
      now = TCellValue::FromError(ceRef);
    } else if (TCellAddress::Create(read.Col, read.Row).IsValid()) {
      const TCellStore::TEntryPtr e = sheet->Cells().Find(TCellAddress::Create(read.Col, read.Row).Packed());
      if (!e || e->ValueKind() == cvkEmpty) {
        sheet->Spills().TryGetValue(read.Col, read.Row, now);
      } else if (!e->IsFormula()) {
        now = e->Value();
      } else {
        const TCellKeyId key = PackKey(read.Sheet, read.Col, read.Row);
        if (FVisiting.count(key) || !(e->Side() && e->Side()->HasCachedValue) ||
            (FReadsBeyond && FPass && AheadInPass(key)))
          return false;
        now = e->Side()->CachedValue;
      }
    }
    if (!(now == read.Value)) return false;
  }
  return true;
}

void TFormulaEvaluator::TellNameDepth(const TWorksheet& ASheet, TCellKeyId AKey, const TCellAddress& AAddress) {
  if (!FToldNesting.insert(AKey).second) return;
  FMessages.push_back("Sheet \"" + Utf16ToUtf8(ASheet.Name()) + "\", formula at " + Utf16ToUtf8(AAddress.ToA1()) +
                      ": it reads a defined name nested more than " + std::to_string(MaxNameDepth) +
                      " names deep, each defined on the next; that name answers #NUM!");
}

TFormulaArg TFormulaEvaluator::NamedValue(std::u16string_view AName, int32_t ASheetIndex, bool AArray) {
  const std::u16string key = TWorkbook::NormalizeName(AName);
  std::u16string formula;
  if (key.empty() || !FWorkbook || !FWorkbook->FindNamedFormulaFor(key, ASheetIndex, formula))
    return TFormulaArg::FromScalar(TCellValue::FromError(ceName));
  if (FVisitingNames.count(key)) return TFormulaArg::FromScalar(TCellValue::FromError(ceCirc));
  if (FNameLevels >= MaxNameDepth) {
    ++FNameDepthHits;
    if (FNameReads) FNameReads->Unknown = true;
    return TFormulaArg::FromScalar(TCellValue::FromError(ceNum));
  }
  // Inside LET or a lambda a name may read the names bound there; a helper thread keeps nothing.
  const bool memo = !FReadingFor && NameKeepsItsValue(NameContext(key, ASheetIndex));
  const std::u16string memoKey =
      memo ? std::u16string(1, AArray ? u'a' : u'v') + IntToText(ASheetIndex) + u'!' + key : std::u16string();
  if (memo)
    if (const auto found = FNameMemo.find(memoKey); found != FNameMemo.end() && NameMemoHolds(found->second)) {
      FEvalContext.Budget().Spend(1);
      if (FNameReads) FNameReads->AddAll(found->second.Reads);
      return found->second.Value;
    }
  if (!FEvalContext.Budget().Spend(TFormulaBudget::NameWork))
    return TFormulaArg::FromScalar(TCellValue::FromError(ceNum));
  const uint64_t stamp = memo ? CellsStamp() : 0;
  const int32_t depthHits = FNameDepthHits;
  TNameReads reads;
  TFormulaArg value;
  {
    // A memoised name notes the cells it reads; any other's reads are its reader's.
    const TPointerBack<TNameReads> back(FNameReads);
    if (memo) FNameReads = &reads;
    TSetMemberGuard<std::unordered_set<std::u16string>, std::u16string> visiting(FVisitingNames, key);
    TCounterGuard inName(FNameDepth);
    TCounterGuard levels(FNameLevels);
    const TAstTree& tree = NameTree(formula);
    // Files keep a name's relative references as seen from A1: they are read from the user's cell,
    // wrapping at the sheet's edges.
    TRefShift shift;
    shift.DeltaCol = FEvalCol > 0 ? FEvalCol - 1 : 0;
    shift.DeltaRow = FEvalRow > 0 ? FEvalRow - 1 : 0;
    shift.Wrap = true;
    const TEvalScope scope{ASheetIndex, shift};
    value = AArray ? EvalArg(tree.Root(), scope) : TFormulaArg::FromScalar(EvalNode(tree.Root(), scope));
  }
  if (FEvalContext.Budget().Refused()) value = TFormulaArg::FromScalar(TCellValue::FromError(ceNum));
  if (!memo) return value;
  if (FNameReads) FNameReads->AddAll(reads);
  // A name cut short by the nesting bound answers otherwise where it is used less deep; one whose
  // reads are not known is kept while no cell changed meanwhile (a precedent computed on demand).
  if (FNameDepthHits == depthHits && (!reads.Unknown || CellsStamp() == stamp))
    FNameMemo[memoKey] = TNameMemo{value, stamp, std::move(reads)};
  return value;
}

namespace {

// "Sheet!A1", "'My Sheet'!B2:C3", "$A$1": the sheet name (empty for the formula's own sheet) and
// the reference text without its "$". A quoted sheet name keeps every character it holds ("$",
// "!"), its doubled apostrophes read as one.
void SplitSheetRef(std::u16string_view AText, std::u16string& AClean, std::u16string_view& ASheetName,
                   std::u16string_view& ARef) {
  const std::u16string_view text = TrimBlanks(AText);
  const std::size_t bang = text.rfind(u'!');
  std::u16string_view sheet, ref = text;
  if (bang != std::u16string_view::npos) {
    sheet = text.substr(0, bang);
    ref = text.substr(bang + 1);
  }
  AClean.clear();
  if (sheet.size() >= 2 && sheet.front() == u'\'' && sheet.back() == u'\'') {
    sheet = sheet.substr(1, sheet.size() - 2);
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      AClean += sheet[i];
      if (sheet[i] == u'\'' && i + 1 < sheet.size() && sheet[i + 1] == u'\'') ++i;
    }
  } else {
    for (char16_t ch : sheet)
      if (ch != u'$') AClean += ch;
  }
  const std::size_t sheetSize = AClean.size();
  for (char16_t ch : ref)
    if (ch != u'$') AClean += ch;
  ASheetName = std::u16string_view(AClean).substr(0, sheetSize);
  ARef = std::u16string_view(AClean).substr(sheetSize);
}

// One corner of an R1C1 reference: "R2C3", "R[-1]C[2]", "RC", "R5" (a row), "C[1]" (a column).
// Relative numbers count from ABaseRow and ABaseCol; a missing part is 0.
bool ParseR1C1Corner(std::u16string_view AText, int32_t ABaseRow, int32_t ABaseCol, int32_t& ARow, int32_t& ACol) {
  ARow = ACol = 0;
  std::size_t pos = 0;
  auto number = [&](int32_t ABase, int32_t& AOut) {
    const bool relative = pos < AText.size() && AText[pos] == u'[';
    if (relative) ++pos;
    bool negative = false;
    if (relative && pos < AText.size() && (AText[pos] == u'-' || AText[pos] == u'+')) negative = AText[pos++] == u'-';
    int64_t n = 0;
    std::size_t digits = 0;
    for (; pos < AText.size() && AText[pos] >= u'0' && AText[pos] <= u'9' && digits < 9; ++pos, ++digits)
      n = n * 10 + (AText[pos] - u'0');
    if (relative) {
      if (pos >= AText.size() || AText[pos] != u']' || digits == 0) return false;
      ++pos;
      AOut = static_cast<int32_t>(ABase + (negative ? -n : n));
    } else {
      AOut = digits ? static_cast<int32_t>(n) : ABase;  // "R" alone is the formula's own row
    }
    return AOut >= 1;
  };
  bool any = false;
  if (pos < AText.size() && (AText[pos] == u'R' || AText[pos] == u'r')) {
    ++pos;
    if (!number(ABaseRow, ARow)) return false;
    any = true;
  }
  if (pos < AText.size() && (AText[pos] == u'C' || AText[pos] == u'c')) {
    ++pos;
    if (!number(ABaseCol, ACol)) return false;
    any = true;
  }
  return any && pos == AText.size();
}

// An R1C1 reference of one or two corners as a rectangle; a row alone spans every column, a
// column alone every row. False for anything else.
bool ParseR1C1Range(std::u16string_view AText, int32_t ABaseRow, int32_t ABaseCol, TCellRange& ARange) {
  const std::size_t colon = AText.find(u':');
  const std::u16string_view first = AText.substr(0, colon);
  const std::u16string_view second = colon == std::u16string_view::npos ? first : AText.substr(colon + 1);
  int32_t r1, c1, r2, c2;
  if (!ParseR1C1Corner(first, ABaseRow, ABaseCol, r1, c1) || !ParseR1C1Corner(second, ABaseRow, ABaseCol, r2, c2))
    return false;
  if ((r1 == 0) != (r2 == 0) || (c1 == 0) != (c2 == 0)) return false;
  if (r1 == 0) r1 = 1, r2 = MaxRows;
  if (c1 == 0) c1 = 1, c2 = MaxColumns;
  if (r1 > MaxRows || r2 > MaxRows || c1 > MaxColumns || c2 > MaxColumns) return false;
  ARange = TCellRange::Create(c1, r1, c2, r2).Normalize();
  return true;
}

}  // namespace

TFormulaArg TFormulaEvaluator::EvalIndirectArg(std::u16string_view AText, int32_t ASheetIndex, bool AA1) {
  auto error = [] { return TFormulaArg::FromScalar(TCellValue::FromError(ceRef)); };
  std::u16string clean;
  std::u16string_view sheetName, ref;
  SplitSheetRef(AText, clean, sheetName, ref);
  if (ref.empty()) return error();
  int32_t sheet = -1;
  if (sheetName.empty()) {
    sheet = ResolveSheetIndex(ASheetIndex, u"");
  } else if (FWorkbook) {
    sheet = FWorkbook->IndexOfSheetName(sheetName);
    if (sheet < 0) sheet = ResolveSheetIndex(ASheetIndex, sheetName);
  }
  if (sheet < 0) return error();
  TCounterGuard untrusted(FNameDepth);  // not a recorded precedent: uncomputed formulas are computed first
  if (!AA1) {
    TCellRange r;
    if (!ParseR1C1Range(ref, std::max(FEvalRow, 1), std::max(FEvalCol, 1), r)) return error();
    return ReadRange(sheet, r);
  }
  if (ref.find(u':') == std::u16string_view::npos) {
    const TCellAddress a = TCellAddress::FromA1(ref);
    if (a.Col < 1 || a.Row < 1) {
      // A defined name that stands for a reference.
      const TFormulaArg named = EvalNamedFormulaArg(ref, sheet);
      return named.HasOrigin ? named : error();
    }
    TFormulaArg one = TFormulaArg::FromScalar(GetRawCellValue(sheet, a.Col, a.Row));
    one.OriginCol = a.Col;
    one.OriginRow = a.Row;
    one.OriginSheetIndex = sheet;
    one.HasOrigin = true;
    return one;
  }
  // Whole columns ("C:E", "$C:$C") and whole rows ("5:5").
  const std::size_t colon = ref.find(u':');
  const std::u16string_view first = ref.substr(0, colon), second = ref.substr(colon + 1);
  if (const int32_t c1 = WholeColumnOf(first), c2 = WholeColumnOf(second); c1 > 0 && c2 > 0)
    return ReadRange(sheet, TCellRange::Create(std::min(c1, c2), 1, std::max(c1, c2), MaxRows));
  if (const int32_t r1 = WholeRowOf(first), r2 = WholeRowOf(second); r1 > 0 && r2 > 0)
    return ReadRange(sheet, TCellRange::Create(1, std::min(r1, r2), MaxColumns, std::max(r1, r2)));
  const TCellRange r = TCellRange::FromA1(ref).Normalize();
  if (r.StartCol < 1 || r.StartRow < 1) return error();
  return ReadRange(sheet, r);
}

TCellValue TFormulaEvaluator::EvalIndirectRef(std::u16string_view AText, int32_t ASheetIndex, bool AA1) {
  return ImplicitIntersectArg(EvalIndirectArg(AText, ASheetIndex, AA1)).First();
}

TFormulaArg TFormulaEvaluator::EvalOffsetRef(std::span<const TFormulaArg> AArgs, int32_t ASheetIndex) {
  auto error = [](TCellErrorCode ACode) { return TFormulaArg::FromScalar(TCellValue::FromError(ACode)); };
  if (AArgs.size() < 3 || !AArgs[0].HasOrigin) return error(ceValue);
  double rows, cols;
  if (!ToNumber(AArgs[1], rows) || !ToNumber(AArgs[2], cols)) return error(ceValue);
  const TFormulaArg& base = AArgs[0];
  double height = std::max(base.IsRange ? base.RowCount : 1, 1), width = std::max(base.IsRange ? base.ColCount : 1, 1);
  // A height or width left out is the reference's own; a fractional one is cut to whole cells,
  // and a negative one reaches up or to the left of the moved top-left cell.
  auto given = [&](std::size_t AIndex) {
    const TFormulaArg& a = AArgs[AIndex];
    return a.IsRange || a.HasOrigin || a.Scalar.Kind != cvkEmpty;
  };
  double v;
  if (AArgs.size() >= 4 && given(3)) {
    if (!ToNumber(AArgs[3], v)) return error(ceValue);
    height = std::trunc(v);
  }
  if (AArgs.size() >= 5 && given(4)) {
    if (!ToNumber(AArgs[4], v)) return error(ceValue);
    width = std::trunc(v);
  }
  if (height == 0 || width == 0 || !std::isfinite(height) || !std::isfinite(width)) return error(ceRef);
  double col = base.OriginCol + std::trunc(cols), row = base.OriginRow + std::trunc(rows);
  if (height < 0) {
    row += height + 1;
    height = -height;
  }
  if (width < 0) {
    col += width + 1;
    width = -width;
  }
  if (col < 1 || row < 1 || col + width - 1 > MaxColumns || row + height - 1 > MaxRows) return error(ceRef);
  const int32_t sheet = base.OriginSheetIndex >= 0 ? base.OriginSheetIndex : ASheetIndex;
  const TCellRange area =
      TCellRange::Create(static_cast<int32_t>(col), static_cast<int32_t>(row), static_cast<int32_t>(col + width - 1),
                         static_cast<int32_t>(row + height - 1));
  if (area.StartCol == area.EndCol && area.StartRow == area.EndRow) {
    TFormulaArg one = TFormulaArg::FromRange({GetRawCellValue(sheet, area.StartCol, area.StartRow)}, 1, 1);
    one.OriginCol = area.StartCol;
    one.OriginRow = area.StartRow;
    one.OriginSheetIndex = sheet;
    one.HasOrigin = true;
    return one;
  }
  // Read in place: OFFSET over the whole sheet builds no array.
  TCounterGuard untrusted(FNameDepth);  // not a recorded precedent: uncomputed formulas are computed first
  return ReadRange(sheet, area);
}

}  // namespace Quadrivon
