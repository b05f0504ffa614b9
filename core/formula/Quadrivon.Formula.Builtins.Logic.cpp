// Logic, choice, implicit intersection and information functions.

#include <cmath>
#include <optional>

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

// The condition of IF and IFS: an error is passed on, a text other than TRUE or FALSE is
// "#VALUE!". False with that error in AError.
bool ReadCondition(const TCellValue& AValue, bool& AResult, TCellValue& AError) {
  // Errors are caught before the conversion, so a condition of "#N/A" comes back as "#N/A" and is
  // not turned into "#VALUE!".
  if (AValue.Kind == cvkError) {
    AError = AValue;
    return false;
  }
  if (!TryValueToLogical(AValue, AResult)) {
    AError = ErrorValue(ceValue);
    return false;
  }
  return true;
}

// Only the chosen branch is read, so an error in the other one does not reach the result. Without
// a third argument a false condition gives FALSE.
TCellValue If(const TFunctionCall& C) {
  bool condition = false;
  TCellValue error;
  if (!ReadCondition(C.Value(0), condition, error)) return error;
  if (condition) return C.Value(1);
  return C.Has(2) ? C.Value(2) : BoolValue(false);
}

TCellValue IfError(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  return v.Kind == cvkError ? C.Value(1) : v;
}

TCellValue IfNa(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  // Only "#N/A" is replaced; another error, such as "#DIV/0!", is returned as it came.
  return v.Kind == cvkError && v.ErrorCode == ceNA ? C.Value(1) : v;
}

// The logical values of AND, OR and XOR: numbers and booleans anywhere; in blocks and in a
// reference to one cell text and empty cells are skipped; a text written as a value must read
// as TRUE or FALSE, except the empty text, which is skipped as an empty cell is. Counts the
// truthy ones.
struct TLogicalCount {
  // Both fields count cells, not runs, and mean nothing once Error is set; callers must test Error
  // first.
  int64_t Values = 0;
  int64_t Truthy = 0;
  std::optional<TCellValue> Error;
};

// One pass serves all three functions: AND compares Truthy with Values, OR asks for one truthy
// value and XOR looks at the parity of Truthy. The first error met ends the count and becomes the
// result.
TLogicalCount CountLogicals(const TFunctionCall& C) {
  TLogicalCount n;
  // ACount cells showing the value (a legacy block's run).
  auto add = [&](const TCellValue& AValue, bool AInBlock, int64_t ACount) {
    // Stays false when the conversion fails, so a value that sets Error never adds to Truthy.
    bool b = false;
    if (AValue.Kind == cvkError) n.Error = AValue;
    else if (AValue.Kind == cvkEmpty || (AValue.Kind == cvkText && (AInBlock || AValue.Text.View().empty())))
      return true;
    else if (!TryValueToLogical(AValue, b)) n.Error = ErrorValue(ceValue);
    n.Values += ACount;
    n.Truthy += b ? ACount : 0;
    return !n.Error;
  };
  for (const TFormulaArg& arg : C.Args()) {
    if (arg.IsRange)
      ForEachNonEmptyRun(
          arg, [&](int32_t, int32_t, const TCellValue& AValue, int64_t ACount) { return add(AValue, true, ACount); },
          [&](int32_t, int32_t ARows, std::span<const TRowRun> ARuns) {
            // A run repeats its value down run.Count rows and across ARows, so 3 by 4 adds 12 at
            // once. XOR needs this full count, as its answer depends on whether the number is
            // even. The product is widened to 64 bits before multiplying so that large blocks do
            // not overflow.
            for (const TRowRun& run : ARuns)
              if (!add(run.Value, true, int64_t{run.Count} * ARows)) return false;
            return true;
          });
    else if (!arg.IsLambda) add(arg.Scalar, arg.HasOrigin, 1);
    // A false result from add stops only the walk within one block. Without this check a later
    // argument could overwrite the first error.
    if (n.Error) break;
  }
  // With nothing counted, AND would otherwise compare 0 with 0 and answer TRUE.
  if (!n.Error && n.Values == 0) n.Error = ErrorValue(ceValue);
  return n;
}

TCellValue And(const TFunctionCall& C) {
  const TLogicalCount n = CountLogicals(C);
  return n.Error ? *n.Error : BoolValue(n.Truthy == n.Values);
}

TCellValue Or(const TFunctionCall& C) {
  const TLogicalCount n = CountLogicals(C);
  return n.Error ? *n.Error : BoolValue(n.Truthy > 0);
}

TCellValue Xor(const TFunctionCall& C) {
  const TLogicalCount n = CountLogicals(C);
  return n.Error ? *n.Error : BoolValue(n.Truthy % 2 == 1);
}

TCellValue Not(const TFunctionCall& C) {
  bool b = false;
  TCellValue error;
  if (!ReadCondition(C.Value(0), b, error)) return error;
  return BoolValue(!b);
}

TCellValue True(const TFunctionCall&) { return BoolValue(true); }
TCellValue False(const TFunctionCall&) { return BoolValue(false); }

TCellValue Choose(const TFunctionCall& C) {
  const int64_t k = C.Integer(0);
  // Count includes the index itself: CHOOSE(2, "a", "b") has 3 arguments, so 1 and 2 are valid and
  // 3 is "#VALUE!". The range test comes before the cast, so a huge index is not cut down to a
  // valid one.
  return k >= 1 && k < C.Count() ? C.Value(static_cast<int32_t>(k)) : ErrorValue(ceValue);
}

TCellValue Ifs(const TFunctionCall& C) {
  // Conditions and results come in pairs; a last condition without a result is never read. Reading
  // stops at the first true condition, so errors after it do not matter.
  for (int32_t i = 0; i + 1 < C.Count(); i += 2) {
    bool condition = false;
    TCellValue error;
    if (!ReadCondition(C.Value(i), condition, error)) return error;
    if (condition) return C.Value(i + 1);
  }
  return ErrorValue(ceNA);
}

// Numbers are tried first, so values that convert to the same number match even if they are
// displayed differently. If that fails for whatever reason, the display texts still decide.
bool SwitchMatches(const TCellValue& AExpr, const TCellValue& ACandidate, TDateSystem ADates) {
  double a = 0.0, b = 0.0;
  if (TryValueToNumber(AExpr, a, ADates) && TryValueToNumber(ACandidate, b, ADates) && a == b) return true;
  return SameTextIgnoringCase(AExpr.ToDisplayString(), ACandidate.ToDisplayString());
}

TCellValue Switch(const TFunctionCall& C) {
  const TCellValue expr = C.Value(0);
  if (expr.Kind == cvkError) return expr;
  // After the loop i stands on the unpaired last argument, if there is one, and that is the
  // default. With 4 arguments i goes 1, 3 and argument 3 is the default; with 5 it goes 1, 3, 5
  // and no match gives "#N/A".
  int32_t i = 1;
  for (; i + 1 < C.Count(); i += 2)
    if (SwitchMatches(expr, C.Value(i), C.DateSystem())) return C.Value(i + 1);
  return i < C.Count() ? C.Value(i) : ErrorValue(ceNA);
}

// Implicit intersection of a block with the evaluated cell's row or column.
TCellValue Single(const TFunctionCall& C) {
  const TFormulaArg& arg = C.Arg(0);
  if (!arg.IsRange || !arg.HasOrigin) return arg.First();
  const TFormulaContext& ctx = C.Context();
  // A block of one row or column ignores the formula's place on that axis. For A1:A10 a formula in
  // row 5 gets offset 4, the fifth cell; one in row 12 gets 11, outside the block, hence
  // "#VALUE!".
  const int32_t r = arg.RowCount == 1 ? 0 : ctx.EvalRow - arg.OriginRow;
  const int32_t c = arg.ColCount == 1 ? 0 : ctx.EvalCol - arg.OriginCol;
  if (r < 0 || r >= arg.RowCount || c < 0 || c >= arg.ColCount) return ErrorValue(ceValue);
  return arg.CellAt(r, c);
}

// ---- information ----

template <bool (*Test)(const TCellValue&)>
TCellValue Is(const TFunctionCall& C) {
  // The predicate is a template argument, so each instance is a plain function that fits the
  // table, and an error value is tested like any other.
  return BoolValue(Test(C.Value(0)));
}

// A cell holding an empty text is of kind text and so not blank.
bool Blank(const TCellValue& V) { return V.Kind == cvkEmpty; }
bool AnyError(const TCellValue& V) { return V.Kind == cvkError; }
bool ErrNotNa(const TCellValue& V) { return V.Kind == cvkError && V.ErrorCode != ceNA; }
bool Na(const TCellValue& V) { return V.Kind == cvkError && V.ErrorCode == ceNA; }
bool Number(const TCellValue& V) { return V.Kind == cvkNumber; }
bool Text(const TCellValue& V) { return V.Kind == cvkText; }
bool Logical(const TCellValue& V) { return V.Kind == cvkBoolean; }
// True for empty cells and errors too.
bool NonText(const TCellValue& V) { return V.Kind != cvkText; }

// A logical value is no number here: "#VALUE!".
TCellValue IsEven(const TFunctionCall& C) {
  if (C.Value(0).Kind == cvkBoolean) return ErrorValue(ceValue);
  return BoolValue(std::fmod(std::trunc(C.Number(0)), 2.0) == 0.0);
}
TCellValue IsOdd(const TFunctionCall& C) {
  if (C.Value(0).Kind == cvkBoolean) return ErrorValue(ceValue);
  // fmod keeps the sign of its first operand: -3 gives -1, so the test is against 0 and not 1. The
  // fraction is dropped first, so 2.5 counts as even.
  return BoolValue(std::fmod(std::trunc(C.Number(0)), 2.0) != 0.0);
}

TCellValue N(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  switch (v.Kind) {
    case cvkNumber:
    case cvkError: return v;
    case cvkBoolean: return NumberValue(v.BooleanValue ? 1.0 : 0.0);
    // Texts and empty cells become 0.
    default: return NumberValue(0.0);
  }
}

TCellValue NaFn(const TFunctionCall&) { return ErrorValue(ceNA); }

TCellValue Type(const TFunctionCall& C) {
  // An array, or a range of more than one cell, is of its own type; one cell of the sheet is of
  // its value's.
  if (C.Count() > 0 && C.Arg(0).IsRange && (C.Arg(0).CellCount() > 1 || !C.Arg(0).HasOrigin)) return NumberValue(64);
  switch (C.Value(0).Kind) {
    case cvkText: return NumberValue(2);
    case cvkBoolean: return NumberValue(4);
    case cvkError: return NumberValue(16);
    // An empty cell reports 1, as a number does.
    default: return NumberValue(1);
  }
}

// The two numbers after each name are the least and most arguments. AND, OR, XOR and IFS accept
// none at all and then return their own error.
constexpr TFunctionSpec LogicTable[] = {
    {u"SINGLE", 1, 1, 0, fnfNewer, Single},
    {u"IF", 2, 3, 0, fnfNone, If},
    {u"IFERROR", 2, 2, 0, fnfNone, IfError},
    {u"IFNA", 2, 2, 0, fnfNewer, IfNa},
    {u"AND", 0, Unlimited, 0, fnfNone, And},
    {u"OR", 0, Unlimited, 0, fnfNone, Or},
    {u"XOR", 0, Unlimited, 0, fnfNewer, Xor},
    {u"NOT", 1, 1, 0, fnfNone, Not, nullptr, 0, AllArgs},
    {u"TRUE", 0, 0, 0, fnfNone, True},
    {u"FALSE", 0, 0, 0, fnfNone, False},
    {u"CHOOSE", 2, Unlimited, NumArgs(0), fnfNone, Choose},
    {u"ISBLANK", 1, 1, 0, fnfNone, Is<Blank>, nullptr, 0, AllArgs},
    {u"ISERROR", 1, 1, 0, fnfNone, Is<AnyError>, nullptr, 0, AllArgs},
    {u"ISERR", 1, 1, 0, fnfNone, Is<ErrNotNa>, nullptr, 0, AllArgs},
    {u"ISNA", 1, 1, 0, fnfNone, Is<Na>, nullptr, 0, AllArgs},
    {u"ISNUMBER", 1, 1, 0, fnfNone, Is<Number>, nullptr, 0, AllArgs},
    {u"ISTEXT", 1, 1, 0, fnfNone, Is<Text>, nullptr, 0, AllArgs},
    {u"ISLOGICAL", 1, 1, 0, fnfNone, Is<Logical>, nullptr, 0, AllArgs},
    {u"ISNONTEXT", 1, 1, 0, fnfNone, Is<NonText>, nullptr, 0, AllArgs},
    {u"ISEVEN", 1, 1, NumArgs(0), fnfNone, IsEven, nullptr, 0, AllArgs},
    {u"ISODD", 1, 1, NumArgs(0), fnfNone, IsOdd, nullptr, 0, AllArgs},
    {u"N", 0, 1, 0, fnfNone, N, nullptr, 0, AllArgs},
    {u"NA", 0, 0, 0, fnfNone, NaFn},
    {u"TYPE", 1, 1, 0, fnfNone, Type},
    {u"IFS", 0, Unlimited, 0, fnfNewer, Ifs},
    {u"SWITCH", 3, Unlimited, 0, fnfNewer, Switch},
};

}  // namespace

// The span views a constexpr table of static storage, so it stays valid after the return.
std::span<const TFunctionSpec> LogicFunctions() noexcept { return LogicTable; }

}  // namespace Quadrivon::Builtins
