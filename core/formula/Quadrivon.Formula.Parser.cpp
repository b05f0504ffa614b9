#include "Quadrivon.Formula.Parser.hpp"

#include <algorithm>

#include "Quadrivon.Formula.Tokenizer.hpp"

namespace Quadrivon {

// Appends nodes, argument lists and texts to a tree under construction.
class TAstTreeBuilder {
 public:
  explicit TAstTreeBuilder(TAstTree& ATree) noexcept : FTree(ATree) {}

  int32_t Add(TAstNodeKind AKind) {
    FTree.FNodes.emplace_back().Kind = AKind;
    return static_cast<int32_t>(FTree.FNodes.size() - 1);
  }
  TAstNodeRecord& At(int32_t AIndex) noexcept { return FTree.FNodes[static_cast<std::size_t>(AIndex)]; }
  TAstTextSpan AddText(std::u16string_view AText) {
    const TAstTextSpan span{static_cast<uint32_t>(FTree.FChars.size()), static_cast<uint32_t>(AText.size())};
    FTree.FChars.append(AText);
    return span;
  }
  // Gives the node its arguments (node indexes) and returns its depth.
  int32_t SetArgs(int32_t ANode, const int32_t* AArgs, std::size_t ACount) {
    int32_t deepest = 0;
    for (std::size_t i = 0; i < ACount; ++i)
      if (AArgs[i] >= 0) deepest = std::max<int32_t>(deepest, At(AArgs[i]).Depth);
    TAstNodeRecord& node = At(ANode);
    node.FirstArg = static_cast<uint32_t>(FTree.FArgs.size());
    node.ArgCount = static_cast<uint32_t>(ACount);
    FTree.FArgs.insert(FTree.FArgs.end(), AArgs, AArgs + ACount);
    return SetDepth(ANode, deepest + 1);
  }
  int32_t SetDepth(int32_t ANode, int32_t ADepth) noexcept {
    At(ANode).Depth = static_cast<uint16_t>(std::min<int32_t>(ADepth, UINT16_MAX));
    return ADepth;
  }
  void SetRoot(int32_t ANode) noexcept { FTree.FRoot = ANode; }
  void Reserve(std::size_t ANodes, std::size_t AChars) {
    FTree.FNodes.reserve(ANodes);
    FTree.FChars.reserve(AChars);
  }
  // Gives back what the guess of Reserve left unused: a workbook keeps one tree for each formula
  // text, and 100,000 formulas that differ by a constant hold 100,000 trees.
  void Trim() {
    if (FTree.FNodes.capacity() > FTree.FNodes.size() + FTree.FNodes.size() / 4) FTree.FNodes.shrink_to_fit();
    if (FTree.FChars.capacity() > FTree.FChars.size() + FTree.FChars.size() / 4 + 16) FTree.FChars.shrink_to_fit();
  }
  static const TAstNodeRecord& RecordOf(TAstNode ANode) noexcept {
    return ANode.Tree()->FNodes[static_cast<std::size_t>(ANode.Index())];
  }

 private:
  TAstTree& FTree;
};

namespace {

constexpr std::u16string_view OperatorTexts[] = {u"",   u"+", u"-", u"*",  u"/",  u"^", u"&", u"@", u"=",
                                                 u"<>", u"<", u">", u"<=", u">=", u":", u" ", u","};

// Only the operators written as operator tokens; the range, intersection and union operators are
// read from the references around them.
TAstOperator OperatorOf(std::u16string_view AText) noexcept {
  for (std::size_t i = 1; i <= aopGreaterEqual; ++i)
    if (OperatorTexts[i] == AText) return static_cast<TAstOperator>(i);
  return aopNone;
}

TAstTree ErrorTree() {
  TAstTree tree;
  TAstTreeBuilder builder(tree);
  const int32_t root = builder.Add(ankError);
  builder.At(root).ErrorCode = ceValue;
  builder.SetRoot(root);
  return tree;
}

// One parse: the tokenizer, the current token and the tree being built. The grammar
// levels are methods; each returns the index of the node it built.
class TFormulaParseRun {
 public:
  explicit TFormulaParseRun(std::u16string_view AFormula);
  TAstTree Run();

 private:
  void Next();
  int32_t MakeError(TCellErrorCode ACode);
  int32_t MakeBinary(TAstOperator AOp, int32_t ALeft, int32_t ARight);
  int32_t MakeUnary(TAstOperator AOp, int32_t AOperand);
  bool AtOperator(std::initializer_list<TAstOperator> AOps, TAstOperator& AFound) const;
  template <int32_t (TFormulaParseRun::*Operand)()>
  int32_t ParseInfixLevel(std::initializer_list<TAstOperator> AOps);
  int32_t ParseExpression();
  int32_t ParseComparison();
  int32_t ParseConcat();
  int32_t ParseAddSub();
  int32_t ParseMulDiv();
  int32_t ParsePower();
  int32_t ParsePercent();
  int32_t ParseUnary();
  int32_t ParsePrimary();
  int32_t ParseLiteralOrReference();
  int32_t ParseParenthesised();
  int32_t ParseCall();
  int32_t ParseOperand();
  bool AtIntersection(int32_t ALeft);
  int32_t ParseInvocations(int32_t ACallee);
  bool ParseArgumentList();
  int32_t ParseArrayLiteral();
  bool ParseArrayRows(int32_t& ACols);
  int32_t Fail();

  TFormulaTokenizer FTok;
  TFormulaToken FCurrent;
  TAstOperator FCurrentOp = aopNone;  // the operator FCurrent stands for, if any
  int32_t FPreviousEnd = 0;           // where the token before FCurrent ended
  TAstTree FTree;
  TAstTreeBuilder FBuilder{FTree};
  std::vector<int32_t> FArgStack;  // arguments of the calls and arrays being parsed
  int32_t FNesting = 0;
  bool FTooDeep = false;
  bool FDiscarded = false;  // nodes were dropped: the result is compacted
};

TFormulaParseRun::TFormulaParseRun(std::u16string_view AFormula) {
  FTok.SetFormula(AFormula);
  // Typical formulas hold a node per four to six characters; a guess on the high side
  // saves the vector from growing step by step. Capped, so that a huge hostile text does
  // not reserve memory it will never fill (the depth guard stops it early).
  constexpr std::size_t maxReserved = 8192;
  FBuilder.Reserve(std::min(AFormula.size() / 4 + 4, maxReserved), std::min(AFormula.size(), maxReserved));
}

TAstTree TFormulaParseRun::Run() {
  Next();
  if (FCurrent.Kind == ftEnd) return ErrorTree();
  const int32_t root = ParseExpression();
  if (FTooDeep || FCurrent.Kind != ftEnd) return ErrorTree();
  FBuilder.SetRoot(root);
  if (FDiscarded) return CloneAstNode(FTree.Root());
  FBuilder.Trim();
  return std::move(FTree);
}

void TFormulaParseRun::Next() {
  // Once too deep the answer is fixed; reading on would only cost time.
  if (FTooDeep) {
    FCurrent = TFormulaToken();
    FCurrentOp = aopNone;
    return;
  }
  FPreviousEnd = FCurrent.StartIndex + FCurrent.Length;
  FCurrent = FTok.NextToken();
  FCurrentOp = FCurrent.Kind == ftOperator ? OperatorOf(FCurrent.Text) : aopNone;
}

int32_t TFormulaParseRun::MakeError(TCellErrorCode ACode) {
  const int32_t node = FBuilder.Add(ankError);
  FBuilder.At(node).ErrorCode = ACode;
  return node;
}

int32_t TFormulaParseRun::Fail() {
  FDiscarded = true;
  return MakeError(ceValue);
}

int32_t TFormulaParseRun::MakeBinary(TAstOperator AOp, int32_t ALeft, int32_t ARight) {
  const int32_t node = FBuilder.Add(ankBinary);
  TAstNodeRecord& record = FBuilder.At(node);
  record.Op = AOp;
  record.Left = ALeft;
  record.Right = ARight;
  const int32_t depth = 1 + std::max<int32_t>(FBuilder.At(ALeft).Depth, FBuilder.At(ARight).Depth);
  if (FBuilder.SetDepth(node, depth) > MaxAstDepth) FTooDeep = true;
  return node;
}

int32_t TFormulaParseRun::MakeUnary(TAstOperator AOp, int32_t AOperand) {
  const int32_t node = FBuilder.Add(ankUnary);
  FBuilder.At(node).Op = AOp;
  FBuilder.At(node).Left = AOperand;
  if (FBuilder.SetDepth(node, 1 + FBuilder.At(AOperand).Depth) > MaxAstDepth) FTooDeep = true;
  return node;
}

bool TFormulaParseRun::AtOperator(std::initializer_list<TAstOperator> AOps, TAstOperator& AFound) const {
  if (FCurrentOp == aopNone || std::find(AOps.begin(), AOps.end(), FCurrentOp) == AOps.end()) return false;
  AFound = FCurrentOp;
  return true;
}

// Operand, then as long as one of the level's operators follows, fold it with the next
// operand: every binary operator is left-associative.
template <int32_t (TFormulaParseRun::*Operand)()>
int32_t TFormulaParseRun::ParseInfixLevel(std::initializer_list<TAstOperator> AOps) {
  int32_t left = (this->*Operand)();
  TAstOperator op = aopNone;
  while (AtOperator(AOps, op)) {
    Next();
    const int32_t right = (this->*Operand)();
    left = MakeBinary(op, left, right);
  }
  return left;
}

// Every nested expression (parentheses, arguments, array elements) enters here, so this
// is where the nesting is counted.
int32_t TFormulaParseRun::ParseExpression() {
  if (FNesting >= MaxFormulaNesting) {
    FTooDeep = true;
    return MakeError(ceValue);
  }
  ++FNesting;
  const int32_t node = ParseComparison();
  --FNesting;
  return node;
}

int32_t TFormulaParseRun::ParseComparison() {
  return ParseInfixLevel<&TFormulaParseRun::ParseConcat>(
      {aopEqual, aopNotEqual, aopLess, aopGreater, aopLessEqual, aopGreaterEqual});
}

int32_t TFormulaParseRun::ParseConcat() { return ParseInfixLevel<&TFormulaParseRun::ParseAddSub>({aopConcat}); }

int32_t TFormulaParseRun::ParseAddSub() {
  return ParseInfixLevel<&TFormulaParseRun::ParseMulDiv>({aopAdd, aopSubtract});
}

int32_t TFormulaParseRun::ParseMulDiv() {
  return ParseInfixLevel<&TFormulaParseRun::ParsePower>({aopMultiply, aopDivide});
}

int32_t TFormulaParseRun::ParsePower() { return ParseInfixLevel<&TFormulaParseRun::ParsePercent>({aopPower}); }

// A trailing "%" divides by 100; it binds tighter than "^" and looser than a sign.
int32_t TFormulaParseRun::ParsePercent() {
  int32_t operand = ParseUnary();
  while (FCurrent.Kind == ftOperator && FCurrent.Text == u"%") {
    Next();
    const int32_t hundred = FBuilder.Add(ankNumber);
    FBuilder.At(hundred).Number = 100.0;
    operand = MakeBinary(aopDivide, operand, hundred);
  }
  return operand;
}

// Prefixes repeat and bind tighter than "^": -2^2 is (-2)^2.
int32_t TFormulaParseRun::ParseUnary() {
  TAstOperator op = aopNone;
  if (!AtOperator({aopIntersect, aopAdd, aopSubtract}, op)) return ParsePrimary();
  if (FNesting >= MaxFormulaNesting) {
    FTooDeep = true;
    return MakeError(ceValue);
  }
  ++FNesting;
  Next();
  const int32_t operand = ParseUnary();
  --FNesting;
  return MakeUnary(op, operand);
}

// Reference operators bind tightest: "X:Y" between references that are not one token, and the
// spill reference "A1#" (a call of ANCHORARRAY).
int32_t TFormulaParseRun::ParsePrimary() {
  int32_t node = ParseOperand();
  for (;;) {
    if (FCurrent.Kind == ftColon) {
      Next();
      if (FCurrent.Kind != ftCellRef && FCurrent.Kind != ftRangeRef && FCurrent.Kind != ftSheetRef &&
          FCurrent.Kind != ftFunction && FCurrent.Kind != ftLParen)
        return Fail();
      node = MakeBinary(aopRange, node, ParseOperand());
    } else if (AtIntersection(node)) {
      node = MakeBinary(aopIntersection, node, ParseOperand());
    } else if (FCurrent.Kind == ftError && FCurrent.Text == u"#") {
      Next();
      const int32_t call = FBuilder.Add(ankFunc);
      FBuilder.At(call).Text = FBuilder.AddText(u"ANCHORARRAY");
      if (FBuilder.SetArgs(call, &node, 1) > MaxAstDepth) FTooDeep = true;
      node = call;
    } else {
      return node;
    }
  }
}

// White space, then a reference (or a name, a call, a parenthesis that may give one), after a
// reference: the intersection operator.
bool TFormulaParseRun::AtIntersection(int32_t ALeft) {
  if (FCurrent.StartIndex <= FPreviousEnd) return false;
  if (!MayBeginIntersectionOperand(FCurrent.Kind)) return false;
  const TAstNodeRecord& left = FBuilder.At(ALeft);
  switch (left.Kind) {
    case ankCellRef:
    case ankRange:
    case ankSheetRef:
    case ankTableRef:
    case ankFunc: return true;
    case ankBinary: return left.Op == aopRange || left.Op == aopIntersection || left.Op == aopUnion;
    default: return false;
  }
}

int32_t TFormulaParseRun::ParseOperand() {
  switch (FCurrent.Kind) {
    case ftNumber:
    case ftString:
    case ftBoolean:
    case ftCellRef:
    case ftRangeRef:
    case ftSheetRef:
    case ftTableRef: return ParseLiteralOrReference();
    case ftFunction: return ParseInvocations(ParseCall());
    case ftLParen: return ParseInvocations(ParseParenthesised());
    case ftLBrace: return ParseArrayLiteral();
    case ftEnd: return MakeError(ceValue);
    case ftError: {  // an error literal is a value; any other unreadable token fails
      TCellErrorCode code = ceNone;
      for (uint8_t c = ceDiv0; c <= ceLastError; ++c)
        if (FCurrent.Text == ErrorCodeToString(static_cast<TCellErrorCode>(c))) code = static_cast<TCellErrorCode>(c);
      Next();
      return MakeError(code == ceNone ? ceValue : code);
    }
    default:  // a token that cannot begin an operand
      Next();
      return MakeError(ceValue);
  }
}

int32_t TFormulaParseRun::ParseLiteralOrReference() {
  static constexpr TAstNodeKind kinds[] = {ankError,   ankNumber, ankString, ankBool,     ankError,
                                           ankCellRef, ankRange,  ankError,  ankError,    ankError,
                                           ankError,   ankError,  ankError,  ankSheetRef, ankTableRef};
  const int32_t node = FBuilder.Add(kinds[FCurrent.Kind]);
  TAstNodeRecord& record = FBuilder.At(node);
  record.Text = FBuilder.AddText(FCurrent.Text);
  switch (FCurrent.Kind) {
    case ftNumber: record.Number = FCurrent.Number; break;
    case ftBoolean: record.BooleanValue = SameTextAscii(FCurrent.Text, u"TRUE"); break;
    case ftCellRef:
      record.Col = FCurrent.Col;
      record.Row = FCurrent.Row;
      break;
    case ftRangeRef:
      record.Col2 = FCurrent.Col2;
      record.Row2 = FCurrent.Row2;
      [[fallthrough]];
    case ftSheetRef: {
      record.Col = FCurrent.Col;
      record.Row = FCurrent.Row;
      // "'Jan:Q 2'!A1", a span of sheets written in one pair of quotes, reads as its unquoted
      // form "Jan:'Q 2'!A1": the first sheet's bare name, the range operator, the reference.
      // Sheet names never hold ":", and one holding "[" names another workbook.
      const std::u16string_view sheet = FCurrent.SheetName;
      const std::size_t colon = sheet.find(u':');
      if (colon == std::u16string_view::npos || sheet.find(u'[') != std::u16string_view::npos) {
        record.SheetName = FBuilder.AddText(sheet);
        break;
      }
      record.SheetName = FBuilder.AddText(sheet.substr(colon + 1));
      const int32_t first = FBuilder.Add(ankFunc);
      FBuilder.At(first).Text = FBuilder.AddText(sheet.substr(0, colon));
      FBuilder.At(first).BooleanValue = true;  // a bare name
      Next();
      return MakeBinary(aopRange, first, node);
    }
    case ftTableRef: record.ColumnName = FBuilder.AddText(FCurrent.ColumnName); break;
    default: break;
  }
  Next();
  return node;
}

// No node for the parentheses themselves.
int32_t TFormulaParseRun::ParseParenthesised() {
  Next();
  int32_t inner = ParseExpression();
  // "(A1:B2,C3)": the areas of a union, one after the other.
  while (FCurrent.Kind == ftComma && !FTooDeep) {
    Next();
    inner = MakeBinary(aopUnion, inner, ParseExpression());
  }
  if (FCurrent.Kind != ftRParen) return Fail();
  Next();
  return inner;
}

// The arguments after "(" up to and past ")" onto the argument stack. An omitted argument
// ("IF(A1,1,)", "LCM(,4)") is a nil node: the evaluator reads it as nothing. False without ")".
bool TFormulaParseRun::ParseArgumentList() {
  auto argument = [&] { return FCurrent.Kind == ftComma || FCurrent.Kind == ftRParen ? -1 : ParseExpression(); };
  if (FCurrent.Kind != ftRParen) {
    FArgStack.push_back(argument());
    while (FCurrent.Kind == ftComma) {
      Next();
      FArgStack.push_back(argument());
    }
  }
  if (FCurrent.Kind != ftRParen) return false;
  Next();
  return true;
}

// "LAMBDA(x,x+1)(2)": a value called with arguments is a call of the name "(" whose first
// argument is the value.
int32_t TFormulaParseRun::ParseInvocations(int32_t ACallee) {
  while (FCurrent.Kind == ftLParen && !FTooDeep) {
    const int32_t node = FBuilder.Add(ankFunc);
    FBuilder.At(node).Text = FBuilder.AddText(u"(");
    Next();
    const std::size_t base = FArgStack.size();
    FArgStack.push_back(ACallee);
    if (!ParseArgumentList()) {
      FArgStack.resize(base);
      return Fail();
    }
    if (FBuilder.SetArgs(node, FArgStack.data() + base, FArgStack.size() - base) > MaxAstDepth) FTooDeep = true;
    FArgStack.resize(base);
    ACallee = node;
  }
  return ACallee;
}

// A name with or without an argument list: X and X() give the same node, but for IsBareName.
int32_t TFormulaParseRun::ParseCall() {
  const int32_t node = FBuilder.Add(ankFunc);
  FBuilder.At(node).Text = FBuilder.AddText(FCurrent.Text);
  // "Defines!Rate": a name of that sheet.
  if (!FCurrent.SheetName.empty()) FBuilder.At(node).SheetName = FBuilder.AddText(FCurrent.SheetName);
  Next();
  if (FCurrent.Kind != ftLParen) {
    FBuilder.At(node).BooleanValue = true;  // a bare name: no argument list
    return node;
  }
  Next();
  const std::size_t base = FArgStack.size();
  if (!ParseArgumentList()) {
    FArgStack.resize(base);
    return Fail();
  }
  if (FBuilder.SetArgs(node, FArgStack.data() + base, FArgStack.size() - base) > MaxAstDepth) FTooDeep = true;
  FArgStack.resize(base);
  return node;
}

// {1,2;3,4}: rows of equal length, elements row by row in the arguments.
int32_t TFormulaParseRun::ParseArrayLiteral() {
  const int32_t node = FBuilder.Add(ankArrayLit);
  Next();
  if (FCurrent.Kind == ftRBrace) {
    Next();
    return node;
  }
  if (FNesting >= MaxFormulaNesting) {
    FTooDeep = true;
    return MakeError(ceValue);
  }
  const std::size_t base = FArgStack.size();
  int32_t cols = 0;
  ++FNesting;
  const bool ok = ParseArrayRows(cols);
  --FNesting;
  if (!ok) {
    FArgStack.resize(base);
    return Fail();
  }
  const std::size_t count = FArgStack.size() - base;
  if (FBuilder.SetArgs(node, FArgStack.data() + base, count) > MaxAstDepth) FTooDeep = true;
  FArgStack.resize(base);
  FBuilder.At(node).Col2 = cols;
  FBuilder.At(node).Row2 = static_cast<int32_t>(count) / cols;
  return node;
}

// On a ragged row or a bad separator the offending token is left in place, so the
// leftover-token rule turns the whole formula into "#VALUE!".
bool TFormulaParseRun::ParseArrayRows(int32_t& ACols) {
  for (bool firstRow = true;; firstRow = false) {
    const std::size_t rowStart = FArgStack.size();
    FArgStack.push_back(ParseExpression());
    while (FCurrent.Kind == ftComma) {
      Next();
      FArgStack.push_back(ParseExpression());
    }
    const int32_t width = static_cast<int32_t>(FArgStack.size() - rowStart);
    if (firstRow) ACols = width;
    else if (width != ACols) return false;
    if (FCurrent.Kind == ftRBrace) {
      Next();
      return true;
    }
    if (FCurrent.Kind != ftSemicolon) return false;
    Next();
  }
}

// Copies the subtree under ANode of the source into the builder's tree; returns the copy.
// Trees are never deeper than MaxAstDepth, so the recursion is bounded.
int32_t CopySubtree(TAstNode ANode, TAstTreeBuilder& ATarget) {
  if (ANode.IsNil()) return -1;  // an omitted argument
  const TAstNodeRecord& source = TAstTreeBuilder::RecordOf(ANode);
  const int32_t copy = ATarget.Add(source.Kind);
  {
    TAstNodeRecord record = source;
    record.Text = ATarget.AddText(ANode.Text());
    record.SheetName = ATarget.AddText(ANode.SheetName());
    record.ColumnName = ATarget.AddText(ANode.ColumnName());
    record.FirstArg = 0;
    record.ArgCount = 0;
    record.Left = ANode.Left() ? CopySubtree(ANode.Left(), ATarget) : -1;
    record.Right = ANode.Right() ? CopySubtree(ANode.Right(), ATarget) : -1;
    ATarget.At(copy) = record;
  }
  if (source.ArgCount == 0) return copy;
  std::vector<int32_t> args;
  args.reserve(source.ArgCount);
  for (int32_t i = 0; i < ANode.ArgCount(); ++i) args.push_back(CopySubtree(ANode.Arg(i), ATarget));
  ATarget.SetArgs(copy, args.data(), args.size());
  return copy;
}

}  // namespace

std::u16string_view AstOperatorText(TAstOperator AOp) noexcept {
  return AOp < std::size(OperatorTexts) ? OperatorTexts[AOp] : std::u16string_view();
}

TAstTree TFormulaParser::Parse(std::u16string_view AFormula) {
  try {
    TFormulaParseRun run(AFormula);
    return run.Run();
  } catch (...) {  // only running out of memory can land here; the parser never raises
    try {
      return ErrorTree();
    } catch (...) {
      return TAstTree();
    }
  }
}

TAstTree CloneAstNode(TAstNode ANode) {
  TAstTree tree;
  if (ANode.IsNil()) return tree;
  TAstTreeBuilder builder(tree);
  builder.SetRoot(CopySubtree(ANode, builder));
  return tree;
}

}  // namespace Quadrivon
