// LET, LAMBDA and the lambda helper functions MAP, BYROW, BYCOL, REDUCE, SCAN and MAKEARRAY.

#include <algorithm>
#include <cmath>
#include <functional>

#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

using namespace EvaluatorDetail;

namespace {

TFormulaArg ErrorResult(TCellErrorCode ACode) { return TFormulaArg::FromScalar(TCellValue::FromError(ACode)); }

// Unbinds, in reverse order, the names a LET or a call bound, also when an exception passes.
class TBindings {
 public:
  // Holds only the callback and the names, so the object owning the map of bindings must outlive
  // it; both users make it as a local variable inside a member function.
  explicit TBindings(std::function<void(const std::u16string&)> AUnbind) : FUnbind(std::move(AUnbind)) {}
  ~TBindings() {
    for (auto it = FNames.rbegin(); it != FNames.rend(); ++it) FUnbind(*it);
  }
  // A copy would hold the same names and unbind them a second time, popping bindings that belong
  // to an outer LET or call.
  TBindings(const TBindings&) = delete;
  TBindings& operator=(const TBindings&) = delete;
  // Called right after the matching BindLocalName, once per push. A name bound twice is listed
  // twice and so is popped twice.
  void Added(const std::u16string& AName) { FNames.push_back(AName); }

 private:
  std::function<void(const std::u16string&)> FUnbind;
  std::vector<std::u16string> FNames;
};

// Reads a single value, what First() gives, even from a range. False covers both a value that is
// no number and an infinity or NaN; AValue may already have been written then, so use it only on
// true.
bool ArgNumber(const TFormulaArg& AArg, TDateSystem ADates, double& AValue) {
  const TCellValue v = AArg.First();
  return TryValueToNumber(v, AValue, ADates) && std::isfinite(AValue);
}

}  // namespace

// Each name maps to a stack of bindings and the innermost one, at the back, wins: in
// LET(x,1,LET(x,2,x)) the inner x reads 2, and the outer 1 is visible again once the inner LET
// ends. The lookup normalizes the name, so a key bound in any other form would not be found.
bool TFormulaEvaluator::TryLocalArg(std::u16string_view AName, TFormulaArg& AArg) const {
  if (FLocalNames.empty()) return false;
  auto found = FLocalNames.find(TWorkbook::NormalizeName(AName));
  if (found == FLocalNames.end() || found->second.empty()) return false;
  AArg = found->second.back().Value;
  return true;
}

// Reduces the binding to the one value First() gives; use TryLocalArg where a range or a lambda
// must stay whole.
bool TFormulaEvaluator::TryLocalName(std::u16string_view AName, TCellValue& AValue) const {
  TFormulaArg arg;
  if (!TryLocalArg(AName, arg)) return false;
  AValue = arg.First();
  return true;
}

// Pushes instead of replacing, so an outer binding of the same name survives. Every push needs one
// UnbindLocalName, which the callers here leave to TBindings.
void TFormulaEvaluator::BindLocalName(const std::u16string& AKey, const TFormulaArg& AArg, bool AMissing) {
  FLocalNames[AKey].push_back(TLocalBinding{AArg, AMissing});
}

void TFormulaEvaluator::UnbindLocalName(const std::u16string& AKey) {
  auto found = FLocalNames.find(AKey);
  if (found == FLocalNames.end()) return;
  if (!found->second.empty()) found->second.pop_back();
  // Dropping the emptied stack lets the empty-map shortcut in TryLocalArg work again after the
  // last name is gone.
  if (found->second.empty()) FLocalNames.erase(found);
}

// Builds the closure without evaluating anything: all arguments but the last are parameter names,
// the last is the body, kept as a clone. No bindings are stored with it, so a body name that is no
// parameter is looked up when the lambda is called, among the names bound at that moment.
TFormulaArg TFormulaEvaluator::MakeLambdaArg(TAstNode ANode, const TEvalScope&) {
  if (ANode.Kind() != ankFunc || CanonicalFunctionName(ANode.Text()) != u"LAMBDA" || ANode.ArgCount() < 2)
    return ErrorResult(ceValue);
  std::vector<std::u16string> params;
  for (int32_t i = 0; i + 1 < ANode.ArgCount(); ++i) {
    std::u16string name = LambdaParameterName(ANode.Arg(i));
    // An empty name marks an argument that can't serve as a parameter; one of them rejects the
    // whole LAMBDA.
    if (name.empty()) return ErrorResult(ceValue);
    params.push_back(std::move(name));
  }
  return TFormulaArg::FromLambda(
      std::make_shared<TLambdaClosure>(std::move(params), CloneAstNode(ANode.Arg(ANode.ArgCount() - 1))));
}

// Evaluates a node where a function is expected, but doesn't promise one: the result can be a
// plain value or an error, so the caller has to test IsLambda.
TFormulaArg TFormulaEvaluator::EvalLambdaRef(TAstNode ANode, const TEvalScope& AScope) {
  if (ANode.Kind() == ankFunc && CanonicalFunctionName(ANode.Text()) == u"LAMBDA") return MakeLambdaArg(ANode, AScope);
  if (IsLetIdentifier(ANode)) {
    // A name LET or a parameter binds, a defined name, else a built-in function's name.
    TFormulaArg value;
    if (TryLocalArg(ANode.Text(), value)) return value;
    value = EvalNamedFormulaArg(ANode.Text(), AScope.SheetIndex);
    // Only a name error, meaning that no defined name matched, goes on to the built-in functions.
    // Any other error belongs to the defined name and is returned as its value.
    if (!(value.Scalar.Kind == cvkError && value.Scalar.ErrorCode == ceName && !value.IsRange)) return value;
    if (TryFunctionNameValue(ANode.Text(), value)) return value;
  } else if (TFormulaArg functions; TryFunctionValue(ANode, AScope, functions)) {
    return functions;
  }
  return EvalNodeArg(ANode, AScope);
}

// False means that the node is to be evaluated the usual way, not that it failed; AResult is
// written only on true.
bool TFormulaEvaluator::TryFunctionValue(TAstNode ANode, const TEvalScope& AScope, TFormulaArg& AResult) {
  if (ANode.Kind() != ankFunc) return false;
  if (ANode.IsBareName()) {
    TFormulaArg local;
    // A local binding or a defined name hides a built-in function of the same name, so both are
    // ruled out before the name is taken as a function.
    if (TryLocalArg(ANode.Text(), local)) return false;
    const std::u16string key = TWorkbook::NormalizeName(ANode.Text());
    std::u16string formula;
    if (FWorkbook && !key.empty() && FWorkbook->FindNamedFormulaFor(key, AScope.SheetIndex, formula)) return false;
    return TryFunctionNameValue(ANode.Text(), AResult);
  }
  // Only HSTACK and VSTACK (maybe with a prefix) go on: a cheap test before the name is made.
  const std::u16string_view text = ANode.Text();
  if (ANode.ArgCount() == 0 || text.size() < 6 || (text.back() != u'K' && text.back() != u'k')) return false;
  const std::u16string name = CanonicalFunctionName(text);
  if (name != u"HSTACK" && name != u"VSTACK") return false;
  std::vector<std::shared_ptr<ILambdaClosure>> items;
  for (int32_t i = 0; i < ANode.ArgCount(); ++i) {
    const TAstNode arg = ANode.Arg(i);
    TFormulaArg item;
    if (arg.Kind() == ankFunc && CanonicalFunctionName(arg.Text()) == u"LAMBDA") item = MakeLambdaArg(arg, AScope);
    else if (!(IsLetIdentifier(arg) && TryLocalArg(arg.Text(), item)) && !TryFunctionValue(arg, AScope, item))
      return false;
    if (!item.IsLambda || !item.Lambda) return false;
    const std::span<const std::shared_ptr<ILambdaClosure>> inner = item.Lambda->Items();
    // Nested stacks are flattened in order: HSTACK(f,VSTACK(g,h)) with three single functions
    // gives the items f, g, h. The direction of stacking isn't kept.
    if (inner.empty()) items.push_back(item.Lambda);
    else items.insert(items.end(), inner.begin(), inner.end());
  }
  AResult = TFormulaArg::FromLambda(std::make_shared<TFunctionArrayClosure>(std::move(items)));
  return true;
}

bool TFormulaEvaluator::TryFunctionNameValue(std::u16string_view AName, TFormulaArg& AResult) {
  std::u16string name = CanonicalFunctionName(AName);
  const TFunctionInfo info = ResolveFunction(name);
  // Forms the evaluator computes itself (IF, LET, MAP...) take their arguments unevaluated.
  if (info.Form != ffCall || !info.Function) return false;
  // A function that can be called with no arguments still reports one parameter.
  const int32_t params = std::max<int32_t>(FunctionMinArgs(info.Function), 1);
  // The name is moved away here, so resolving it has to come first.
  AResult = TFormulaArg::FromLambda(std::make_shared<TFunctionNameClosure>(std::move(name), params));
  return true;
}

// Takes name and value pairs followed by one result expression, hence an odd count of at least
// three. Each name is bound before the next pair is evaluated, so later values can use it:
// LET(x,2,y,x+1,x*y) binds x to 2, then y to 3, and returns 6.
TFormulaArg TFormulaEvaluator::EvalLet(TAstNode ANode, const TEvalScope& AScope) {
  const int32_t n = ANode.ArgCount();
  if (n < 3 || n % 2 == 0) return ErrorResult(ceValue);
  TBindings bound([this](const std::u16string& AKey) { UnbindLocalName(AKey); });
  for (int32_t i = 0; i + 1 < n; i += 2) {
    if (!IsLetIdentifier(ANode.Arg(i))) return ErrorResult(ceValue);
    TFormulaArg value;
    // Tried first so that a function's name or a stack of functions is bound as a function;
    // EvalNodeArg takes everything else.
    if (!TryFunctionValue(ANode.Arg(i + 1), AScope, value)) value = EvalNodeArg(ANode.Arg(i + 1), AScope);
    const TCellValue first = value.First();
    // An error ends the LET at once, even if the name is never used. Only the First() value is
    // tested, so a range is otherwise bound as it is.
    if (first.Kind == cvkError) return TFormulaArg::FromScalar(first);
    const std::u16string key = LetIdentifierName(ANode.Arg(i));
    BindLocalName(key, value, false);
    bound.Added(key);
  }
  // The result is evaluated before the destructor of bound runs, while all the names are still in
  // place.
  return EvalNodeArg(ANode.Arg(n - 1), AScope);
}

// Runs one call and doesn't charge for it: each caller goes through SpendOnCalls first. Built-in
// functions get the arguments directly, without bindings or omitted flags; for a lambda the
// arguments become local names around its body.
TFormulaArg TFormulaEvaluator::InvokeLambda(const TFormulaArg& ALambda, std::span<const TFormulaArg> AArgs,
                                            const TEvalScope& AScope, std::span<const bool> AOmitted) {
  const std::shared_ptr<ILambdaClosure> closure = ALambda.Lambda;       // kept alive through the call
  if (!closure || !closure->Items().empty()) return ErrorResult(ceValue);  // an array of functions is no function
  if (const std::u16string_view name = closure->FunctionName(); !name.empty()) {
    std::vector<TFormulaArg> args(AArgs.begin(), AArgs.end());
    return CallFunction(ResolveFunction(name), args, AScope);
  }
  // Too many arguments are an error, too few are not: the parameters left over are bound to an
  // empty value and marked missing.
  if (AArgs.size() > static_cast<std::size_t>(closure->GetParamCount())) return ErrorResult(ceValue);
  TBindings bound([this](const std::u16string& AKey) { UnbindLocalName(AKey); });
  for (int32_t i = 0; i < closure->GetParamCount(); ++i) {
    const std::u16string key = closure->GetParamName(i);
    const std::size_t k = static_cast<std::size_t>(i);
    // AOmitted may be shorter than AArgs or empty; an argument without a flag counts as given.
    // With two parameters and the arguments (5,) flagged false, true, the first is bound to 5 and
    // the second to an empty value marked missing.
    const bool given = k < AArgs.size() && !(k < AOmitted.size() && AOmitted[k]);
    BindLocalName(key, given ? AArgs[k] : TFormulaArg::FromScalar(TCellValue()), !given);
    bound.Added(key);
  }
  return EvalNodeArg(closure->GetBody(), AScope);
}

// Handles two kinds of call: an invocation node, whose first argument is the callee, and a call by
// a name bound to a lambda. False means only that the name isn't bound to one, so the caller can
// look elsewhere; an error in the call itself comes back as true with the error in AResult.
bool TFormulaEvaluator::InvokeCalled(TAstNode ANode, const TFunctionInfo& AInfo, const TEvalScope& AScope,
                                     TFormulaArg& AResult) {
  const bool invocation = AInfo.Form == ffInvoke;
  TFormulaArg callee;
  if (invocation) callee = ANode.ArgCount() > 0 ? EvalLambdaRef(ANode.Arg(0), AScope) : ErrorResult(ceValue);
  else if (!TryLocalArg(ANode.Text(), callee) || !callee.IsLambda) return false;
  if (!callee.IsLambda) {
    // An error in place of the function is passed on unchanged; any other value that can't be
    // called gives a value error.
    AResult = callee.IsRange || callee.First().Kind != cvkError ? ErrorResult(ceValue) : callee;
    return true;
  }
  std::vector<TFormulaArg> args;
  std::vector<bool> omitted;
  // In an invocation argument 0 is the callee, so the call's own arguments start at 1.
  for (int32_t i = invocation ? 1 : 0; i < ANode.ArgCount(); ++i) {
    // An omitted argument still takes its place in args, which keeps the flags and the later
    // arguments aligned with the parameters.
    omitted.push_back(ANode.Arg(i).IsNil());
    TFormulaArg arg;
    if (!TryFunctionValue(ANode.Arg(i), AScope, arg)) arg = EvalArg(ANode.Arg(i), AScope);
    args.push_back(std::move(arg));
  }
  // std::vector<bool> packs its elements into bits and can't back a span of bool, so the flags are
  // copied to a real array. The extra element keeps its length above zero when there are no
  // arguments.
  std::unique_ptr<bool[]> flags(new bool[omitted.size() + 1]);
  for (std::size_t i = 0; i < omitted.size(); ++i) flags[i] = omitted[i];
  AResult = SpendOnCalls(1) ? InvokeLambda(callee, args, AScope, std::span<const bool>(flags.get(), omitted.size()))
                            : ErrorResult(ceNum);
  return true;
}

TFormulaArg TFormulaEvaluator::EvalLambdaHelper(std::u16string_view AName, std::span<const TFormulaArg> AArgs,
                                                const TEvalScope& AScope) {
  if (AName == u"MAKEARRAY") return EvalMakeArray(AArgs, AScope);
  if (AName == u"REDUCE" || AName == u"SCAN") return EvalFold(AName == u"SCAN", AArgs, AScope);
  // EvalMapLike relies on this check: it reads the first argument as an array and the last as the
  // lambda without testing them again.
  if (AArgs.size() < 2 || !AArgs.back().IsLambda) return ErrorResult(ceValue);
  return EvalMapLike(AName, AArgs, AScope);
}

// MAP, BYROW and BYCOL: one call per cell, row or column; an error ends the whole function.
// MAP takes several arrays of one shape (a smaller one gives "#N/A" past its end) and calls the
// lambda with one element of each.
TFormulaArg TFormulaEvaluator::EvalMapLike(std::u16string_view AName, std::span<const TFormulaArg> AArgs,
                                           const TEvalScope& AScope) {
  const TFormulaArg& lambda = AArgs.back();
  const TFormulaArg block = AsRangeArg(AArgs[0]);
  int32_t rows = block.RowCount, cols = block.ColCount;
  std::vector<TFormulaArg> others;
  if (AName == u"MAP")
    for (std::size_t i = 1; i + 1 < AArgs.size(); ++i) {
      others.push_back(AsRangeArg(AArgs[i]));
      // The result covers the largest height and width: arrays of 2x3 and 3x1 give 3x3, where the
      // first has no third row and the second no columns two and three.
      rows = std::max(rows, others.back().RowCount);
      cols = std::max(cols, others.back().ColCount);
    }
  // Widened to 64 bits before multiplying, as the product of two int32_t sizes can overflow.
  if (TooManyToBuild(static_cast<int64_t>(rows) * cols)) return ErrorResult(ceNum);
  const bool byRow = AName == u"BYROW", byCol = AName == u"BYCOL";
  const int32_t outRows = byCol ? 1 : rows, outCols = byRow ? 1 : cols;
  // All calls are paid for before the first one runs. For a 4x3 block BYROW pays for 4, BYCOL for
  // 3 and MAP for 12.
  if (!SpendOnCalls(int64_t{outRows} * outCols)) return ErrorResult(ceNum);
  std::vector<TCellValue> out;
  out.reserve(static_cast<std::size_t>(outRows) * static_cast<std::size_t>(outCols));
  for (int32_t r = 0; r < outRows; ++r)
    for (int32_t c = 0; c < outCols; ++c) {
      TFormulaArg item;
      if (byRow || byCol) {
        std::vector<TCellValue> line;
        const int32_t count = byRow ? cols : rows;
        for (int32_t k = 0; k < count; ++k) line.push_back(byRow ? block.CellAt(r, k) : block.CellAt(k, c));
        // The line keeps its orientation: one row by cols for BYROW, rows by one column for BYCOL.
        item = TFormulaArg::FromRange(std::move(line), byRow ? 1 : rows, byRow ? cols : 1);
      } else {
        item = TFormulaArg::FromScalar(r < block.RowCount && c < block.ColCount ? block.CellAt(r, c)
                                                                                : TCellValue::FromError(ceNA));
      }
      std::vector<TFormulaArg> call = {item};
      for (const TFormulaArg& other : others)
        call.push_back(TFormulaArg::FromScalar(r < other.RowCount && c < other.ColCount ? other.CellAt(r, c)
                                                                                        : TCellValue::FromError(ceNA)));
      // One output cell per call, so a lambda that returns a range contributes only its First()
      // value.
      const TCellValue value = InvokeLambda(lambda, call, AScope).First();
      if (value.Kind == cvkError) return TFormulaArg::FromScalar(value);
      TFormulaBudget::ChargeTextNow(value);
      out.push_back(value);
    }
  return TFormulaArg::FromRange(std::move(out), outRows, outCols);
}

// REDUCE and SCAN: (initial value, array, lambda); an omitted initial value reads as nothing.
// With only (array, lambda) the first cell starts the accumulator and the fold runs from the
// second cell, so no cell counts twice. A call per cell, as MAP makes: a block of more cells
// than the evaluator builds is "#NUM!" at once, and so are calls past the formula's budget.
TFormulaArg TFormulaEvaluator::EvalFold(bool AScan, std::span<const TFormulaArg> AArgs, const TEvalScope& AScope) {
  const bool hasInitial = AArgs.size() >= 3;
  const TFormulaArg& lambda = AArgs[hasInitial ? 2 : 1];
  if (AArgs.size() < 2 || !lambda.IsLambda) return ErrorResult(ceValue);
  const TFormulaArg block = AsRangeArg(AArgs[hasInitial ? 1 : 0]);
  const int64_t count = block.CellCount();
  if (TooManyToBuild(count)) return ErrorResult(ceNum);
  const TCellValue initial = hasInitial ? AArgs[0].First() : TCellValue();
  // Must come before the first cell is read and before count - 1 is charged. With no cells REDUCE
  // returns its initial value; SCAN has no cells to return, and without an initial value there is
  // nothing to start from.
  if (count == 0) return (AScan || !hasInitial) ? ErrorResult(ceValue) : TFormulaArg::FromScalar(initial);
  if (!SpendOnCalls(hasInitial ? count : count - 1)) return ErrorResult(ceNum);
  // For the cells 1, 2, 3 and a lambda that adds, no initial value means starting at 1 and two
  // calls, giving 3 and then 6; an initial value of 10 means three calls, giving 11, 13 and 16.
  TCellValue acc = hasInitial ? initial : block.CellAtIndex(0);
  std::vector<TCellValue> out;
  if (AScan) out.reserve(static_cast<std::size_t>(count));
  // The first cell gets no call of its own but still needs its place, or the result would be one
  // cell short of the block's shape: 1, 3, 6 for the cells 1, 2, 3.
  if (AScan && !hasInitial) out.push_back(acc);
  for (int64_t i = hasInitial ? 0 : 1; i < count; ++i) {
    const TFormulaArg call[] = {TFormulaArg::FromScalar(acc), TFormulaArg::FromScalar(block.CellAtIndex(i))};
    acc = InvokeLambda(lambda, call, AScope).First();
    // Only the lambda's results are tested. An error in the initial value or in a cell is handed
    // to the lambda, which may deal with it.
    if (acc.Kind == cvkError) return TFormulaArg::FromScalar(acc);
    if (AScan) {
      TFormulaBudget::ChargeTextNow(acc);
      out.push_back(acc);
    }
  }
  if (!AScan) return TFormulaArg::FromScalar(acc);
  return TFormulaArg::FromRange(std::move(out), block.RowCount, block.ColCount);
}

TFormulaArg TFormulaEvaluator::EvalMakeArray(std::span<const TFormulaArg> AArgs, const TEvalScope& AScope) {
  if (AArgs.size() < 3 || !AArgs[2].IsLambda) return ErrorResult(ceValue);
  double rowsValue, colsValue;
  if (!ArgNumber(AArgs[0], DateSystem(), rowsValue) || !ArgNumber(AArgs[1], DateSystem(), colsValue))
    return ErrorResult(ceValue);
  // Fractions are cut before the range test: 2.9 rows become 2, while 0.5 becomes 0 and is
  // rejected below.
  const double rows = std::trunc(rowsValue), cols = std::trunc(colsValue);
  if (rows < 1 || cols < 1) return ErrorResult(ceNum);
  // Larger than a sheet, or than the evaluator builds: an error at once, not an attempt.
  if (rows > MaxRows || cols > MaxColumns || TooManyToBuild(static_cast<int64_t>(rows * cols))) return ErrorResult(ceNum);
  const int32_t nRows = static_cast<int32_t>(rows), nCols = static_cast<int32_t>(cols);
  if (!SpendOnCalls(int64_t{nRows} * nCols)) return ErrorResult(ceNum);
  std::vector<TCellValue> out;
  out.reserve(static_cast<std::size_t>(nRows) * static_cast<std::size_t>(nCols));
  // The lambda gets row and column numbers counted from 1, with the column changing fastest: 2
  // rows, 3 columns and a lambda that multiplies them give 1, 2, 3 and then 2, 4, 6.
  for (int32_t r = 1; r <= nRows; ++r)
    for (int32_t c = 1; c <= nCols; ++c) {
      const TFormulaArg call[] = {TFormulaArg::FromScalar(TCellValue::FromNumber(r)),
                                  TFormulaArg::FromScalar(TCellValue::FromNumber(c))};
      const TCellValue value = InvokeLambda(AArgs[2], call, AScope).First();
      // The first error replaces the whole array, and the cells built so far are dropped.
      if (value.Kind == cvkError) return TFormulaArg::FromScalar(value);
      TFormulaBudget::ChargeTextNow(value);
      out.push_back(value);
    }
  return TFormulaArg::FromRange(std::move(out), nRows, nCols);
}

}  // namespace Quadrivon
