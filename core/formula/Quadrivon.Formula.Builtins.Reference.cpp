// Reference and information functions beyond the core: addresses, formula texts, XMATCH and LOOKUP, sheets, error
// types.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Formula.RangeCache.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.TextLocale.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Builtins {

namespace {

constexpr double MaxRow = 1048576.0;
constexpr double MaxCol = 16384.0;

bool IsReference(const TFormulaArg& AArg) { return AArg.HasOrigin || AArg.IsView(); }

// An optional numeric argument given but not a number is "#VALUE!" (not its default).
bool GivenButNotNumberArg(const TFunctionCall& C, int32_t AIndex) { return C.Has(AIndex) && !C.HasNumber(AIndex); }

// ---- addresses ----

// A sheet name as a reference writes it: in apostrophes (inner ones doubled) unless it is
// letters, digits, "_" and "." not starting with a digit.
std::u16string QuotedSheetName(std::u16string_view AName) {
  bool plain = !AName.empty() && !(AName[0] >= u'0' && AName[0] <= u'9');
  for (char16_t c : AName)
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' ||
          c > 0x7F))
      plain = false;
  if (plain) return std::u16string(AName);
  std::u16string out = u"'";
  for (char16_t c : AName) {
    if (c == u'\'') out.push_back(c);
    out.push_back(c);
  }
  out.push_back(u'\'');
  return out;
}

// ADDRESS(row, column, [abs 1], [a1 TRUE], [sheet]): abs 1 both absolute, 2 row only, 3 column
// only, 4 neither.
TCellValue Address(const TFunctionCall& C) {
  const double row = std::trunc(C.Number(0)), col = std::trunc(C.Number(1));
  if (C.Has(2) && !C.HasNumber(2)) return ErrorValue(ceValue);
  const double absArg = std::trunc(C.Number(2, 1.0));
  bool a1 = true;
  if (C.Has(3)) {
    const TCellValue v = C.Value(3);
    if (IsError(v)) return v;
    if (!TryValueToLogical(v, a1)) return ErrorValue(ceValue);  // empty, as an omitted argument: R1C1
  }
  if (!(row >= 1.0 && row <= MaxRow && col >= 1.0 && col <= MaxCol && absArg >= 1.0 && absArg <= 4.0))
    return ErrorValue(ceValue);
  const int abs = static_cast<int>(absArg);
  const bool rowAbs = abs == 1 || abs == 2, colAbs = abs == 1 || abs == 3;
  std::u16string out;
  if (C.Has(4)) {
    const TCellValue sheet = C.Value(4);
    if (IsError(sheet)) return sheet;
    const std::u16string name = sheet.ToDisplayString();
    if (!name.empty()) out = QuotedSheetName(name) + u"!";
  }
  const int32_t r = static_cast<int32_t>(row), c = static_cast<int32_t>(col);
  if (a1) {
    if (colAbs) out += u'$';
    out += ColToLetters(c);
    if (rowAbs) out += u'$';
    out += IntToText(r);
  } else {
    out += rowAbs ? u"R" + IntToText(r) : u"R[" + IntToText(r) + u"]";
    out += colAbs ? u"C" + IntToText(c) : u"C[" + IntToText(c) + u"]";
  }
  return TCellValue::FromText(out);
}

TCellValue Areas(const TFunctionCall& C) {
  const TFormulaArg& arg = C.Arg(0);
  if (!arg.IsRange && IsError(arg.Scalar)) return arg.Scalar;
  return IsReference(arg) ? NumberValue(1.0) : ErrorValue(ceValue);
}

// ---- formulas ----

// The stored formula cell a reference's top-left names; null when it holds no formula.
std::optional<std::u16string> FormulaOf(const TFunctionCall& C) {
  const TFormulaArg& arg = C.Arg(0);
  if (!IsReference(arg)) return std::nullopt;
  const TWorksheet* sheet = C.Context().SourceSheet(arg);
  if (!sheet) return std::nullopt;
  const TCell cell = sheet->GetCellAt(arg.OriginCol, arg.OriginRow);
  if (cell.Value.Kind != cvkFormula) return std::nullopt;
  return cell.Value.Formula.Str();
}

// The formula as the user wrote it: without the file prefixes of newer functions.
std::u16string DisplayFormula(std::u16string_view AFormula) { return StripFileFormulaPrefixes(std::u16string(AFormula)); }

TCellValue FormulaText(const TFunctionCall& C) {
  const TFormulaArg& arg = C.Arg(0);
  if (!IsReference(arg) && IsError(arg.Scalar)) return arg.Scalar;
  const auto formula = FormulaOf(C);
  if (!formula) return ErrorValue(ceNA);
  // A workbook set to R1C1 shows its formulas, and so their text, in that style.
  const TWorkbook* book = C.Context().Workbook;
  if (book && book->CalcSettings().R1C1)
    return TCellValue::FromText(FormulaToR1C1(DisplayFormula(*formula), arg.OriginCol, arg.OriginRow));
  return TCellValue::FromText(DisplayFormula(*formula));
}

TCellValue IsFormula(const TFunctionCall& C) {
  const TFormulaArg& arg = C.Arg(0);
  if (!IsReference(arg)) return IsError(arg.Scalar) ? arg.Scalar : ErrorValue(ceValue);
  return BoolValue(FormulaOf(C).has_value());
}

// CELL(info, [reference]): facts about the top-left cell of the reference (the formula's own cell
// when it is left out). "address", "col" and "row" look only at where it is.
TCellValue Cell(const TFunctionCall& C) {
  const TCellValue info = C.Value(0);
  if (info.Kind == cvkError) return info;
  if (info.Kind != cvkText) return ErrorValue(ceValue);
  const std::u16string kind = AsciiLowerCase(TrimBlanks(info.Text.View()));
  const TFormulaContext& context = C.Context();
  int32_t col = context.EvalCol, row = context.EvalRow;
  const TWorksheet* sheet = context.Sheet;
  TCellValue value;
  bool fromArg = false;
  if (C.Has(1) && (C.Arg(1).HasOrigin || C.Arg(1).IsRange)) {
    const TFormulaArg& ref = C.Arg(1);
    if (!ref.HasOrigin) return ErrorValue(ceValue);
    col = ref.OriginCol;
    row = ref.OriginRow;
    sheet = context.SourceSheet(ref);
    value = ref.First();
    fromArg = true;
  } else if (C.Has(1)) {
    return C.Value(1).Kind == cvkError ? C.Value(1) : ErrorValue(ceValue);
  }
  if (col < 1 || row < 1) return ErrorValue(ceValue);
  if (!fromArg && sheet) value = sheet->GetEffectiveValue(col, row);
  if (kind == u"address") {
    std::u16string text = u"$" + ColToLetters(col) + u"$" + IntToText(row);
    if (sheet && sheet != context.Sheet) text = QuoteSheetNameIfNeeded(sheet->Name()) + u"!" + text;
    return TCellValue::FromText(text);
  }
  if (kind == u"col") return NumberValue(col);
  if (kind == u"row") return NumberValue(row);
  if (kind == u"contents") return value;
  if (kind == u"type") return TCellValue::FromText(value.Kind == cvkEmpty ? u"b" : value.Kind == cvkText ? u"l" : u"v");
  if (kind == u"filename") return TCellValue::FromText(u"");
  if (kind == u"format") return TCellValue::FromText(u"G");
  if (kind == u"prefix") return TCellValue::FromText(u"");
  if (kind == u"protect") return NumberValue(1);
  if (kind == u"parentheses" || kind == u"color") return NumberValue(0);
  if (kind == u"width")
    return NumberValue(sheet ? std::max(0.0, std::round(sheet->Sizing().GetColWidthChars(col))) : 8.0);
  return ErrorValue(ceValue);
}

// TRIMRANGE(range, [rows], [columns]): the range without its empty outer rows and columns;
// 0 trims nothing, 1 the leading ones, 2 the trailing ones, 3 both (the default).
TFormulaArg TrimRange(const TFunctionCall& C) {
  const TFormulaArg& range = C.Arg(0);
  if (!range.IsRange) return range;
  const int64_t rowMode = C.Integer(1, 3), colMode = C.Integer(2, 3);
  if (rowMode < 0 || rowMode > 3 || colMode < 0 || colMode > 3) return TFormulaArg::FromScalar(ErrorValue(ceValue));
  int32_t top = range.RowCount, bottom = -1, left = range.ColCount, right = -1;
  // ARows rows from ARow holding cells in columns AFirst to ALast.
  auto holds = [&](int32_t ARow, int64_t ARows, int32_t AFirst, int32_t ALast) {
    top = std::min(top, ARow);
    bottom = std::max(bottom, static_cast<int32_t>(ARow + ARows - 1));
    left = std::min(left, AFirst);
    right = std::max(right, ALast);
    return true;
  };
  ForEachNonEmptyRun(
      range,
      [&](int32_t ARow, int32_t ACol, const TCellValue&, int64_t ACount) {
        // A run on into the next rows holds the first column of those and the last of its first.
        const int64_t last = int64_t{ACol} + ACount - 1, rows = last / range.ColCount + 1;
        return rows == 1 ? holds(ARow, 1, ACol, static_cast<int32_t>(last)) : holds(ARow, rows, 0, range.ColCount - 1);
      },
      [&](int32_t ARow, int32_t ARows, std::span<const TRowRun> ARuns) {
        return holds(ARow, ARows, ARuns.front().Col, ARuns.back().Col + ARuns.back().Count - 1);
      });
  if (bottom < 0) return TFormulaArg::FromScalar(ErrorValue(ceRef));
  const int32_t r1 = rowMode & 1 ? top : 0, r2 = rowMode & 2 ? bottom : range.RowCount - 1;
  const int32_t c1 = colMode & 1 ? left : 0, c2 = colMode & 2 ? right : range.ColCount - 1;
  return range.Slice(r1, c1, r2 - r1 + 1, c2 - c1 + 1);
}

TCellValue IsRef(const TFunctionCall& C) { return BoolValue(C.Has(0) && (C.Arg(0).IsRange || C.Arg(0).HasOrigin)); }

TCellValue Hyperlink(const TFunctionCall& C) {
  if (C.Has(1)) {
    const TCellValue friendly = C.Value(1);
    return friendly.Kind == cvkEmpty ? NumberValue(0.0) : friendly;
  }
  const TCellValue link = C.Value(0);
  return IsError(link) ? link : TCellValue::FromText(link.ToDisplayString());
}

// ---- sheets ----

TCellValue Sheet(const TFunctionCall& C) {
  const TFormulaContext& ctx = C.Context();
  if (!C.Has(0)) return NumberValue(static_cast<double>(ctx.SheetIndex + 1));
  const TFormulaArg& arg = C.Arg(0);
  if (IsReference(arg)) {
    const TWorksheet* sheet = ctx.SourceSheet(arg);
    const int32_t index = sheet && ctx.Workbook ? ctx.Workbook->IndexOfSheet(sheet) : arg.OriginSheetIndex;
    return NumberValue(static_cast<double>((index >= 0 ? index : ctx.SheetIndex) + 1));
  }
  const TCellValue v = arg.First();
  if (IsError(v)) return v;
  if (v.Kind != cvkText) return ErrorValue(ceNA);
  const TWorksheet* sheet = ctx.Workbook ? ctx.Workbook->FindSheet(v.Text) : nullptr;
  return sheet ? NumberValue(static_cast<double>(ctx.Workbook->IndexOfSheet(sheet) + 1)) : ErrorValue(ceNA);
}

TCellValue Sheets(const TFunctionCall& C) {
  if (!C.Has(0)) return NumberValue(C.Context().Workbook ? C.Context().Workbook->SheetCount() : 1.0);
  const TFormulaArg& arg = C.Arg(0);
  if (IsReference(arg)) return NumberValue(1.0);
  return IsError(arg.Scalar) ? arg.Scalar : ErrorValue(ceValue);
}

TCellValue ErrorType(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (!IsError(v)) return ErrorValue(ceNA);
  switch (v.ErrorCode) {
    case ceNull: return NumberValue(1.0);
    case ceDiv0: return NumberValue(2.0);
    case ceValue: return NumberValue(3.0);
    case ceRef: return NumberValue(4.0);
    case ceName: return NumberValue(5.0);
    case ceNum: return NumberValue(6.0);
    case ceNA: return NumberValue(7.0);
    case ceGettingData: return NumberValue(8.0);
    case ceSpill: return NumberValue(9.0);
    case ceConnect: return NumberValue(10.0);
    case ceBlocked: return NumberValue(11.0);
    case ceUnknown: return NumberValue(12.0);
    case ceField: return NumberValue(13.0);
    case ceCalc: return NumberValue(14.0);
    default: return ErrorValue(ceNA);
  }
}

// ---- matching ----

// The lookup value as LOOKUP reads it: an empty value is the number 0.
TCellValue LookupKey(const TCellValue& AValue) { return AValue.Kind == cvkEmpty ? NumberValue(0.0) : AValue; }

// A one-row or one-column block as a sequence.
struct TVector {
  TFormulaArg Block;
  int64_t Size = 0;
  bool Valid = false;
  explicit TVector(const TFormulaArg& AArg) : Block(AsRangeArg(AArg)) {
    Valid = Block.RowCount == 1 || Block.ColCount == 1;
    Size = Block.CellCount();
  }
  TCellValue At(int64_t AIndex) const { return Block.CellAtIndex(AIndex); }
};

// XMATCH(value, array, [match mode 0], [search mode 1]). Match modes: 0 exact, -1 exact or the
// next smaller, 1 exact or the next larger (numbers before texts before logicals), 2 wildcards ("*", "?", "~"), 3 a regular expression.
// Search modes: 1 from
// the first, -1 from the last, 2 and -2 binary search of an ascending or descending array.
std::optional<int64_t> XMatchIndex(const TCellValue& AKey, const TVector& AArray, int64_t AMatch, int64_t ASearch,
                                   TDateSystem ADates) {
  const bool wildcard = AMatch == 2 && AKey.Kind == cvkText;
  std::optional<TCriterion> pattern;
  if (wildcard) pattern.emplace(TCellValue::FromText(u"=" + AKey.Text.Str()), ADates);
  // Match mode 3: the key is a regular expression that a text cell matches anywhere.
  std::function<int(const std::u16string&)> regex;
  if (AMatch == 3) {
    regex = RegexSearcher(AKey.ToDisplayString());
    if (!regex) return std::nullopt;
  }
  auto equals = [&](const TCellValue& ACell) {
    if (AKey.Kind == cvkEmpty) return ACell.Kind == cvkEmpty;
    if (regex) return ACell.Kind != cvkEmpty && ACell.Kind != cvkError && regex(ACell.ToDisplayString()) == 1;
    if (wildcard) return ACell.Kind == cvkText && pattern->Matches(ACell);
    return LookupKindRank(ACell) == LookupKindRank(AKey) && LookupKindRank(ACell) < 3 &&
           CompareLookupValues(ACell, AKey) == 0;
  };
  if (ASearch == 2 || ASearch == -2) {
    // One rule for both orders: a binary search over the keys read in ascending order (from the
    // last when they descend) finds the first key not below the value. A key equal to the value is
    // the answer in every match mode; otherwise "next larger" answers that key and "next smaller"
    // the one just before it in ascending order (the last key below the value). Empty cells come
    // last in the array's own order (a range longer than its list), so an empty value finds the
    // first of them.
    const int direction = ASearch == 2 ? 1 : -1;
    auto firstWhere = [&](bool AStrict) {
      int64_t lo = 0, hi = AArray.Size;
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const TCellValue cell = AArray.At(mid);
        const int order = cell.Kind == cvkEmpty ? 1 : direction * CompareLookupValues(cell, AKey);
        if (AStrict ? order <= 0 : order < 0) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    };
    // Ascending, the first key not below is the first position not before the value; descending,
    // the last position not after it.
    const int64_t notBelow = direction == 1 ? firstWhere(false) : firstWhere(true) - 1;
    if (notBelow >= 0 && notBelow < AArray.Size && equals(AArray.At(notBelow))) return notBelow;
    auto usable = [&](int64_t AAt) {
      return AAt >= 0 && AAt < AArray.Size && LookupKindRank(AArray.At(AAt)) < 3 && LookupKindRank(AKey) < 3;
    };
    if (AMatch == 1) return usable(notBelow) ? std::optional<int64_t>(notBelow) : std::nullopt;
    if (AMatch == -1) {
      const int64_t below = notBelow - direction;
      return usable(below) ? std::optional<int64_t>(below) : std::nullopt;
    }
    return std::nullopt;
  }
  // A scan from the first or the last: the first match in the scan's order, else the nearest
  // value on the side asked for, the first of equal ones met. The cells are read forwards in runs
  // (a legacy block's repeated value compared once); a scan from the last takes the last cell of
  // a run and lets later runs win ties.
  const bool backwards = ASearch < 0;
  std::optional<int64_t> exact, best;
  TCellValue bestValue;
  ForEachValueRunIn(AArray.Block, 0, AArray.Size, [&](int64_t AIndex, int64_t ACount, const TCellValue& ACell) {
    const int64_t at = backwards ? AIndex + ACount - 1 : AIndex;
    if (equals(ACell)) {
      exact = at;
      return backwards;
    }
    // Values of other types count in the lookup order: numbers, then texts, then logicals.
    if ((AMatch == 1 || AMatch == -1) && LookupKindRank(ACell) < 3 && LookupKindRank(AKey) < 3) {
      const int order = CompareLookupValues(ACell, AKey);
      if ((AMatch == 1 && order > 0) || (AMatch == -1 && order < 0)) {
        const int against = best ? CompareLookupValues(ACell, bestValue) * static_cast<int>(AMatch) : -1;
        if (against < 0 || (against == 0 && backwards)) {
          best = at;
          bestValue = ACell;
        }
      }
    }
    return true;
  });
  return exact ? exact : best;
}

// Match and search modes XMATCH and XLOOKUP both take; wildcards do not go with a binary search.
bool ValidMatchModes(int64_t AMatch, int64_t ASearch) {
  const bool binary = ASearch == 2 || ASearch == -2;
  return AMatch >= -1 && AMatch <= 3 && (ASearch == 1 || ASearch == -1 || binary) && !(AMatch == 2 && binary);
}

// An empty lookup value (left out, or an empty cell) finds the first empty cell.
TCellValue XMatch(const TFunctionCall& C) {
  const TCellValue key = C.Value(0);
  if (IsError(key)) return key;
  if (!C.Arg(1).IsRange && IsError(C.Arg(1).Scalar)) return C.Arg(1).Scalar;
  if (GivenButNotNumberArg(C, 2) || GivenButNotNumberArg(C, 3)) return ErrorValue(ceValue);
  const int64_t match = C.Integer(2, 0), search = C.Integer(3, 1);
  if (!ValidMatchModes(match, search)) return ErrorValue(ceValue);
  const TVector array(C.Arg(1));
  if (!array.Valid) return ErrorValue(ceValue);
  const auto found = XMatchIndex(key, array, match, search, C.DateSystem());
  return found ? NumberValue(static_cast<double>(*found + 1)) : ErrorValue(ceNA);
}

// XLOOKUP(value, lookup array, return array, [if not found], [match mode], [search mode]): the
// matching row (or column) of the return array, as a reference when it is one; match and search
// modes as XMATCH has them.
// An empty lookup value finds the first empty cell, as in XMATCH.
TFormulaArg XLookup(const TFunctionCall& C) {
  auto value = [](const TCellValue& AValue) { return TFormulaArg::FromScalar(AValue); };
  const TCellValue key = C.Value(0);
  if (IsError(key)) return value(key);
  for (int32_t i : {1, 2})
    if (!C.Arg(i).IsRange && IsError(C.Arg(i).Scalar)) return C.Arg(i);
  auto mode = [&](int32_t AIndex, int64_t ADefault, int64_t& AMode) {
    if (!C.Has(AIndex) || C.Value(AIndex).Kind == cvkEmpty) {
      AMode = ADefault;
      return true;
    }
    if (!C.HasNumber(AIndex)) return false;
    AMode = C.Integer(AIndex, ADefault);
    return true;
  };
  int64_t match = 0, search = 1;
  if (!mode(4, 0, match) || !mode(5, 1, search)) return value(ErrorValue(ceValue));
  if (!ValidMatchModes(match, search)) return value(ErrorValue(ceValue));
  const TVector lookup(C.Arg(1));
  const TFormulaArg results = AsRangeArg(C.Arg(2));
  if (!lookup.Valid) return value(ErrorValue(ceValue));
  const bool byRows = lookup.Block.ColCount == 1 && (lookup.Block.RowCount > 1 || results.RowCount == lookup.Size);
  if ((byRows ? results.RowCount : results.ColCount) != lookup.Size) return value(ErrorValue(ceValue));
  std::optional<int64_t> found;
  if (int32_t position = -1; match == 0 && search == 1 && key.Kind != cvkEmpty && C.Context().RangeCache &&
                             C.Context().RangeCache->TryExactPosition(lookup.Block, key, false, position)) {
    if (position >= 0) found = position;
  } else {
    found = XMatchIndex(key, lookup, match, search, C.DateSystem());
  }
  // A cell given for "if not found" is its value even when it is empty.
  if (!found)
    return C.Has(3) && (C.Value(3).Kind != cvkEmpty || C.Arg(3).HasOrigin) ? C.Arg(3) : value(ErrorValue(ceNA));
  const int32_t at = static_cast<int32_t>(*found);
  return byRows ? results.Slice(at, 0, 1, results.ColCount) : results.Slice(0, at, results.RowCount, 1);
}

// LOOKUP(value, vector, [result vector]) and LOOKUP(value, array): the last position whose value
// is not after the key, found by binary search of an ascending vector; only values of the
// key's kind answer.
TCellValue Lookup(const TFunctionCall& C) {
  const TCellValue key = LookupKey(C.Value(0));
  if (IsError(key)) return key;
  const TFormulaArg source = AsRangeArg(C.Arg(1));
  if (!C.Arg(1).IsRange && IsError(C.Arg(1).Scalar)) return C.Arg(1).Scalar;
  TFormulaArg keys = source, results = source;
  if (C.Has(2)) {
    results = AsRangeArg(C.Arg(2));
    if (!(results.RowCount == 1 || results.ColCount == 1)) return ErrorValue(ceNA);
    if (!(source.RowCount == 1 || source.ColCount == 1)) return ErrorValue(ceNA);
  } else if (source.RowCount > 1 && source.ColCount > 1) {
    // The array form searches the first row of a wide array, else the first column, and answers
    // from the last row or column.
    if (source.ColCount > source.RowCount) {
      keys = source.Slice(0, 0, 1, source.ColCount);
      results = source.Slice(source.RowCount - 1, 0, 1, source.ColCount);
    } else {
      keys = source.Slice(0, 0, source.RowCount, 1);
      results = source.Slice(0, source.ColCount - 1, source.RowCount, 1);
    }
  }
  const int64_t at = ApproximateMatch(keys, key, false);
  if (at < 0) return ErrorValue(ceNA);
  if (at >= results.CellCount()) return ErrorValue(ceNA);
  return results.CellAtIndex(at);
}

constexpr TFunctionSpec ReferenceTable[] = {
    {u"ADDRESS", 2, 5, NumArgs(0, 1, 2), fnfNone, Address, nullptr, 0, NumArgs(3, 4)},
    {u"AREAS", 1, 1, 0, fnfNone, Areas},
    {u"CELL", 1, 2, 0, fnfNone, Cell},
    {u"TRIMRANGE", 1, 3, NumArgs(1, 2), fnfOmittedIsDefault | fnfNewer, nullptr, TrimRange},
    {u"FORMULATEXT", 1, 1, 0, fnfNewer, FormulaText},
    {u"HYPERLINK", 1, 2, 0, fnfNone, Hyperlink, nullptr, 0, NumArgs(0, 1)},
    {u"XMATCH", 2, 4, NumArgs(2, 3), fnfOmittedIsDefault | fnfNewer, XMatch, nullptr, 0, NumArgs(0)},
    {u"LOOKUP", 2, 3, 0, fnfNone, Lookup, nullptr, 0, NumArgs(0)},
    {u"XLOOKUP", 3, 6, NumArgs(4, 5), fnfOmittedIsDefault | fnfNewer, nullptr, XLookup},
    {u"SHEET", 0, 1, 0, fnfNewer, Sheet},
    {u"SHEETS", 0, 1, 0, fnfNewer, Sheets},
    {u"ERROR.TYPE", 1, 1, 0, fnfNone, ErrorType, nullptr, 0, AllArgs},
    {u"ISFORMULA", 1, 1, 0, fnfNewer, IsFormula},
    {u"ISREF", 0, 1, 0, fnfNone, IsRef},
};

}  // namespace

std::span<const TFunctionSpec> ReferenceFunctions() noexcept { return ReferenceTable; }

}  // namespace Quadrivon::Builtins
