// Expression evaluation: the scalar path (EvalNode), the array path (EvalNodeArg), function
// arguments (EvalArg), operators, comparisons and implicit intersection.

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.TextLocale.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

using namespace EvaluatorDetail;

namespace {

TCellValue Error(TCellErrorCode ACode) { return TCellValue::FromError(ACode); }

// Empty is 0, booleans 1 or 0, text as the current locale writes a plain number.
bool AsNumber(const TCellValue& AValue, double& ANumber) {
  // Zeroed first, so an empty cell needs no code of its own, and a value that is no number leaves
  // 0 behind, not whatever the caller's variable held.
  ANumber = 0.0;
  switch (AValue.Kind) {
    case cvkEmpty: return true;
    case cvkNumber: ANumber = AValue.Number; return true;
    case cvkBoolean: ANumber = AValue.BooleanValue ? 1.0 : 0.0; return true;
    case cvkText: {
      // Text counts as a number only when the whole of it parses once the blanks around it are
      // trimmed. With a comma as the separator "1,5" becomes "1.5" and gives 1.5.
      std::u16string text(TrimBlanks(AValue.Text.View()));
      const char16_t sep = FormatSettings().DecimalSeparator;
      // A text of blanks alone is no number, although an empty cell is 0: with "" in A1, A1+1 is
      // "#VALUE!", with A1 empty it is 1.
      if (text.empty()) return false;
      if (sep != u'.') {
        // Once the separators are swapped for dots, a dot typed in the text could not be told from
        // one of them, so where the separator is a comma "1.5" is refused before the swap.
        if (text.find(u'.') != std::u16string::npos) return false;
        for (char16_t& ch : text)
          if (ch == sep) ch = u'.';
      }
      if (!TryParseDouble(text, ANumber)) {
        // Set back to 0 whatever the parser stored, so every refusal leaves the same number.
        ANumber = 0.0;
        return false;
      }
      return true;
    }
    // Errors end here too. Callers that must hand an error on, such as NegateValue and
    // BinaryValue, test for it before they ask for a number; otherwise it would turn into
    // "#VALUE!".
    default: return false;
  }
}

// The test behind IF and behind the second argument of INDIRECT. Any text that is not empty is
// true, so the text "FALSE" is true as well. An error comes out false, which is why the callers
// look for an error first and hand it on.
bool ValueIsTruthy(const TCellValue& AValue) noexcept {
  switch (AValue.Kind) {
    case cvkText: return !AValue.Text.View().empty();
    case cvkNumber: return AValue.Number != 0.0;  // NaN is true
    case cvkBoolean: return AValue.BooleanValue;
    default: return false;
  }
}

// Comparison as mainstream programs order values: numbers before texts before logicals, so a
// number never equals a text; an empty cell is 0, "" or FALSE to match the other side. Texts
// are equal ignoring case (A to Z) and ordered by the collation of texts (CompareTextOrder).
TCellValue CompareValues(const TCellValue& ALeft, const TCellValue& ARight, TAstOperator AOp) {
  // Whatever is neither text nor logical ranks 0, with the numbers. Errors would as well, but
  // BinaryValue returns those before it compares.
  auto rank = [](TCellValueKind AKind) { return AKind == cvkText ? 1 : AKind == cvkBoolean ? 2 : 0; };
  // An empty side takes the kind of the other, so the ranks agree and the values decide. With A1
  // empty, A1="" compares "" with "" and A1=FALSE compares 0 with 0, both TRUE. Two empty cells
  // keep rank 0 and are equal as 0 and 0.
  const TCellValueKind lk = ALeft.Kind == cvkEmpty ? ARight.Kind : ALeft.Kind;
  const TCellValueKind rk = ARight.Kind == cvkEmpty ? ALeft.Kind : ARight.Kind;
  int cmp;
  // Different ranks settle the order without a look at the values: 5<"1" is TRUE, since a number
  // (0) comes before a text (1), and 99<FALSE is TRUE, since a logical ranks 2.
  if (rank(lk) != rank(rk)) {
    cmp = rank(lk) < rank(rk) ? -1 : 1;
  } else if (rank(lk) == 1) {
    const std::u16string_view a = ALeft.Kind == cvkText ? ALeft.Text.View() : std::u16string_view();
    const std::u16string_view b = ARight.Kind == cvkText ? ARight.Text.View() : std::u16string_view();
    // For "=" and "<>" only zero or not zero matters, so the 1 for different texts says nothing of
    // their order. The ordering operators need the sign and so take the collation.
    cmp = AOp == aopEqual || AOp == aopNotEqual ? (SameTextAscii(a, b) ? 0 : 1) : CompareTextOrder(a, b);
  } else {
    // Only numbers, logicals and empty cells get here, and a number meets a logical nowhere, as
    // their ranks differ. FALSE and an empty cell share the final 0.0.
    const double a = ALeft.Kind == cvkNumber                          ? ALeft.Number
                     : ALeft.Kind == cvkBoolean && ALeft.BooleanValue ? 1.0
                                                                      : 0.0;
    const double b = ARight.Kind == cvkNumber                           ? ARight.Number
                     : ARight.Kind == cvkBoolean && ARight.BooleanValue ? 1.0
                                                                        : 0.0;
    cmp = a < b ? -1 : (a > b ? 1 : 0);
  }
  switch (AOp) {
    case aopEqual: return TCellValue::FromBoolean(cmp == 0);
    case aopNotEqual: return TCellValue::FromBoolean(cmp != 0);
    case aopLess: return TCellValue::FromBoolean(cmp < 0);
    case aopGreater: return TCellValue::FromBoolean(cmp > 0);
    case aopLessEqual: return TCellValue::FromBoolean(cmp <= 0);
    case aopGreaterEqual: return TCellValue::FromBoolean(cmp >= 0);
    default: return Error(ceValue);
  }
}

// Relies on the order of the enumeration: the comparison operators stand together from aopEqual to
// aopGreaterEqual. An operator declared among them would be sent to CompareValues, which answers
// "#VALUE!" for one it does not know.
bool IsComparison(TAstOperator AOp) noexcept { return AOp >= aopEqual && AOp <= aopGreaterEqual; }

// An error passes through as it is, so -A1 shows the error of A1 and not "#VALUE!". Everything
// else follows AsNumber: -TRUE is -1 and -"5" is -5.
TCellValue NegateValue(const TCellValue& AValue) {
  if (AValue.Kind == cvkError) return AValue;
  double n;
  if (!AsNumber(AValue, n)) return Error(ceValue);
  return TCellValue::FromNumber(-n);
}

TFormulaArg NegateArg(const TFormulaArg& AArg) {
  if (!AArg.IsRange) return TFormulaArg::FromScalar(NegateValue(AArg.First()));
  // Asked before the vector is reserved, so a block too large to build costs no memory. The answer
  // is then one "#NUM!" for the whole block.
  if (TooManyToBuild(AArg.CellCount())) return TFormulaArg::FromScalar(Error(ceNum));
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(AArg.CellCount()));
  for (int64_t i = 0; i < AArg.CellCount(); ++i) cells.push_back(NegateValue(AArg.CellAtIndex(i)));
  TFormulaArg result = TFormulaArg::FromRange(std::move(cells), AArg.RowCount, AArg.ColCount);
  // The negated block keeps the place of the block it came from, so "@" over it still finds the
  // element in the formula's own row or column. FromRange alone gives it no position.
  result.OriginCol = AArg.OriginCol;
  result.OriginRow = AArg.OriginRow;
  result.OriginSheetIndex = AArg.OriginSheetIndex;
  result.HasOrigin = AArg.HasOrigin;
  return result;
}

// A single value that remembers the cell it was read from. This is what lets ROW, the reference
// operators and FitSumRange treat the argument as a reference, where a plain scalar is just a
// value.
TFormulaArg ScalarWithOrigin(TCellValue&& AValue, int32_t ACol, int32_t ARow, int32_t ASheet) {
  TFormulaArg arg = TFormulaArg::FromScalar(std::move(AValue));
  arg.OriginCol = ACol;
  arg.OriginRow = ARow;
  arg.OriginSheetIndex = ASheet;
  arg.HasOrigin = true;
  return arg;
}

// A range of one cell counts as a single value, so such an argument neither spreads a result nor
// makes a function run element by element; its value is taken with First.
bool IsMultiCell(const TFormulaArg& AArg) noexcept { return AArg.IsRange && AArg.CellCount() > 1; }

// The element at (ARow, ACol) of an argument spread over a larger shape: a value everywhere, a
// single row or column repeated, "#N/A" past the end of a block.
TCellValue BroadcastAt(const TFormulaArg& AArg, int32_t ARow, int32_t ACol) {
  if (!AArg.IsRange) return AArg.Scalar;
  // Each direction is judged by itself. A column of 3 rows read at (2, 5) gives its element (2,
  // 0), as its one column repeats. A block of 2 by 2 read at (2, 0) has no third row and gives
  // "#N/A".
  const int32_t r = AArg.RowCount == 1 ? 0 : ARow, c = AArg.ColCount == 1 ? 0 : ACol;
  if (r >= AArg.RowCount || c >= AArg.ColCount) return Error(ceNA);
  return AArg.CellAt(r, c);
}

// The shape of an element-by-element result over the blocks among AArgs (those AMask marks).
template <class TArgs>
void BroadcastShape(const TArgs& AArgs, uint32_t AMask, int32_t& ARows, int32_t& ACols) {
  // Starts from one by one, so arguments without a marked block give a single element. Otherwise
  // rows and columns grow apart from each other: a column of 3 rows with a row of 4 columns gives
  // 3 by 4.
  ARows = ACols = 1;
  uint32_t bit = 1;
  for (const TFormulaArg& arg : AArgs) {
    if ((AMask & bit) && IsMultiCell(arg)) {
      ARows = std::max(ARows, arg.RowCount);
      ACols = std::max(ACols, arg.ColCount);
    }
    // Once the bit has been shifted out it stays 0, so an argument past the 32nd is not marked by
    // any mask.
    bit = bit << 1 ? bit << 1 : 0;
  }
}

// An element-by-element result keeps the sheet position of a block of its shape, so that an
// implicit intersection ("@") still finds the element of the formula's row or column.
template <class TArgs>
TFormulaArg LiftedResult(std::vector<TCellValue>&& ACells, int32_t ARows, int32_t ACols, const TArgs& AArgs) {
  TFormulaArg result = TFormulaArg::FromRange(std::move(ACells), ARows, ACols);
  // The rows line up with a block of as many rows, the columns with one of as many columns (a
  // column and a row spread over a grid take one each).
  const TFormulaArg *rows = nullptr, *cols = nullptr;
  for (const TFormulaArg& arg : AArgs)
    if (arg.IsRange && arg.HasOrigin) {
      // In a result of one row every one-row block has the right number of rows, so there the
      // columns must match as well. For A1:A3*B1:D1 the result is 3 by 3: the rows come from A1:A3
      // (row 1) and the columns from B1:D1 (column 2), so its top left is B1.
      if (!rows && arg.RowCount == ARows && (ARows > 1 || arg.ColCount == ACols)) rows = &arg;
      if (!cols && arg.ColCount == ACols && (ACols > 1 || arg.RowCount == ARows)) cols = &arg;
    }
  // A position names one sheet. When the rows line up with a block of one sheet and the columns
  // with a block of another, the result gets no position, and an implicit intersection takes its
  // first element.
  if (rows && cols && rows->OriginSheetIndex == cols->OriginSheetIndex) {
    result.OriginCol = cols->OriginCol;
    result.OriginRow = rows->OriginRow;
    result.OriginSheetIndex = rows->OriginSheetIndex;
    result.HasOrigin = true;
  }
  return result;
}

// Nodes that may evaluate to an array; the others are one value whatever the context.
bool MayGiveArray(TAstNode ANode) noexcept {
  // Errs towards true: a function counts even when it gives one value. A needless true costs only
  // the longer array path, which ends in the same single value, while a wrong false would cut an
  // array down to one value.
  switch (ANode.Kind()) {
    case ankRange:
    case ankArrayLit:
    case ankFunc:
    case ankBinary:
    case ankUnary: return true;
    case ankTableRef: return !ANode.Text().empty();  // "[Column]" alone is the formula's own row
    default: return false;
  }
}

// Concatenation, comparisons and reference operators are dealt with before this, so only the five
// arithmetic operators have a case. Overflow (1E308*10) and powers without a real value ((-8)^0.5,
// a NaN from std::pow) are not tested here but left to FiniteOrNum.
TCellValue Arithmetic(TAstOperator AOp, double A, double B) {
  double r;
  switch (AOp) {
    case aopAdd: r = A + B; break;
    case aopSubtract: r = A - B; break;
    case aopMultiply: r = A * B; break;
    case aopDivide:
      // Tested before dividing, since an infinite or NaN quotient could no longer be told from an
      // overflow. It takes 0/0 as well.
      if (B == 0.0) return Error(ceDiv0);
      r = A / B;
      break;
    case aopPower: r = std::pow(A, B); break;
    default: return Error(ceValue);
  }
  return FiniteOrNum(TCellValue::FromNumber(r));
}

}  // namespace

namespace EvaluatorDetail {

// MayGiveArray through operators: a comparison or sum of single values is a single value.
bool MayGiveArrayDeep(TAstNode ANode) noexcept {
  // Tells callers whether the scalar path is enough. A1+B1 is false, A1:A3+1 is true. The
  // reference operators count as arrays without a look at their sides, because joining two single
  // cells can give a block.
  if (ANode.Kind() == ankBinary)
    return ANode.OpCode() == aopRange || ANode.OpCode() == aopIntersection || ANode.OpCode() == aopUnion ||
           MayGiveArrayDeep(ANode.Left()) || MayGiveArrayDeep(ANode.Right());
  // "@" leaves one value whatever stands under it, so its operand is not looked at. The other
  // unary operators keep the shape of theirs.
  if (ANode.Kind() == ankUnary) return ANode.OpCode() == aopIntersect ? false : MayGiveArrayDeep(ANode.Left());
  return MayGiveArray(ANode);
}

// True when CELL is asked, by a text written in the formula, for something that needs no cell
// value. EvalArgsInto then passes the reference unread, so its formula is not computed for it. An
// info type that is itself computed is unknown here and gives false, and the reference is read as
// usual.
bool IsCellAddressQuery(TAstNode ANode) {
  if (ANode.Kind() != ankFunc || ANode.ArgCount() < 2 || ANode.Arg(0).Kind() != ankString) return false;
  if (!SameTextAscii(ANode.Text(), u"CELL")) return false;
  // Every info type but the cell's contents and their type looks at the reference alone.
  const std::u16string_view info = ANode.Arg(0).Text();
  for (std::u16string_view where :
       {u"address", u"col", u"row", u"width", u"filename", u"format", u"prefix", u"protect", u"parentheses", u"color"})
    if (SameTextAscii(info, where)) return true;
  return false;
}

}  // namespace EvaluatorDetail

// Lets a library function call back a lambda it got as an argument. It keeps references to the
// evaluator and to the caller's scope, so it must not outlive the call it was made for;
// CallFunction holds it on its stack for just that long.
class TFormulaEvaluator::TScopeInvoker final : public IFormulaInvoker {
 public:
  TScopeInvoker(TFormulaEvaluator& AOwner, const TEvalScope& AScope) noexcept : FOwner(AOwner), FScope(AScope) {}
  TFormulaArg Invoke(const TFormulaArg& AFunction, std::span<const TFormulaArg> AArgs) override {
    // Each call is charged before it runs. Once the formula may spend no more, the lambda is not
    // entered and the function gets "#NUM!" as its result.
    if (!FOwner.SpendOnCalls(1)) return TFormulaArg::FromScalar(TCellValue::FromError(ceNum));
    return FOwner.InvokeLambda(AFunction, AArgs, FScope);
  }

 private:
  TFormulaEvaluator& FOwner;
  const TEvalScope& FScope;
};

TDateSystem TFormulaEvaluator::DateSystem() const noexcept { return FWorkbook ? FWorkbook->DateSystem() : ds1900; }

// The cell being computed is copied in as it is now, so a context is made afresh for a call and
// not kept: FEvalCol and FEvalRow change when another formula is computed on demand.
TFormulaContext TFormulaEvaluator::MakeContext(int32_t ASheetIndex, IFormulaInvoker* AInvoker) {
  TFormulaContext ctx;
  ctx.Invoker = AInvoker;
  ctx.Eval = &FEvalContext;
  ctx.Sheet = ResolveSheet(ASheetIndex, u"");
  ctx.SheetIndex = ASheetIndex;
  ctx.StyleSheet = FWorkbook ? &FWorkbook->StyleSheet() : nullptr;
  ctx.Workbook = FWorkbook;
  ctx.EvalCol = FEvalCol;
  ctx.EvalRow = FEvalRow;
  ctx.RtdHub = FRtdHub.get();
  // The range indexes are offered only inside an entry; outside one the function gets none. The
  // evaluators of helper threads set FEntryDepth to 1 when they are built, so theirs is offered
  // there.
  ctx.RangeCache = FEntryDepth > 0 ? FRangeCache.get() : nullptr;
  return ctx;
}

// ---- scalar path ----

TCellValue TFormulaEvaluator::EvalNode(TAstNode ANode, const TEvalScope& AScope) {
  // A nil node is an argument left out, as the second one in IF(A1,,2). It reads as an empty value
  // and not as an error.
  if (ANode.IsNil()) return TCellValue();
  // Counted down again on every way out, so an early return cannot leave the depth raised for the
  // next formula. EvalNode, EvalNodeArg and EvalArg share this one counter, as they call each
  // other in turn.
  TCounterGuard depth(FDepth);
  // Past its depth, or once its budget refused it: nothing more of the formula is computed.
  if (FDepth > MaxEvalDepth || FEvalContext.Budget().Refused()) return Error(ceNum);
  int32_t c1, r1, c2, r2;
  switch (ANode.Kind()) {
    case ankNumber: return FiniteOrNum(TCellValue::FromNumber(ANode.Number()));
    case ankString: return TCellValue::FromText(ANode.Text());
    case ankBool: return TCellValue::FromBoolean(ANode.BooleanValue());
    case ankError: return Error(ANode.ErrorCode());
    // Corners moves the reference from where the shared tree was written to the formula being
    // computed. It fills both corners, and a single cell uses the first only.
    case ankCellRef: AScope.Shift.Corners(ANode, c1, r1, c2, r2); return GetRawCellValue(AScope.SheetIndex, c1, r1);
    case ankRange: return ImplicitIntersectRange(ANode, AScope);
    case ankSheetRef: {
      const int32_t sheet = ResolveSheetIndex(AScope.SheetIndex, ANode.SheetName());
      if (sheet < 0) return Error(ceRef);
      AScope.Shift.Corners(ANode, c1, r1, c2, r2);
      return GetRawCellValue(sheet, c1, r1);
    }
    case ankTableRef: {
      int32_t sheet;
      TCellRange range;
      // Needs the cell being computed as well as the name, because a reference to the formula's
      // own row depends on where the formula stands. What is found is then cut to one cell like
      // any other range.
      if (!ResolveTableColumn(AScope.SheetIndex, ANode.Text(), ANode.ColumnName(), FEvalCol, FEvalRow, sheet, range))
        return Error(ceRef);
      return IntersectRect(sheet, range);
    }
    case ankUnary:
      switch (ANode.OpCode()) {
        // The operand takes the array path first, since "@" needs the whole block and its position
        // to pick the element in the formula's row or column. The scalar path would have reduced
        // it already.
        case aopIntersect: return ImplicitIntersectArg(EvalNodeArg(ANode.Left(), AScope)).First();
        // A unary plus changes nothing, not even the kind: +"abc" stays a text, where -"abc" is
        // "#VALUE!".
        case aopAdd: return EvalNode(ANode.Left(), AScope);
        case aopSubtract: return NegateValue(EvalToScalar(ANode.Left(), AScope));
        default: return Error(ceValue);
      }
    case ankBinary: return EvalBinary(ANode, AScope);
    case ankFunc: return EvalFunction(ANode, AScope);
    case ankArrayLit: return TCellValue();  // an array constant has no single value here
  }
  return TCellValue();
}

// Gives what EvalNode gives, but a range goes straight to the intersection without taking a level
// of depth. Operators, conditions and literals read their operands through here when one value is
// wanted.
TCellValue TFormulaEvaluator::EvalToScalar(TAstNode ANode, const TEvalScope& AScope) {
  if (ANode.Kind() == ankRange && !ANode.IsNil()) return ImplicitIntersectRange(ANode, AScope);
  return EvalNode(ANode, AScope);
}

namespace {

// The longest text a cell holds, as for the text functions: a longer join is "#VALUE!".
constexpr std::size_t MaxJoinedTextLength = 32767;

// "A&B": the texts of both sides, charged to the formula's texts (a join of texts at the length
// limit, repeated by a lambda or a name chain, would otherwise build gigabytes).
TCellValue JoinedValue(const TCellValue& ALeft, const TCellValue& ARight) {
  // Only a side that is no text is turned into a string. The two views below may point into these
  // strings, so both must live until the joined text has been made.
  const std::u16string leftShown = ALeft.Kind == cvkText ? std::u16string() : ALeft.ToDisplayString();
  const std::u16string rightShown = ARight.Kind == cvkText ? std::u16string() : ARight.ToDisplayString();
  const std::u16string_view left = ALeft.Kind == cvkText ? ALeft.Text.View() : std::u16string_view(leftShown);
  const std::u16string_view right = ARight.Kind == cvkText ? ARight.Text.View() : std::u16string_view(rightShown);
  // Counts the characters of both sides together, before anything is built: 20000 and 12767 make
  // 32767 and still fit, one more gives "#VALUE!".
  if (left.size() + right.size() > MaxJoinedTextLength) return Error(ceValue);
  // A side with no text adds nothing: the other side's text is shared, not built.
  if ((left.empty() && ARight.Kind == cvkText) || (right.empty() && ALeft.Kind == cvkText)) {
    // The remaining side must be a text already. ""&5 does not come this way, since the "5" exists
    // only in the local string and has to be built into a text.
    TCellValue shared;
    shared.Kind = cvkText;
    shared.Text = left.empty() ? ARight.Text : ALeft.Text;
    return shared;
  }
  // Charged before it is built: past the formula's texts nothing more is made.
  if (TFormulaBudget* budget = TFormulaBudget::Current())
    budget->ChargeTextBytes(static_cast<int64_t>((left.size() + right.size()) * sizeof(char16_t)));
  TCellValue value;
  value.Kind = cvkText;
  value.Text = TSharedText::Joined(left, right);
  return value;
}

// The one place where two single values meet an operator, used by the scalar path and for each
// element of an array. The order of the tests matters: errors first, the left one winning
// (#N/A+#DIV/0! is #N/A), then "&" and the comparisons, which take any kind. Only then must both
// sides be numbers, so "3"+1 is 4 while "3"=3 is FALSE.
TCellValue BinaryValue(TAstOperator AOp, const TCellValue& ALeft, const TCellValue& ARight) {
  if (ALeft.Kind == cvkError) return ALeft;
  if (ARight.Kind == cvkError) return ARight;
  if (AOp == aopConcat) return JoinedValue(ALeft, ARight);
  if (IsComparison(AOp)) return CompareValues(ALeft, ARight, AOp);
  double a, b;
  if (!AsNumber(ALeft, a) || !AsNumber(ARight, b)) return Error(ceValue);
  return Arithmetic(AOp, a, b);
}

}  // namespace

TCellValue TFormulaEvaluator::EvalBinary(TAstNode ANode, const TEvalScope& AScope) {
  // The reference operators need positions, which EvalToScalar would lose, so they are handled
  // before the operands are read as values. The block they give is then cut to the formula's row
  // or column.
  if (ANode.OpCode() == aopRange) return ImplicitIntersectArg(EvalRangeOperator(ANode, AScope)).First();
  if (ANode.OpCode() == aopIntersection) return ImplicitIntersectArg(EvalIntersection(ANode, AScope)).First();
  if (ANode.OpCode() == aopUnion) return Error(ceValue);  // several areas are no value
  // Both sides are computed even when the left one is an error; BinaryValue then decides which
  // error shows.
  const TCellValue left = EvalToScalar(ANode.Left(), AScope);
  const TCellValue right = EvalToScalar(ANode.Right(), AScope);
  return BinaryValue(ANode.OpCode(), left, right);
}

TFormulaArg TFormulaEvaluator::EvalBinaryArg(TAstNode ANode, const TEvalScope& AScope) {
  const TAstOperator op = ANode.OpCode();
  if (op == aopRange) return EvalRangeOperator(ANode, AScope);
  if (op == aopIntersection) return EvalIntersection(ANode, AScope);
  if (op == aopUnion) return TFormulaArg::FromScalar(Error(ceValue));
  // When neither side can hold a block, the scalar path gives the same answer without building two
  // arguments. Most plain formulas such as A1*B1 can take it.
  if (!MayGiveArrayDeep(ANode.Left()) && !MayGiveArrayDeep(ANode.Right()))
    return TFormulaArg::FromScalar(EvalBinary(ANode, AScope));
  const std::array<TFormulaArg, 2> sides = {EvalArg(ANode.Left(), AScope), EvalArg(ANode.Right(), AScope)};
  // A side that might have been a block often is not: SUM(A1:A3)>0 gets past the test above, but
  // both sides are single values, and one comparison is enough.
  if (!IsMultiCell(sides[0]) && !IsMultiCell(sides[1]))
    return TFormulaArg::FromScalar(BinaryValue(op, sides[0].First(), sides[1].First()));
  int32_t rows, cols;
  BroadcastShape(sides, 3, rows, cols);
  // Multiplied in 64 bits: a column of 100,000 rows with a row of 30,000 columns makes
  // 3,000,000,000 elements, which a 32-bit product could not hold. Refused before the reserve
  // below asks for the memory.
  if (TooManyToBuild(static_cast<int64_t>(rows) * cols)) return TFormulaArg::FromScalar(Error(ceNum));
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c)
      cells.push_back(BinaryValue(op, BroadcastAt(sides[0], r, c), BroadcastAt(sides[1], r, c)));
  return LiftedResult(std::move(cells), rows, cols, sides);
}

// The rectangle of a reference argument: its sheet and corners; false for a value.
namespace {
bool ReferenceRect(const TFormulaArg& AArg, int32_t& ASheet, TCellRange& ARect) {
  if (!AArg.HasOrigin || AArg.OriginSheetIndex < 0) return false;
  // The size is that of the reference as written, not RowCount and ColCount, which ReadRange may
  // have cut down to the used cells. A block at B2 of 3 rows and 2 columns gives B2:C4.
  const int32_t rows = AArg.IsRange ? AArg.ReferenceRows() : 1, cols = AArg.IsRange ? AArg.ReferenceCols() : 1;
  if (rows < 1 || cols < 1) return false;
  ASheet = AArg.OriginSheetIndex;
  ARect = TCellRange::Create(AArg.OriginCol, AArg.OriginRow, AArg.OriginCol + cols - 1, AArg.OriginRow + rows - 1);
  return true;
}

// The two sides of a reference operator as rectangles of one sheet. When they are not, AFail is
// what the operator answers: a side's own error, else #VALUE!.
bool OperandRects(const TFormulaArg& A, const TFormulaArg& B, int32_t& ASheet, TCellRange& ARectA, TCellRange& ARectB,
                  TFormulaArg& AFail) {
  // Only an error that is a value of its own ends the operator. A cell that happens to hold an
  // error has a position and is still a reference, so A1:B2 works with "#N/A" in A1. With two
  // errors the left one is the answer.
  for (const TFormulaArg* side : {&A, &B})
    if (!side->HasOrigin && !side->IsRange && side->Scalar.Kind == cvkError) {
      AFail = *side;
      return false;
    }
  int32_t sheetB = -1;
  if (ReferenceRect(A, ASheet, ARectA) && ReferenceRect(B, sheetB, ARectB) && ASheet == sheetB) return true;
  AFail = TFormulaArg::FromScalar(Error(ceValue));
  return false;
}
}  // namespace

// "X:Y": the smallest rectangle holding both references (of one sheet). "Sheet1:Sheet3!B1" is
// the cells of every sheet from the first to the last, one block below the other.
TFormulaArg TFormulaEvaluator::EvalRangeOperator(TAstNode ANode, const TEvalScope& AScope) {
  const TAstNode left = ANode.Left(), right = ANode.Right();
  // "Sheet1:Sheet3!B1" arrives as the range operator with the bare name Sheet1 on its left, a call
  // without arguments, and a reference that names its sheet on its right. The name is then looked
  // up as a sheet.
  if (left.Kind() == ankFunc && left.ArgCount() == 0 && (right.Kind() == ankSheetRef || right.Kind() == ankRange) &&
      !right.SheetName().empty()) {
    const int32_t first = ResolveSheetIndex(AScope.SheetIndex, left.Text());
    const int32_t last = ResolveSheetIndex(AScope.SheetIndex, right.SheetName());
    if (first < 0 || last < 0) return TFormulaArg::FromScalar(Error(ceRef));
    int32_t c1, r1, c2, r2;
    AScope.Shift.Corners(right, c1, r1, c2, r2);
    // A single cell has no second corner of its own, so the first one is copied to make a
    // rectangle of one cell.
    if (right.Kind() == ankSheetRef) c2 = c1, r2 = r1;
    const TCellRange rect = TCellRange::Create(c1, r1, c2, r2).Normalize();
    // The two sheets may be named in either order: the distance is taken without its sign, and the
    // loop below runs from the lower index to the higher.
    const int64_t sheets = std::abs(last - first) + 1;
    const int64_t cells =
        sheets * (int64_t{rect.EndRow} - rect.StartRow + 1) * (int64_t{rect.EndCol} - rect.StartCol + 1);
    // This bound also keeps the narrowing casts below in range. Sheet1:Sheet3!B1:B4 makes 3 * 4 *
    // 1 = 12 cells, handed on as 12 rows of 1 column.
    if (TooManyToBuild(cells)) return TFormulaArg::FromScalar(Error(ceNum));
    std::vector<TCellValue> values;
    values.reserve(static_cast<std::size_t>(cells));
    for (int32_t s = std::min(first, last); s <= std::max(first, last); ++s)
      for (int32_t r = rect.StartRow; r <= rect.EndRow; ++r)
        for (int32_t c = rect.StartCol; c <= rect.EndCol; ++c) values.push_back(GetRawCellValue(s, c, r));
    TFormulaArg span = TFormulaArg::FromRange(
        std::move(values), static_cast<int32_t>(sheets) * (rect.EndRow - rect.StartRow + 1), rect.EndCol - rect.StartCol + 1);
    // Marks the values as taken from several sheets. No position is set, because no single
    // rectangle of one sheet holds them, so the result cannot serve as an operand of another
    // reference operator.
    span.SheetSpan = true;
    return span;
  }
  // The sides are evaluated as arguments and not as values, so that functions returning references
  // work as well: in INDEX(A1:A9,3):C5 the left side brings its position along. Only the positions
  // are used from here on.
  const TFormulaArg a = EvalArg(left, AScope), b = EvalArg(right, AScope);
  int32_t sa = -1;
  TCellRange ra, rb;
  if (TFormulaArg fail; !OperandRects(a, b, sa, ra, rb, fail)) return fail;
  // The sides may overlap or lie apart and come in any order: B2:C3 joined with A5 gives A2:C5,
  // cells that neither side names included.
  const TCellRange box = TCellRange::Create(std::min(ra.StartCol, rb.StartCol), std::min(ra.StartRow, rb.StartRow),
                                            std::max(ra.EndCol, rb.EndCol), std::max(ra.EndRow, rb.EndRow));
  TCounterGuard untrusted(FNameDepth);  // not a recorded precedent: uncomputed formulas are computed first
  return ReadRange(sa, box);
}

// "X Y": the cells both references hold (of one sheet); "#NULL!" when they hold none together.
TFormulaArg TFormulaEvaluator::EvalIntersection(TAstNode ANode, const TEvalScope& AScope) {
  const TFormulaArg a = EvalArg(ANode.Left(), AScope), b = EvalArg(ANode.Right(), AScope);
  int32_t sa = -1;
  TCellRange ra, rb;
  if (TFormulaArg fail; !OperandRects(a, b, sa, ra, rb, fail)) return fail;
  // The later start and the earlier end in each direction: A1:C3 and B2:D5 give B2:C3. When a
  // start lies past its end, the two have no cell in common.
  const int32_t c1 = std::max(ra.StartCol, rb.StartCol), r1 = std::max(ra.StartRow, rb.StartRow);
  const int32_t c2 = std::min(ra.EndCol, rb.EndCol), r2 = std::min(ra.EndRow, rb.EndRow);
  if (c1 > c2 || r1 > r2) return TFormulaArg::FromScalar(Error(ceNull));
  // ReadRange takes a raised FNameDepth as the sign to look for formulas not computed yet, even
  // inside an ordered pass.
  TCounterGuard untrusted(FNameDepth);
  return ReadRange(sa, TCellRange::Create(c1, r1, c2, r2));
}

namespace {
// The areas of a union, left to right; a node that is no union is its one area.
void UnionAreas(TAstNode ANode, std::vector<TAstNode>& AAreas) {
  // Nested unions are flattened, so ((A1,B1),C1) has three areas. The order counts: INDEX picks an
  // area by its number in this list.
  if (ANode.Kind() == ankBinary && ANode.OpCode() == aopUnion) {
    UnionAreas(ANode.Left(), AAreas);
    UnionAreas(ANode.Right(), AAreas);
  } else {
    AAreas.push_back(ANode);
  }
}

// The argument that takes a list of numbers as a reference of any shape (RANK's ref, LARGE's
// array): a union there is one list of the values of its areas. -1 for other functions.
int32_t UnionListArgument(std::u16string_view AName) {
  // Built once, at the first call. The names are matched exactly, so the caller passes the
  // canonical name and not the text as typed in the formula.
  static const std::unordered_set<std::u16string_view> firstArg = {
      u"LARGE",        u"SMALL",        u"PERCENTILE",  u"PERCENTILE.INC",  u"PERCENTILE.EXC", u"QUARTILE",
      u"QUARTILE.INC", u"QUARTILE.EXC", u"PERCENTRANK", u"PERCENTRANK.INC", u"PERCENTRANK.EXC"};
  if (AName == u"RANK" || AName == u"RANK.EQ" || AName == u"RANK.AVG") return 1;
  return firstArg.count(AName) ? 0 : -1;
}
}  // namespace

// A call with a union among its arguments: AREAS counts the areas, INDEX reads the area its fourth
// argument names, and a function of any number of arguments (SUM, COUNT, MAX...) takes each area
// as an argument of its own. Other functions take no union: "#VALUE!". False when no argument is
// a union.
bool TFormulaEvaluator::TryUnionCall(std::u16string_view AName, const TFunctionInfo& AInfo, TAstNode ANode,
                                     const TEvalScope& AScope, TFormulaArg& AResult) {
  // Tries the rules for a union from the most special to the general: AREAS, INDEX, functions
  // taking a list, then functions without a limit on their arguments. Once a union is found the
  // answer is true whatever comes of it, errors included, so the caller does not evaluate the
  // arguments a second time.
  const int32_t n = ANode.ArgCount();
  bool any = false;
  for (int32_t i = 0; i < n && !any; ++i) {
    const TAstNode arg = ANode.Arg(i);
    any = arg.Kind() == ankBinary && arg.OpCode() == aopUnion;
  }
  if (!any) return false;
  std::vector<TAstNode> areas;
  if (AName == u"AREAS" && n == 1) {
    // The areas are counted from the tree alone. No cell of them is read, so errors in the cells
    // do not matter.
    UnionAreas(ANode.Arg(0), areas);
    AResult = TFormulaArg::FromScalar(TCellValue::FromNumber(static_cast<double>(areas.size())));
    return true;
  }
  std::vector<TFormulaArg> args;
  if (AName == u"INDEX" && n >= 2 && n <= 4) {
    UnionAreas(ANode.Arg(0), areas);
    double area = 1.0;
    if (n == 4 && !ANode.Arg(3).IsNil()) {
      const TCellValue v = EvalToScalar(ANode.Arg(3), AScope);
      if (v.Kind == cvkError) {
        AResult = TFormulaArg::FromScalar(v);
        return true;
      }
      // What is no usable number becomes 0, which the range test below answers with "#VALUE!". It
      // also keeps NaN and infinity away from the cast to an index.
      if (!AsNumber(v, area) || !std::isfinite(area)) area = 0.0;
    }
    area = std::trunc(area);
    // With two areas, 2.9 is cut to 2 and picks the second. 0.5 is cut to 0 and gives "#VALUE!", 3
    // gives "#REF!".
    if (area < 1 || area > static_cast<double>(areas.size())) {
      AResult = TFormulaArg::FromScalar(Error(area < 1 ? ceValue : ceRef));
      return true;
    }
    // Only the chosen area is evaluated. INDEX then gets it with the row and the column, at most
    // two more arguments, and not the area number, which has done its work.
    args.push_back(EvalArg(areas[static_cast<std::size_t>(area) - 1], AScope));
    for (int32_t i = 1; i < std::min(n, 3); ++i) args.push_back(EvalArg(ANode.Arg(i), AScope));
    AResult = CallFunction(AInfo, args, AScope);
    return true;
  }
  if (const int32_t list = UnionListArgument(AName); list >= 0 && list < n) {
    // With a union in another argument too, the list rule does not apply, and the call falls
    // through to the general rule below.
    bool elsewhere = false;
    for (int32_t i = 0; i < n; ++i)
      elsewhere = elsewhere || (i != list && ANode.Arg(i).Kind() == ankBinary && ANode.Arg(i).OpCode() == aopUnion);
    if (!elsewhere) {
      UnionAreas(ANode.Arg(list), areas);
      std::vector<TCellValue> values;
      for (const TAstNode area : areas) {
        const TFormulaArg part = EvalArg(area, AScope);
        if (!part.IsRange) {
          // Empty cells are left out of the list, both here and by ForEachNonEmpty, while texts,
          // logicals and errors stay for the function to judge.
          if (part.Scalar.Kind != cvkEmpty) values.push_back(part.Scalar);
          continue;
        }
        part.ForEachNonEmpty([&](int32_t, int32_t, const TCellValue& AValue) {
          values.push_back(AValue);
          return true;
        });
      }
      const int32_t count = static_cast<int32_t>(values.size());
      // The list goes in at its own place, as one column, and the other arguments are evaluated
      // around it in order. The values are moved only once, since just one index equals the
      // list's. Without any value the block is 0 by 0.
      for (int32_t i = 0; i < n; ++i)
        args.push_back(i == list ? TFormulaArg::FromRange(std::move(values), count, count > 0 ? 1 : 0)
                                 : EvalArg(ANode.Arg(i), AScope));
      AResult = CallFunction(AInfo, args, AScope);
      return true;
    }
  }
  // A limit of 0 or more means the function has fixed places for its arguments, and spreading
  // areas over them would push the later ones out of place.
  if (!AInfo.Function || FunctionMaxArgs(AInfo.Function) >= 0 || AInfo.FunctionArgs) {
    AResult = TFormulaArg::FromScalar(Error(ceValue));
    return true;
  }
  // An argument that is no union is its own single area, so SUM((A1:A3,C1),5) becomes a call with
  // A1:A3, C1 and 5.
  for (int32_t i = 0; i < n; ++i) {
    areas.clear();
    UnionAreas(ANode.Arg(i), areas);
    for (const TAstNode area : areas) args.push_back(EvalArg(area, AScope));
  }
  AResult = CallFunction(AInfo, args, AScope);
  return true;
}

// INDIRECT, CHOOSE and the spill reference give references where a reference is wanted.
bool TFormulaEvaluator::TryReferenceForm(TFunctionForm AForm, TAstNode ANode, const TEvalScope& AScope,
                                         TFormulaArg& AResult) {
  const int32_t n = ANode.ArgCount();
  switch (AForm) {
    case ffRow:
    case ffColumn: {
      // A reference of several rows gives ROW the number of each, as a column of numbers (and
      // COLUMN a row of them); one row or column, or no reference, is the single-value form.
      if (n != 1 || ANode.Arg(0).IsNil() || ANode.Arg(0).Kind() == ankCellRef || ANode.Arg(0).Kind() == ankSheetRef)
        return false;
      const bool row = AForm == ffRow;
      const TAstNode ref = ANode.Arg(0);
      int32_t first = 0, count = 0;
      if (ref.Kind() == ankRange) {
        int32_t c1, r1, c2, r2;
        AScope.Shift.Corners(ref, c1, r1, c2, r2);
        // Either corner may come first, so the smaller one is taken. ROW(A5:A3) starts at 3 and
        // has abs(3 - 5) + 1 = 3 rows: {3;4;5}. The cells themselves are not read.
        first = row ? std::min(r1, r2) : std::min(c1, c2);
        count = (row ? std::abs(r2 - r1) : std::abs(c2 - c1)) + 1;
      } else {
        const TFormulaArg where = EvalArg(ref, AScope);
        if (!where.IsRange && where.Scalar.Kind == cvkError) {
          AResult = TFormulaArg::FromScalar(where.Scalar);
          return true;
        }
        // A computed value or array stands nowhere on a sheet and so has no row or column number.
        if (!where.HasOrigin) {
          AResult = TFormulaArg::FromScalar(Error(ceValue));
          return true;
        }
        first = row ? where.OriginRow : where.OriginCol;
        count = !where.IsRange ? 1 : row ? where.ReferenceRows() : where.ReferenceCols();
      }
      if (count <= 1) {
        AResult = TFormulaArg::FromScalar(TCellValue::FromNumber(first));
        return true;
      }
      std::vector<TCellValue> numbers;
      numbers.reserve(static_cast<std::size_t>(count));
      for (int32_t k = 0; k < count; ++k) numbers.push_back(TCellValue::FromNumber(first + k));
      AResult = TFormulaArg::FromRange(std::move(numbers), row ? count : 1, row ? 1 : count);
      return true;
    }
    case ffIndirect: {
      if (n < 1) return false;
      const TCellValue v = EvalToScalar(ANode.Arg(0), AScope);
      // An argument left out, or one that is empty, stands for A1 notation, which is why an empty
      // value and a true one give the same flag below. Only a value that is present and false asks
      // for the other notation.
      const TCellValue a1 = n >= 2 && !ANode.Arg(1).IsNil() ? EvalToScalar(ANode.Arg(1), AScope) : TCellValue();
      if (a1.Kind == cvkError) AResult = TFormulaArg::FromScalar(a1);
      else
        AResult = v.Kind == cvkError ? TFormulaArg::FromScalar(v)
                                     : EvalIndirectArg(v.ToDisplayString(), AScope.SheetIndex,
                                                       a1.Kind == cvkEmpty || ValueIsTruthy(a1));
      return true;
    }
    case ffChoose: {
      if (n < 2) return false;
      double index;
      // An array of indexes chooses for each element ("CHOOSE({1;2},A1:A2,B1:B2)" pairs them).
      if (MayGiveArrayDeep(ANode.Arg(0))) {
        const TFormulaArg indexes = EvalArg(ANode.Arg(0), AScope);
        if (IsMultiCell(indexes)) {
          AResult = ChooseEach(ANode, indexes, AScope);
          return true;
        }
      }
      const TCellValue v = EvalToScalar(ANode.Arg(0), AScope);
      if (v.Kind == cvkError) {
        AResult = TFormulaArg::FromScalar(v);
        return true;
      }
      const bool ok = AsNumber(v, index) && std::isfinite(index);
      const double i = ok ? std::trunc(index) : 0.0;
      // Argument 0 is the index, so the choices run from 1 to n - 1. CHOOSE(2.9,"a","b","c") has n
      // = 4, cuts the index to 2 and gives "b". Only the chosen argument is evaluated, and as an
      // argument, so a range keeps its position and SUM(CHOOSE(2,A1:A3,B1:B3)) reads B1:B3.
      AResult = (ok && i >= 1 && i <= n - 1) ? EvalArg(ANode.Arg(static_cast<int32_t>(i)), AScope)
                                             : TFormulaArg::FromScalar(Error(ceValue));
      return true;
    }
    case ffAnchorArray: {
      if (n != 1) return false;
      const TAstNode target = ANode.Arg(0);
      // For a plain reference only the position is wanted, so the cell is not read here.
      const TFormulaArg where = IsReferenceNode(target) ? EvalReferenceArg(target, AScope) : EvalArg(target, AScope);
      int32_t sheet;
      TCellRange rect;
      if (!ReferenceRect(where, sheet, rect)) {
        AResult = !where.IsRange && where.Scalar.Kind == cvkError ? where : TFormulaArg::FromScalar(Error(ceRef));
        return true;
      }
      const TWorksheet* ws = SheetAt(sheet);
      const TSpillRange* spill = ws ? ws->Spills().FindSpill(rect.StartCol, rect.StartRow) : nullptr;
      TCounterGuard untrusted(FNameDepth);
      // Three outcomes: the cell starts a spill and the whole spilled range is read; it holds a
      // formula without one and its own cell is the range; it holds no formula and there is
      // nothing to refer to, hence "#REF!".
      if (spill) AResult = ReadRange(sheet, spill->AsRange());
      else if (IsFormulaCell(sheet, rect.StartCol, rect.StartRow))
        AResult = ReadRange(sheet, TCellRange::Create(rect.StartCol, rect.StartRow, rect.StartCol, rect.StartRow));
      else AResult = TFormulaArg::FromScalar(Error(ceRef));
      return true;
    }
    default: return false;
  }
}

// CHOOSE over an array of indexes: the result spans the indexes and the values they choose
// ("CHOOSE({1,2},B1:B9,A1:A9)" is the two columns side by side); each element takes the element
// at its place of the value its index chooses.
TFormulaArg TFormulaEvaluator::ChooseEach(TAstNode ANode, const TFormulaArg& AIndexes, const TEvalScope& AScope) {
  const int32_t n = ANode.ArgCount();
  // The choice of each index element: its argument, or 0 with the element's error.
  std::vector<int32_t> picks;
  // One entry per index element, in the order ForEachCell visits them. The loop that fills the
  // result finds an entry again as row * columns + column, so the visit must go row by row.
  picks.reserve(static_cast<std::size_t>(AIndexes.CellCount()));
  std::vector<TFormulaArg> parts(static_cast<std::size_t>(n));
  std::vector<bool> wanted(static_cast<std::size_t>(n), false);
  // The indexes take place 0, where the call has them too. They thus count for the shape and may
  // lend the result their position, and parts[k] is argument k without a shift.
  parts[0] = AIndexes;
  wanted[0] = true;
  AIndexes.ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
    double index;
    const double i =
        AValue.Kind != cvkError && AsNumber(AValue, index) && std::isfinite(index) ? std::trunc(index) : 0.0;
    // An error, a value that is no number or an index out of range is noted as 0. Marking place 0
    // as wanted changes nothing, as it already is.
    const int32_t k = i >= 1 && i <= n - 1 ? static_cast<int32_t>(i) : 0;
    picks.push_back(k);
    wanted[static_cast<std::size_t>(k)] = true;
    return true;
  });
  // Each choice is evaluated once, however many elements pick it, and one that no element picks is
  // not evaluated at all. It stays a default argument in parts and so does not widen the result.
  for (int32_t k = 1; k < n; ++k)
    if (wanted[static_cast<std::size_t>(k)]) {
      TFormulaArg& part = parts[static_cast<std::size_t>(k)];
      part = EvalArg(ANode.Arg(k), AScope);
      if (part.IsLambda) part = TFormulaArg::FromScalar(Error(ceValue));
    }
  int32_t rows, cols;
  BroadcastShape(parts, ~uint32_t{0}, rows, cols);
  if (TooManyToBuild(static_cast<int64_t>(rows) * cols)) return TFormulaArg::FromScalar(Error(ceNum));
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const TCellValue index = BroadcastAt(AIndexes, r, c);
      if (index.Kind == cvkError) {
        cells.push_back(index);
        continue;
      }
      // The index element's choice (a broadcast element repeats one of the indexes).
      const int32_t ir = AIndexes.RowCount == 1 ? 0 : r, ic = AIndexes.ColCount == 1 ? 0 : c;
      const bool inside = ir < AIndexes.RowCount && ic < AIndexes.ColCount;
      // For the indexes {1,2} over columns of 9 rows the result is 9 by 2. At row 5, column 1 the
      // one index row repeats (ir = 0, ic = 1), so entry 0 * 2 + 1 holds the pick 2, and the
      // element is row 5 of the second choice.
      const int32_t k = inside ? picks[static_cast<std::size_t>(ir) * static_cast<std::size_t>(AIndexes.ColCount) +
                                       static_cast<std::size_t>(ic)]
                               : -1;
      cells.push_back(k > 0 ? BroadcastAt(parts[static_cast<std::size_t>(k)], r, c) : Error(k == 0 ? ceValue : ceNA));
    }
  return LiftedResult(std::move(cells), rows, cols, parts);
}

bool TFormulaEvaluator::TryLiftedChoice(TFunctionForm AForm, TAstNode ANode, const TEvalScope& AScope,
                                        TFormulaArg& AResult) {
  const int32_t n = ANode.ArgCount();
  // IF takes two or three arguments, IFERROR and IFNA exactly two. With another number the answer
  // is false, and EvalNodeArg goes on to its other ways.
  if (n < 2 || n > 3 || (AForm != ffIf && n != 2)) return false;
  // A test that is one value for sure, and branches that are too, take the scalar path.
  if (!MayGiveArrayDeep(ANode.Arg(0)) && !MayGiveArrayDeep(ANode.Arg(1)) &&
      (n < 3 || !MayGiveArrayDeep(ANode.Arg(2)))) {
    TCellValue value;
    if (!TrySpecialForm(AForm, ANode, AScope, value)) return false;
    AResult = TFormulaArg::FromScalar(std::move(value));
    return true;
  }
  const TFormulaArg tested = EvalArg(ANode.Arg(0), AScope);
  // Which branch an element takes: 1 the second argument, 2 the third, 0 the element itself.
  auto branch = [&](const TCellValue& AValue) -> int {
    // For IF an error in the test is itself the result (0) and takes neither branch. IFERROR
    // replaces any error, IFNA only "#N/A"; other elements stay as they are.
    if (AForm == ffIf) return AValue.Kind == cvkError ? 0 : ValueIsTruthy(AValue) ? 1 : 2;
    const bool caught = AValue.Kind == cvkError && (AForm == ffIfError || AValue.ErrorCode == ceNA);
    return caught ? 1 : 0;
  };
  // With one test value only the branch it takes is evaluated, so the other can neither cost time
  // nor bring in an error. The branch may still be a whole block, as in IF(A1,B1:B9,C1:C9), and is
  // returned whole.
  if (!IsMultiCell(tested)) {
    const TCellValue value = tested.First();
    switch (branch(value)) {
      case 1: AResult = EvalArg(ANode.Arg(1), AScope); break;
      case 2:
        AResult = n >= 3 ? EvalArg(ANode.Arg(2), AScope) : TFormulaArg::FromScalar(TCellValue::FromBoolean(false));
        break;
      // IFERROR and IFNA hand the tested argument on as it came, position included. IF returns the
      // error its test gave as a plain value.
      default: AResult = AForm == ffIf ? TFormulaArg::FromScalar(value) : tested; break;
    }
    if (AResult.IsLambda) AResult = TFormulaArg::FromScalar(Error(ceValue));
    return true;
  }
  // Elements may take different branches, so here every argument is evaluated beforehand. For
  // IF(A1:A3>1,10) over 1, 2 and 3, the missing third argument becomes FALSE, and the result is
  // FALSE, 10, 10.
  std::array<TFormulaArg, 3> parts = {
      tested, EvalArg(ANode.Arg(1), AScope),
      n >= 3 ? EvalArg(ANode.Arg(2), AScope) : TFormulaArg::FromScalar(TCellValue::FromBoolean(false))};
  int32_t rows, cols;
  // The mask has one bit per part: 7 takes in all three for IF, 3 only the two that IFERROR and
  // IFNA have.
  BroadcastShape(parts, AForm == ffIf ? 7 : 3, rows, cols);
  if (TooManyToBuild(static_cast<int64_t>(rows) * cols)) {
    AResult = TFormulaArg::FromScalar(Error(ceNum));
    return true;
  }
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const TCellValue value = BroadcastAt(parts[0], r, c);
      const int which = branch(value);
      cells.push_back(which == 0 ? value : BroadcastAt(parts[static_cast<std::size_t>(which)], r, c));
    }
  AResult = LiftedResult(std::move(cells), rows, cols, parts);
  return true;
}

TFormulaArg TFormulaEvaluator::CallFunction(const TFunctionInfo& AInfo, std::vector<TFormulaArg>& AArgs,
                                            const TEvalScope& AScope) {
  // Lifting means running the function once per element, needed when an argument that takes a
  // single value got a block. Bit i of SingleValueArgs stands for argument i; blocks in unmarked
  // arguments do not cause it, as the function reads those whole.
  bool lift = false;
  if (AInfo.SingleValueArgs) {
    uint32_t bit = 1;
    for (const TFormulaArg& arg : AArgs) {
      if ((AInfo.SingleValueArgs & bit) && IsMultiCell(arg)) lift = true;
      bit = bit << 1 ? bit << 1 : 0;
    }
  }
  // Made on every call but handed to the function only when it takes functions as arguments. The
  // context keeps a pointer to it, so both must stay on this stack until the last call below has
  // returned.
  TScopeInvoker invoker(*this, AScope);
  const TFormulaContext context = MakeContext(AScope.SheetIndex, AInfo.FunctionArgs ? &invoker : nullptr);
  if (!lift) {
    if (FunctionReturnsArray(AInfo.Function)) return EvaluateCoreFunctionArray(AInfo.Function, AArgs, context);
    return TFormulaArg::FromScalar(FiniteOrNum(EvaluateCoreFunction(AInfo.Function, AArgs, context)));
  }
  int32_t rows, cols;
  BroadcastShape(AArgs, AInfo.SingleValueArgs, rows, cols);
  if (TooManyToBuild(static_cast<int64_t>(rows) * cols)) return TFormulaArg::FromScalar(Error(ceNum));
  // A copy in which only the marked blocks are replaced for each element. Everything else, such as
  // a lookup range, stays whole and is the same for all elements.
  std::vector<TFormulaArg> one = AArgs;
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  // Each element's texts cost their length (SEARCH, SUBSTITUTE and the like walk them), and the
  // texts made take their room among the texts the formula builds.
  TFormulaBudget* const budget = TFormulaBudget::Current();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      uint32_t bit = 1;
      int64_t textBytes = 0;
      for (std::size_t i = 0; i < AArgs.size(); ++i, bit = bit << 1 ? bit << 1 : 0)
        if ((AInfo.SingleValueArgs & bit) && IsMultiCell(AArgs[i])) {
          one[i] = TFormulaArg::FromScalar(BroadcastAt(AArgs[i], r, c));
          if (one[i].Scalar.Kind == cvkText)
            textBytes += static_cast<int64_t>(one[i].Scalar.Text.View().size() * sizeof(char16_t));
        }
      // Whole units only: texts shorter than one unit cost nothing here, so lifting over short
      // cells is not slowed down by the bookkeeping.
      if (budget && textBytes >= TFormulaBudget::TextBytesPerUnit)
        budget->Charge(textBytes / TFormulaBudget::TextBytesPerUnit);
      // Each result is checked by itself, so one element without a finite value leaves its
      // neighbours as they are.
      cells.push_back(FiniteOrNum(EvaluateCoreFunction(AInfo.Function, one, context)));
      TFormulaBudget::ChargeTextNow(cells.back());
    }
  return LiftedResult(std::move(cells), rows, cols, AArgs);
}

// A name without a sheet is looked for from the formula's own sheet. A negative index means the
// sheet named does not exist, and the callers answer "#REF!".
int32_t TFormulaEvaluator::NameSheet(TAstNode ANode, const TEvalScope& AScope) const {
  return ANode.SheetName().empty() ? AScope.SheetIndex : ResolveSheetIndex(AScope.SheetIndex, ANode.SheetName());
}

std::u16string_view TFormulaEvaluator::FunctionName(TAstNode ANode, const TEvalScope& AScope, std::u16string& AScratch,
                                                    TFunctionInfo& AInfo) {
  const std::vector<std::u16string>* names = AScope.Shift.FunctionNames;
  const std::vector<TFunctionInfo>* infos = AScope.Shift.Functions;
  // The prepared names and functions are numbered by the nodes of one tree. A node of another tree
  // could have the same number and would get the wrong function, so the tree is compared first,
  // and such a node is resolved from its text instead.
  if (names && infos && ANode.Tree() == AScope.Shift.Tree && static_cast<std::size_t>(ANode.Index()) < names->size()) {
    AInfo = (*infos)[static_cast<std::size_t>(ANode.Index())];
    return (*names)[static_cast<std::size_t>(ANode.Index())];
  }
  // The returned view points into this string, so the caller must keep AScratch alive, and
  // unchanged, for as long as it uses the name.
  AScratch = CanonicalFunctionName(ANode.Text());
  AInfo = ResolveFunction(AScratch);
  return AScratch;
}

TCellValue TFormulaEvaluator::EvalFunction(TAstNode ANode, const TEvalScope& AScope) {
  std::u16string scratch;
  TFunctionInfo info;
  const std::u16string_view name = FunctionName(ANode, AScope, scratch, info);
  // A call without arguments may be a bare name. The local names of LET and lambdas come first,
  // unless a sheet is given, then the workbook's names, and last a function such as PI().
  if (ANode.ArgCount() == 0) {
    TCellValue local;
    if (ANode.SheetName().empty() && TryLocalName(ANode.Text(), local)) return local;
    const int32_t sheet = NameSheet(ANode, AScope);
    if (sheet < 0) return Error(ceRef);
    const TCellValue named = EvalNamedFormula(ANode.Text(), sheet);
    // "#NAME?" is taken to mean that there is no such name, and the search goes on among the
    // functions. Any other result, errors included, is the value of the name.
    if (!(named.Kind == cvkError && named.ErrorCode == ceName)) return named;
  }
  // One value is wanted here, and a lambda that returns a lambda has none.
  if (TFormulaArg invoked; TryInvoke(ANode, info, AScope, invoked))
    return invoked.IsLambda ? Error(ceValue) : invoked.First();
  // Asked before the arguments are evaluated, because a union evaluated as an argument of its own
  // is just "#VALUE!".
  if (TFormulaArg united; info.Form == ffCall && TryUnionCall(name, info, ANode, AScope, united))
    return FiniteOrNum(ImplicitIntersectArg(united).First());
  TCellValue value;
  if (info.Form != ffCall && TrySpecialForm(info.Form, ANode, AScope, value)) return value;
  // LET and the lambda helpers inside an operator, a condition or a name: their first value.
  switch (info.Form) {
    case ffLet:
      if (ANode.ArgCount() >= 3) return EvalLet(ANode, AScope).First();
      break;
    case ffMap:
    case ffByRow:
    case ffByCol:
    case ffReduce:
    case ffScan:
    case ffMakeArray: {
      TFormulaArg arg;
      if (TryArrayFunction(info.Form, name, ANode, AScope, arg)) return arg.IsLambda ? Error(ceValue) : arg.First();
      break;
    }
    default: break;
  }
  // The argument list is borrowed from a pool and goes back when this leaves scope, so nested
  // calls each have their own and repeated calls need not allocate a new one.
  TPooledArgs args(FArgPool);
  EvalArgsInto(ANode, AScope, -1, args.Get(), &info);
  // A function that takes its arguments whole and gives one value is called directly. CallFunction
  // would come to the same result after setting up what only lifting and callbacks need.
  if (!info.SingleValueArgs && !info.FunctionArgs && !FunctionReturnsArray(info.Function))
    return FiniteOrNum(EvaluateCoreFunction(info.Function, args.Get(), MakeContext(AScope.SheetIndex)));
  return FiniteOrNum(CallFunction(info, args.Get(), AScope).First());
}

bool TFormulaEvaluator::TrySpecialForm(TFunctionForm AForm, TAstNode ANode, const TEvalScope& AScope,
                                       TCellValue& AValue) {
  // Forms that choose which arguments are evaluated, or need more than their values. Too few
  // arguments give false, and the caller then treats the call like any other function.
  const int32_t n = ANode.ArgCount();
  switch (AForm) {
    case ffIf: {
      if (n < 2) return false;
      const TCellValue cond = EvalToScalar(ANode.Arg(0), AScope);
      // Only the branch taken is evaluated, so IF(A1=0,0,1/A1) does not divide by zero. An error
      // in the condition is the result and leaves both branches alone.
      if (cond.Kind == cvkError) AValue = cond;
      else if (ValueIsTruthy(cond)) AValue = EvalToScalar(ANode.Arg(1), AScope);
      else AValue = n >= 3 ? EvalToScalar(ANode.Arg(2), AScope) : TCellValue::FromBoolean(false);
      return true;
    }
    case ffIfError:
      if (n < 2) return false;
      AValue = EvalToScalar(ANode.Arg(0), AScope);
      // The replacement is evaluated only when it is needed, and an error in it is returned as it
      // is.
      if (AValue.Kind == cvkError) AValue = EvalToScalar(ANode.Arg(1), AScope);
      return true;
    case ffIfNa:
      if (n < 2) return false;
      AValue = EvalToScalar(ANode.Arg(0), AScope);
      if (AValue.Kind == cvkError && AValue.ErrorCode == ceNA) AValue = EvalToScalar(ANode.Arg(1), AScope);
      return true;
    case ffIsOmitted: {
      if (n < 1) return false;
      const TAstNode arg = ANode.Arg(0);
      if (!IsLetIdentifier(arg)) {
        AValue = Error(ceValue);
        return true;
      }
      // The argument is looked up by name and not evaluated. Nested calls may bind the same name
      // several times, and the last binding is the innermost one, which is the one in force.
      auto found = FLocalNames.find(LetIdentifierName(arg));
      AValue =
          TCellValue::FromBoolean(found != FLocalNames.end() && !found->second.empty() && found->second.back().Missing);
      return true;
    }
    case ffFilter:
    case ffSequence:
    case ffOffset: {
      // These are the same minimums TryArrayFunction has, so once this test is passed the call
      // below does fill the result, and its answer need not be checked.
      if (n < (AForm == ffFilter ? 2 : AForm == ffSequence ? 1 : 3)) return false;
      TFormulaArg arg;
      TryArrayFunction(AForm,
                       AForm == ffFilter     ? u"FILTER"
                       : AForm == ffSequence ? u"SEQUENCE"
                                             : u"OFFSET",
                       ANode, AScope, arg);
      AValue = arg.First();
      return true;
    }
    case ffIndirect: {
      if (n < 1) return false;
      const TCellValue v = EvalToScalar(ANode.Arg(0), AScope);
      const TCellValue a1 = n >= 2 && !ANode.Arg(1).IsNil() ? EvalToScalar(ANode.Arg(1), AScope) : TCellValue();
      AValue = v.Kind == cvkError ? v
               : a1.Kind == cvkError
                   ? a1
                   : EvalIndirectRef(v.ToDisplayString(), AScope.SheetIndex, a1.Kind == cvkEmpty || ValueIsTruthy(a1));
      return true;
    }
    case ffChoose: {
      if (n < 2) return false;
      double index;
      const TCellValue v = EvalToScalar(ANode.Arg(0), AScope);
      const bool ok = v.Kind != cvkError && AsNumber(v, index) && std::isfinite(index);
      const double i = ok ? std::trunc(index) : 0.0;
      AValue = (ok && i >= 1 && i <= n - 1) ? EvalToScalar(ANode.Arg(static_cast<int32_t>(i)), AScope) : Error(ceValue);
      return true;
    }
    case ffRow:
    case ffColumn: AValue = EvalRowOrColumn(ANode, AScope, AForm == ffRow); return true;
    default: return false;
  }
}

TCellValue TFormulaEvaluator::EvalRowOrColumn(TAstNode ANode, const TEvalScope& AScope, bool ARow) {
  // Without an argument the formula's own cell counts. Where no cell is being computed the number
  // could lie below 1, and 1 is returned instead.
  if (ANode.ArgCount() == 0) return TCellValue::FromNumber(std::max(ARow ? FEvalRow : FEvalCol, 1));
  const TAstNode ref = ANode.Arg(0);
  int32_t c1, r1, c2, r2;
  switch (ref.Kind()) {
    case ankCellRef:
    // The number comes from the reference alone. The cell is not read, so ROW(A1) written in A1 is
    // not circular.
    case ankSheetRef: AScope.Shift.Corners(ref, c1, r1, c2, r2); return TCellValue::FromNumber(ARow ? r1 : c1);
    case ankRange:
      AScope.Shift.Corners(ref, c1, r1, c2, r2);
      return TCellValue::FromNumber(ARow ? std::min(r1, r2) : std::min(c1, c2));
    default: {
      // A reference built by a function (INDIRECT, OFFSET, INDEX, a name): its top-left cell.
      const TFormulaArg where = EvalArg(ref, AScope);
      // The position is asked for before the error: a referenced cell that holds an error still
      // has a row and a column. Only an error without a position is passed on.
      if (where.HasOrigin) return TCellValue::FromNumber(ARow ? where.OriginRow : where.OriginCol);
      if (!where.IsRange && where.Scalar.Kind == cvkError) return where.Scalar;
      return Error(ceValue);
    }
  }
}

// ---- array path ----

TFormulaArg TFormulaEvaluator::EvalNodeArg(TAstNode ANode, const TEvalScope& AScope) {
  if (ANode.IsNil()) return TFormulaArg::FromScalar(TCellValue());
  TCounterGuard depth(FDepth);
  if (FDepth > MaxEvalDepth || FEvalContext.Budget().Refused()) return TFormulaArg::FromScalar(Error(ceNum));
  switch (ANode.Kind()) {
    case ankUnary:
      switch (ANode.OpCode()) {
        case aopIntersect: return ImplicitIntersectArg(EvalNodeArg(ANode.Left(), AScope));
        case aopAdd: return EvalNodeArg(ANode.Left(), AScope);
        case aopSubtract: return NegateArg(EvalNodeArg(ANode.Left(), AScope));
        default: return TFormulaArg::FromScalar(EvalNode(ANode, AScope));
      }
    case ankBinary: return EvalBinaryArg(ANode, AScope);
    case ankFunc: {
      std::u16string scratch;
      TFunctionInfo info;
      const std::u16string_view name = FunctionName(ANode, AScope, scratch, info);
      // LET and LAMBDA come before all else, because their arguments hold names to be bound, which
      // must not be evaluated as ordinary arguments.
      if (info.Form == ffLet && ANode.ArgCount() >= 3) return EvalLet(ANode, AScope);
      if (info.Form == ffLambda) return MakeLambdaArg(ANode, AScope);
      // A function of the library by its name, as most calls are, is none of the forms tried below:
      // no result to set up for them (clearing one costs more than many a function).
      if (info.Form != ffCall || !info.Function) {
        TFormulaArg result;
        if (TryInvoke(ANode, info, AScope, result)) return result;
        if (TryReferenceForm(info.Form, ANode, AScope, result)) return result;
        if (TryArrayFunction(info.Form, name, ANode, AScope, result)) return result;
        if ((info.Form == ffIf || info.Form == ffIfError || info.Form == ffIfNa) &&
            TryLiftedChoice(info.Form, ANode, AScope, result))
          return result;
      }
      if (TFormulaArg united; info.Form == ffCall && TryUnionCall(name, info, ANode, AScope, united)) return united;
      // Only functions that may run element by element or return an array need the array path. The
      // others go on to EvalNode, which calls them for one value.
      if (info.Form == ffCall && ANode.ArgCount() > 0 &&
          (info.SingleValueArgs || FunctionReturnsArray(info.Function))) {
        TPooledArgs args(FArgPool);
        EvalArgsInto(ANode, AScope, -1, args.Get(), &info);
        return CallFunction(info, args.Get(), AScope);
      }
      return TFormulaArg::FromScalar(EvalNode(ANode, AScope));
    }
    case ankRange:
    case ankArrayLit: return EvalArg(ANode, AScope);
    // A single cell comes back as its bare value, without a position. Where the position matters,
    // for an argument of a function or an operand of a reference operator, EvalArg is used and
    // keeps it.
    default: return TFormulaArg::FromScalar(EvalNode(ANode, AScope));
  }
}

std::vector<TFormulaArg> TFormulaEvaluator::EvalArgs(TAstNode ANode, const TEvalScope& AScope, int32_t ALambdaPos) {
  std::vector<TFormulaArg> args;
  EvalArgsInto(ANode, AScope, ALambdaPos, args);
  return args;
}

void TFormulaEvaluator::EvalArgsInto(TAstNode ANode, const TEvalScope& AScope, int32_t ALambdaPos,
                                     std::vector<TFormulaArg>& AArgs, const TFunctionInfo* AInfo) {
  // The list need not be empty on entry. The first and third argument of this call are found from
  // here at the end, whatever stood before them.
  const std::size_t base = AArgs.size();
  AArgs.reserve(AArgs.size() + static_cast<std::size_t>(ANode.ArgCount()));
  bool whereOnly = false;
  const Builtins::TFunctionSpec* function = nullptr;
  if (AInfo) {
    whereOnly = AInfo->ReferenceArgs || IsCellAddressQuery(ANode);
    // With AInfo the lookup was done by the caller. Without it, the branch below resolves the
    // function here, to learn whether it wants references only and whether its sum range may need
    // fitting.
    function = AInfo->Function;
  } else if (ANode.Kind() == ankFunc && ANode.ArgCount() > 0) {
    std::u16string scratch;
    TFunctionInfo info;
    FunctionName(ANode, AScope, scratch, info);
    whereOnly = info.ReferenceArgs || IsCellAddressQuery(ANode);
    function = info.Function;
  }
  const uint32_t functionArgs = AInfo ? AInfo->FunctionArgs : 0;
  for (int32_t i = 0; i < ANode.ArgCount(); ++i) {
    const TAstNode arg = ANode.Arg(i);
    // The argument is wanted as a function and not as a value, marked either by the caller's
    // position or by the function's mask. The mask has 32 bits, and a shift by 32 or more would be
    // undefined, hence the bound on i.
    if (i == ALambdaPos || (i < 32 && (functionArgs >> i & 1u))) AArgs.push_back(EvalLambdaRef(arg, AScope));
    else if (whereOnly && IsReferenceNode(arg)) AArgs.push_back(EvalReferenceArg(arg, AScope));
    else AArgs.push_back(EvalArg(arg, AScope));
  }
  // Only a call with three arguments has a separate range to sum. The other functions with three
  // arguments are turned away inside FittedSumRange.
  if (ANode.ArgCount() == 3) FitSumRange(function, AArgs[base], AArgs[base + 2], AScope.SheetIndex);
}

void TFormulaEvaluator::FitSumRange(const Builtins::TFunctionSpec* AFunction, const TFormulaArg& ACriteria,
                                    TFormulaArg& ASum, int32_t ASheetIndex) {
  // Both must be references. A computed array has no neighbouring cells to grow into and is left
  // as it is.
  if (!ACriteria.HasOrigin || !ASum.HasOrigin || ASum.IsLambda) return;
  const int32_t rows = ACriteria.IsRange ? ACriteria.ReferenceRows() : 1;
  const int32_t cols = ACriteria.IsRange ? ACriteria.ReferenceCols() : 1;
  const int32_t sumRows = ASum.IsRange ? ASum.ReferenceRows() : 1, sumCols = ASum.IsRange ? ASum.ReferenceCols() : 1;
  TCellRange fitted;
  const TCellRange sum =
      TCellRange::Create(ASum.OriginCol, ASum.OriginRow, ASum.OriginCol + sumCols - 1, ASum.OriginRow + sumRows - 1);
  if (!FittedSumRange(AFunction, rows, cols, sum, fitted)) return;
  TCounterGuard untrusted(FNameDepth);  // cells the formula does not name: computed first when pending
  ASum = ReadRange(ASum.OriginSheetIndex >= 0 ? ASum.OriginSheetIndex : ASheetIndex, fitted);
}

bool EvaluatorDetail::FittedSumRange(const Builtins::TFunctionSpec* AFunction, int32_t ARows, int32_t ACols,
                                     const TCellRange& ASum, TCellRange& AOut) {
  // Looked up once and then compared as pointers, which is cheap enough to do for every call with
  // three arguments.
  static const Builtins::TFunctionSpec* const sumIf = FindCoreFunction(u"SUMIF");
  static const Builtins::TFunctionSpec* const averageIf = FindCoreFunction(u"AVERAGEIF");
  if (!AFunction || (AFunction != sumIf && AFunction != averageIf) || ARows < 1 || ACols < 1) return false;
  const TCellRange sum = ASum.Normalize();
  // The summed range keeps its top left cell and takes the size of the criteria range.
  // SUMIF(A1:A5,">0",C1) has 5 rows and 1 column to match, so C1 grows to columns 3 to 3 + 1 - 1
  // and rows 1 to 1 + 5 - 1, that is C1:C5. False when the sizes agree already, so nothing is read
  // twice.
  if (sum.EndRow - sum.StartRow + 1 == ARows && sum.EndCol - sum.StartCol + 1 == ACols) return false;
  // Added in 64 bits and cut at the edge of the sheet, so a large criteria range beside a sum
  // range near the end neither overflows nor asks for cells that do not exist.
  AOut = TCellRange::Create(sum.StartCol, sum.StartRow,
                            static_cast<int32_t>(std::min<int64_t>(int64_t{sum.StartCol} + ACols - 1, MaxColumns)),
                            static_cast<int32_t>(std::min<int64_t>(int64_t{sum.StartRow} + ARows - 1, MaxRows)));
  return true;
}

// Where a reference points, without reading (or computing) the cells: a view of the rectangle,
// or a single cell with its position and no value.
TFormulaArg TFormulaEvaluator::EvalReferenceArg(TAstNode ANode, const TEvalScope& AScope) {
  int32_t c1, r1, c2, r2;
  const int32_t sheet =
      ANode.Kind() == ankCellRef ? AScope.SheetIndex : ResolveSheetIndex(AScope.SheetIndex, ANode.SheetName());
  const TWorksheet* ws = sheet >= 0 ? SheetAt(sheet) : nullptr;
  if (!ws) return TFormulaArg::FromScalar(Error(ceRef));
  AScope.Shift.Corners(ANode, c1, r1, c2, r2);
  if (ANode.Kind() != ankRange) {
    // Moving a relative reference to the formula's cell can take it off the sheet, so the corners
    // are checked after the shift.
    if (c1 < 1 || r1 < 1 || c1 > MaxColumns || r1 > MaxRows) return TFormulaArg::FromScalar(Error(ceRef));
    return ScalarWithOrigin(TCellValue(), c1, r1, sheet);
  }
  const TCellRange r = TCellRange::Create(c1, r1, c2, r2).Normalize();
  if (r.StartCol < 1 || r.StartRow < 1 || r.EndCol > MaxColumns || r.EndRow > MaxRows)
    return TFormulaArg::FromScalar(Error(ceRef));
  // Built directly and not through ReadRange, which would first compute the formulas in the
  // rectangle that still wait.
  return TFormulaArg::FromSheetRange(*ws, sheet, r);
}

bool TFormulaEvaluator::TryArrayFunction(TFunctionForm AForm, std::u16string_view AName, TAstNode ANode,
                                         const TEvalScope& AScope, TFormulaArg& AResult) {
  // Sorts out where the lambda stands, as it must be passed as a function and not evaluated. MAP,
  // BYROW and BYCOL have it last; REDUCE and SCAN have it third, or second when the start value is
  // left out.
  int32_t minArgs = 0, lambdaPos = -1;  // lambdaPos 0-based; -1 for none
  switch (AForm) {
    case ffMap:
    case ffByRow:
    case ffByCol:
      minArgs = 2;
      lambdaPos = ANode.ArgCount() - 1;
      break;
    case ffReduce:
    case ffScan:
      minArgs = 2;
      lambdaPos = ANode.ArgCount() >= 3 ? 2 : 1;
      break;
    case ffMakeArray:
      minArgs = 3;
      lambdaPos = 2;
      break;
    case ffFilter: minArgs = 2; break;
    case ffSequence: minArgs = 1; break;
    case ffOffset: minArgs = 3; break;
    default: return false;
  }
  // Answered before any argument is evaluated, so the caller can still treat the call in another
  // way.
  if (ANode.ArgCount() < minArgs) return false;
  const std::vector<TFormulaArg> args = EvalArgs(ANode, AScope, lambdaPos);
  if (lambdaPos >= 0) AResult = EvalLambdaHelper(AName, args, AScope);
  else if (AForm == ffFilter) AResult = EvalFilter(args, MakeContext(AScope.SheetIndex));
  else if (AForm == ffSequence) AResult = EvalSequence(args, MakeContext(AScope.SheetIndex));
  else AResult = EvalOffsetRef(args, AScope.SheetIndex);
  return true;
}

// ---- function arguments ----

TFormulaArg TFormulaEvaluator::EvalArg(TAstNode ANode, const TEvalScope& AScope) {
  if (ANode.IsNil()) return TFormulaArg::FromScalar(TCellValue());
  TCounterGuard depth(FDepth);
  if (FDepth > MaxEvalDepth || FEvalContext.Budget().Refused()) return TFormulaArg::FromScalar(Error(ceNum));
  const bool bareName = IsLetIdentifier(ANode);
  // A name bound by LET or a lambda hides tables, workbook names and functions of the same
  // spelling, so it is looked up before all of them.
  if (bareName && !FLocalNames.empty()) {
    TFormulaArg local;
    if (TryLocalArg(ANode.Text(), local)) return local;
  }
  int32_t c1, r1, c2, r2;
  switch (ANode.Kind()) {
    case ankUnary:
      switch (ANode.OpCode()) {
        case aopIntersect: return ImplicitIntersectArg(EvalArg(ANode.Left(), AScope));
        case aopAdd: return EvalArg(ANode.Left(), AScope);
        case aopSubtract: return NegateArg(EvalArg(ANode.Left(), AScope));
        default: return TFormulaArg::FromScalar(EvalNode(ANode, AScope));
      }
    case ankBinary: return EvalBinaryArg(ANode, AScope);
    case ankArrayLit: return EvalArrayLiteral(ANode, AScope);
    case ankTableRef: {
      int32_t sheet;
      TCellRange range;
      if (!ResolveTableColumn(AScope.SheetIndex, ANode.Text(), ANode.ColumnName(), FEvalCol, FEvalRow, sheet, range))
        return TFormulaArg::FromScalar(Error(ceRef));
      return ReadRange(sheet, range);
    }
    case ankCellRef:
      AScope.Shift.Corners(ANode, c1, r1, c2, r2);
      // The value and the position go together, so one argument serves functions that compute with
      // it and functions that ask where it stands.
      return ScalarWithOrigin(GetRawCellValue(AScope.SheetIndex, c1, r1), c1, r1, AScope.SheetIndex);
    case ankRange: {
      const int32_t sheet = ResolveSheetIndex(AScope.SheetIndex, ANode.SheetName());
      if (sheet < 0 || !SheetAt(sheet)) return TFormulaArg::FromScalar(Error(ceRef));
      AScope.Shift.Corners(ANode, c1, r1, c2, r2);
      return ReadRange(sheet, TCellRange::Create(c1, r1, c2, r2));
    }
    case ankSheetRef: {
      const int32_t sheet = ResolveSheetIndex(AScope.SheetIndex, ANode.SheetName());
      if (sheet < 0) return TFormulaArg::FromScalar(Error(ceRef));
      AScope.Shift.Corners(ANode, c1, r1, c2, r2);
      return ScalarWithOrigin(GetRawCellValue(sheet, c1, r1), c1, r1, sheet);
    }
    case ankFunc:
      if (bareName) {
        int32_t sheet;
        TCellRange range;
        // A bare name is tried as a table first, then as a name of the workbook, and last as a
        // function without arguments. A table is read as a range and so keeps its place on the
        // sheet.
        if (ResolveTableColumn(AScope.SheetIndex, ANode.Text(), u"", FEvalCol, FEvalRow, sheet, range))
          return ReadRange(sheet, range);
        const int32_t nameSheet = NameSheet(ANode, AScope);
        if (nameSheet < 0) return TFormulaArg::FromScalar(Error(ceRef));
        TFormulaArg named = EvalNamedFormulaArg(ANode.Text(), nameSheet);
        // "#NAME?" as a single value means the name is unknown, and the node goes on as a function
        // call. A range is the value of a name, whatever its Scalar holds, hence the test of
        // IsRange.
        if (!(named.Scalar.Kind == cvkError && named.Scalar.ErrorCode == ceName && !named.IsRange)) return named;
      }
      return EvalNodeArg(ANode, AScope);
    default: return TFormulaArg::FromScalar(EvalToScalar(ANode, AScope));
  }
}

TFormulaArg TFormulaEvaluator::EvalArrayLiteral(TAstNode ANode, const TEvalScope& AScope) {
  const int32_t count = ANode.ArgCount();
  const int32_t cols = std::max(ANode.Col2(), 1);
  // Col2 of the node gives the number of columns. Six elements in 3 columns make 2 rows.
  const int32_t rows = count / cols >= 1 ? count / cols : count;
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) cells.push_back(EvalToScalar(ANode.Arg(i), AScope));
  // Rows of unequal length show up here: {1,2;3} has 3 elements in 2 columns, so rows is 1, and 1
  // * 2 is not 3.
  if (static_cast<int64_t>(rows) * cols != count) return TFormulaArg::FromScalar(Error(ceValue));
  return TFormulaArg::FromRange(std::move(cells), rows, cols);
}

// A rectangle of a sheet as an argument. Inside an ordered recalculation the formulas it covers
// were computed before (the range is a recorded precedent), so the argument reads the sheet in
// place. Elsewhere uncomputed formulas are computed first; a cell under evaluation makes the
// values be read one by one, so that it reads "#CIRC!".
TFormulaArg TFormulaEvaluator::ReadRange(int32_t ASheetIndex, TCellRange ARange) {
  if (FNameReads) FNameReads->Unknown = true;  // a name over a range is kept while no cell is written
  TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet) return TFormulaArg::FromScalar(Error(ceRef));
  ARange = ARange.Normalize();
  // Measured before whole columns and rows are cut to the used cells below, so the argument can
  // still tell how large the reference was as written.
  const int32_t fullRows = ARange.EndRow - ARange.StartRow + 1, fullCols = ARange.EndCol - ARange.StartCol + 1;
  // A reference to whole columns ends at the last used row, or at row 1 on an empty sheet, so at
  // least one row remains. With 40 used rows A:A is read as 40 rows, and withExtent notes the full
  // number beside it.
  if (ARange.StartRow <= 1 && ARange.EndRow >= MaxRows) ARange.EndRow = std::max(sheet->UsedMaxRow(), 1);
  if (ARange.StartCol <= 1 && ARange.EndCol >= MaxColumns) ARange.EndCol = std::max(sheet->UsedMaxCol(), 1);
  auto withExtent = [&](TFormulaArg AArg) {
    if (AArg.IsRange && (AArg.RowCount != fullRows || AArg.ColCount != fullCols)) {
      AArg.FullRowCount = fullRows;
      AArg.FullColCount = fullCols;
    }
    return AArg;
  };
  if (ARange.StartCol < 1 || ARange.StartRow < 1 || ARange.EndCol > MaxColumns || ARange.EndRow > MaxRows)
    return TFormulaArg::FromScalar(Error(ceRef));
  // The formulas being computed (a cell reading a range that holds it, or the block of a legacy
  // array formula read while the formula is computed) read as "#CIRC!" (or, where the workbook asks
  // for iterations, as the values they keep: see ReadOnCycle), the rest of the range
  // in place: however large the range, only those few cells are held apart.
  std::vector<TCellOverride> visiting;
  // Only the formulas under evaluation are gone through, not the cells of the range, so the cost
  // does not grow with the range.
  for (TCellKeyId key : FVisiting) {
    int32_t s, c, r;
    TFormulaDependencyGraph::UnpackCellKey(key, s, c, r);
    if (s == ASheetIndex && ARange.Contains(c, r))
      visiting.push_back({TCellAddress::Create(c, r).Packed(), ReadOnCycle(key)});
  }
  // Formulas not computed yet are computed first, as reading them one by one would; a formula that
  // reads beyond what the graph knows of it may read formulas its ordered pass computes later.
  const bool ahead = FReadsBeyond && FPass;
  // The range the last walk on this thread found without a formula, and its cells as they were:
  // a range of values read again and again (once per call of a lambda) is walked once while no
  // cell of its sheet is written.
  struct TWalked {
    // The version belongs to one store, so the store's id is kept with it. The note is held per
    // thread, as helper threads read ranges at the same time and need no lock this way.
    uint64_t Store = 0, Version = 0;
    TCellRange Range;
  };
  static thread_local TWalked walked;
  const TCellStore& store = sheet->Cells();
  const bool noFormulas =
      walked.Store == store.Id() && walked.Version == store.Version() && walked.Range == ARange;
  // Within an ordered pass the search for formulas still waiting is skipped, as precedents come
  // first there. It is made after all when the range is not a recorded precedent (FNameDepth
  // raised), when it holds a cell under evaluation, or when this formula may read ahead of the
  // pass.
  if ((FOrderedPass == 0 || FNameDepth > 0 || !visiting.empty() || ahead) && !noFormulas) {
    std::vector<TCellAddress> pending;
    bool formulas = false;
    store.ForEachInRange(ARange, [&](const TCellStore::TEntry& AEntry) {
      if (!AEntry.IsFormula()) return;
      formulas = true;
      // A formula waits when it has no cached value yet, or when the pass has still to reach it,
      // in which case the value it holds is that of the last recalculation.
      if (!(AEntry.Side() && AEntry.Side()->HasCachedValue) ||
          (ahead && AheadInPass(PackKey(ASheetIndex, AEntry.Address().Col, AEntry.Address().Row))))
        pending.push_back(AEntry.Address());
    });
    // Noted only when the walk met no formula at all, whether computed or not: a range with
    // formulas has to be walked again, since what still waits may differ next time.
    if (!formulas) walked = {store.Id(), store.Version(), ARange};
    // The addresses were gathered first because computing a formula writes cells, which must not
    // happen while the store is being walked. A cell under evaluation is left out; it would only
    // come back to itself, and its stand for it is in the visiting list.
    for (const TCellAddress& a : pending)
      if (!FVisiting.count(PackKey(ASheetIndex, a.Col, a.Row))) ComputeOnDemand(ASheetIndex, a.Col, a.Row);
  }
  if (FReadsBeyond) ComputeBlocksRead(ASheetIndex, ARange);
  // The cells under evaluation were met in no particular order; the view gets them ordered by key.
  std::sort(visiting.begin(), visiting.end(),
            [](const TCellOverride& A, const TCellOverride& B) { return A.Key < B.Key; });
  return withExtent(TFormulaArg::FromSheetRange(*sheet, ASheetIndex, ARange, std::move(visiting)));
}

// ---- implicit intersection ----

TCellValue TFormulaEvaluator::ImplicitIntersectRange(TAstNode ANode, const TEvalScope& AScope) {
  if (ANode.Kind() != ankRange) return Error(ceValue);
  const int32_t sheet = ResolveSheetIndex(AScope.SheetIndex, ANode.SheetName());
  if (sheet < 0) return Error(ceRef);
  int32_t c1, r1, c2, r2;
  AScope.Shift.Corners(ANode, c1, r1, c2, r2);
  return IntersectRect(sheet, TCellRange::Create(c1, r1, c2, r2));
}

TCellValue TFormulaEvaluator::IntersectRect(int32_t ASheetIndex, const TCellRange& ARange) {
  const TCellRange r = ARange.Normalize();
  const bool oneCol = r.StartCol == r.EndCol, oneRow = r.StartRow == r.EndRow;
  const bool rowInside = FEvalRow >= r.StartRow && FEvalRow <= r.EndRow;
  const bool colInside = FEvalCol >= r.StartCol && FEvalCol <= r.EndCol;
  // For a formula in C3, A1:A10 gives A3 and A1:E1 gives C1, while A5:A10 does not reach row 3 and
  // gives "#VALUE!". A single cell is read wherever the formula stands. A block of several rows
  // and columns must cover both the formula's row and its column. Only the one cell found is read.
  if (oneCol && oneRow) return GetRawCellValue(ASheetIndex, r.StartCol, r.StartRow);
  if (oneCol) return rowInside ? GetRawCellValue(ASheetIndex, r.StartCol, FEvalRow) : Error(ceValue);
  if (oneRow) return colInside ? GetRawCellValue(ASheetIndex, FEvalCol, r.StartRow) : Error(ceValue);
  return rowInside && colInside ? GetRawCellValue(ASheetIndex, FEvalCol, FEvalRow) : Error(ceValue);
}

TFormulaArg TFormulaEvaluator::ImplicitIntersectArg(const TFormulaArg& AArg) const {
  if (!AArg.IsRange) return AArg;
  // An array that was computed stands nowhere on a sheet, so there is no row or column to match,
  // and its first element is taken.
  if (!AArg.HasOrigin || AArg.CellCount() == 1) return TFormulaArg::FromScalar(AArg.First());
  // The formula's place counted from the top left of the block: in row 5, with a block that starts
  // in row 3, it is the element of row 2, counting from 0. A negative offset means the formula
  // lies above or to the left of the block.
  const int32_t row = FEvalRow - AArg.OriginRow, col = FEvalCol - AArg.OriginCol;
  const bool rowInside = row >= 0 && row < AArg.RowCount, colInside = col >= 0 && col < AArg.ColCount;
  if (AArg.ColCount == 1) return TFormulaArg::FromScalar(rowInside ? AArg.CellAt(row, 0) : Error(ceValue));
  if (AArg.RowCount == 1) return TFormulaArg::FromScalar(colInside ? AArg.CellAt(0, col) : Error(ceValue));
  return TFormulaArg::FromScalar(rowInside && colInside ? AArg.CellAt(row, col) : Error(ceValue));
}

}  // namespace Quadrivon
