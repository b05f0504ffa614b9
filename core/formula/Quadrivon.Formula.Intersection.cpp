// Formulas written before dynamic arrays. Their program read every range standing where one
// value is taken at the formula's own row or column (implicit intersection), and showed the
// top-left value of an array result. This engine evaluates formulas as arrays, so such a
// formula is kept with "@" at each of those places, which gives the same values and keeps the
// meaning when the formula is edited, copied or filled. Saving takes the "@" out again where
// the plain form means the same.

#include "Quadrivon.Formula.Intersection.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

enum TNodeKind : uint8_t {
  nkOther,
  nkCell,
  nkBlock,
  nkName,
  nkArray,
  nkCall,
  nkGroup,
  nkUnion,
  nkJoined,
  nkUnary,
  nkAt,
  nkOperands
};

struct TNode {
  TNodeKind Kind = nkOther;
  int32_t Token = 0;  // the node's first token
  int32_t Last = -1;  // of "@": the last token of its operand
  std::vector<int32_t> Kids;
};

// How the program that wrote the formula took a value at a place.
enum TPlace : uint8_t {
  plValue,  // one value: a range there is intersected, an array gives its top-left value
  plWhole,  // a reference or array as it stands (SUM's arguments, INDEX's reference)
  plArray   // evaluated as arrays throughout (SUMPRODUCT's arguments)
};

// A recursive descent over the tokens that keeps only what decides where values are taken:
// operators make their operands single values whatever their precedence, so one flat level
// of binary operators is enough.
class TShapeParser {
 public:
  explicit TShapeParser(std::vector<TFormulaToken>& ATokens) : T(ATokens) {}

  bool Parse(int32_t& ARoot) {
    if (Kind(FPos) == ftOperator && T[0].Text == u"=") ++FPos;
    ARoot = Expression();
    return ARoot >= 0 && FPos == static_cast<int32_t>(T.size());
  }

  std::vector<TNode> Nodes;

 private:
  TFormulaTokenKind Kind(int32_t AAt) const noexcept {
    return AAt < static_cast<int32_t>(T.size()) ? T[AAt].Kind : ftEnd;
  }
  bool IsOperator(int32_t AAt, std::u16string_view AText) const noexcept {
    return Kind(AAt) == ftOperator && T[AAt].Text == AText;
  }
  int32_t Add(TNodeKind AKind, int32_t AToken) {
    Nodes.push_back({AKind, AToken, -1, {}});
    return static_cast<int32_t>(Nodes.size()) - 1;
  }

  // Each level of the tree counts against one limit, so that neither this parse nor the walk
  // over its tree goes deep whatever the text.
  struct TLevels {
    int32_t& Depth;
    int32_t Taken = 0;
    bool Take() { return ++Taken, ++Depth <= MaxDepth; }
    ~TLevels() { Depth -= Taken; }
  };
  static constexpr int32_t MaxDepth = 256;

  int32_t Expression() {
    TLevels levels{FDepth};
    if (!levels.Take()) return -1;
    const int32_t start = FPos;
    int32_t first = Unary();
    if (first < 0) return -1;
    int32_t node = -1;
    while (Kind(FPos) == ftOperator && T[FPos].Text != u"@" && T[FPos].Text != u"%") {
      ++FPos;
      const int32_t next = Unary();
      if (next < 0) return -1;
      if (node < 0) {
        node = Add(nkOperands, start);
        Nodes[node].Kids.push_back(first);
      }
      Nodes[node].Kids.push_back(next);
    }
    return node < 0 ? first : node;
  }

  int32_t Unary() {
    TLevels levels{FDepth};
    const int32_t start = FPos;
    if (IsOperator(FPos, u"+") || IsOperator(FPos, u"-") || IsOperator(FPos, u"@")) {
      const bool at = T[FPos].Text == u"@";
      ++FPos;
      if (!levels.Take()) return -1;
      const int32_t operand = Unary();
      if (operand < 0) return -1;
      const int32_t node = Add(at ? nkAt : nkUnary, start);
      Nodes[node].Kids.push_back(operand);
      Nodes[node].Last = FPos - 1;
      return node;
    }
    int32_t node = Primary();
    // A reference built with ":" from parts (A1:INDEX(...)), or as the intersection of two
    // written with a space between them (C1:D5 C2:E3), is a reference as a whole.
    while (node >= 0 && (Kind(FPos) == ftColon || AtIntersection(node))) {
      if (Kind(FPos) == ftColon) ++FPos;
      if (!levels.Take()) return -1;
      const int32_t right = Primary();
      if (right < 0) return -1;
      const int32_t joined = Add(nkJoined, start);
      Nodes[joined].Kids = {node, right};
      node = joined;
    }
    while (node >= 0 && IsOperator(FPos, u"%")) {
      ++FPos;
      if (!levels.Take()) return -1;
      const int32_t percent = Add(nkUnary, start);
      Nodes[percent].Kids.push_back(node);
      node = percent;
    }
    return node;
  }

  int32_t Primary() {
    const int32_t at = FPos;
    switch (Kind(at)) {
      case ftNumber:
      case ftString:
      case ftBoolean:
      case ftError: ++FPos; return Add(nkOther, at);
      case ftCellRef:
      case ftSheetRef: ++FPos; return Add(nkCell, at);
      case ftRangeRef: ++FPos; return Add(nkBlock, at);
      case ftTableRef: {
        ++FPos;
        // "[@Column]" and "[#This Row]" name the formula's own row already.
        const std::u16string& text = T[at].ColumnName.empty() ? T[at].Text : T[at].ColumnName;
        const bool ownRow =
            text.find(u'@') != std::u16string::npos || AsciiUpperCase(text).find(u"#THIS ROW") != std::u16string::npos;
        return Add(ownRow ? nkCell : nkBlock, at);
      }
      case ftFunction: {
        ++FPos;
        if (Kind(FPos) != ftLParen) return Add(nkName, at);
        ++FPos;
        const int32_t call = Add(nkCall, at);
        if (Kind(FPos) == ftRParen) {
          ++FPos;
          return call;
        }
        for (;;) {
          int32_t arg;
          if (Kind(FPos) == ftComma || Kind(FPos) == ftRParen) arg = Add(nkOther, FPos);  // omitted
          else if ((arg = Expression()) < 0) return -1;
          Nodes[call].Kids.push_back(arg);
          if (Kind(FPos) == ftComma) {
            ++FPos;
            continue;
          }
          if (Kind(FPos) != ftRParen) return -1;
          ++FPos;
          return call;
        }
      }
      case ftLParen: {
        ++FPos;
        const int32_t group = Add(nkGroup, at);
        for (;;) {
          const int32_t inner = Expression();
          if (inner < 0) return -1;
          Nodes[group].Kids.push_back(inner);
          if (Kind(FPos) == ftComma) {
            ++FPos;
            Nodes[group].Kind = nkUnion;  // (A1:A3,C1:C3)
            continue;
          }
          if (Kind(FPos) != ftRParen) return -1;
          ++FPos;
          return group;
        }
      }
      case ftLBrace: {
        while (FPos < static_cast<int32_t>(T.size()) && T[FPos].Kind != ftRBrace) ++FPos;
        if (Kind(FPos) != ftRBrace) return -1;
        ++FPos;
        return Add(nkArray, at);
      }
      default: return -1;
    }
  }

  // White space after a reference, then another (or a name, a call, a parenthesis).
  bool AtIntersection(int32_t ALeft) const noexcept {
    if (!MayBeginIntersectionOperand(Kind(FPos))) return false;
    const TFormulaToken& before = T[FPos - 1];
    if (T[FPos].StartIndex <= before.StartIndex + before.Length) return false;
    switch (Nodes[ALeft].Kind) {
      case nkCell:
      case nkBlock:
      case nkName:
      case nkCall:
      case nkGroup:
      case nkUnion:
      case nkJoined: return true;
      default: return false;
    }
  }

  std::vector<TFormulaToken>& T;
  int32_t FPos = 0;
  int32_t FDepth = 0;
};

bool IsOneOf(std::u16string_view AName, std::initializer_list<std::u16string_view> ANames) {
  return std::find(ANames.begin(), ANames.end(), AName) != ANames.end();
}

// Functions whose arguments the program evaluated as arrays even in a plain formula (the newer
// array functions among them).
bool EvaluatesArgumentsAsArrays(std::u16string_view AName) {
  return IsOneOf(AName, {u"SUMPRODUCT", u"SUMX2MY2",     u"SUMX2PY2",     u"SUMXMY2",  u"MDETERM",         u"LOOKUP",
                         u"CORREL",     u"PEARSON",      u"RSQ",          u"SLOPE",    u"INTERCEPT",       u"STEYX",
                         u"COVAR",      u"COVARIANCE.P", u"COVARIANCE.S", u"FORECAST", u"FORECAST.LINEAR", u"TTEST",
                         u"T.TEST",     u"FTEST",        u"F.TEST",       u"CHITEST",  u"CHISQ.TEST",      u"PROB"}) ||
         FunctionReturnsArray(FindCoreFunction(AName)) || IsDynamicArraySpillFunction(AName);
}

class TIntersectionWalk {
 public:
  TIntersectionWalk(const std::vector<TFormulaToken>& ATokens, const std::vector<TNode>& ANodes,
                    const TRangeNames* ARangeNames)
      : T(ATokens), N(ANodes), FRangeNames(ARangeNames) {}

  std::vector<int32_t> Inserts;  // tokens to put "@" before
  // Of those, the ones whose array would not reach the cell as a spill: before ranges, and
  // before calls inside the arguments of other calls.
  int32_t HiddenInserts = 0;
  bool AtElsewhere = false;      // an "@" stands where the program took a whole reference or array

  // Whether the node gives an array once the "@" are in: an array constant, or a call repeated
  // over one, reaching up to here.
  bool Walk(int32_t ANode, TPlace APlace) {
    const TNode& n = N[ANode];
    bool array = false;
    switch (n.Kind) {
      case nkBlock:
        if (APlace == plValue) Insert(n.Token, true);
        return false;
      case nkName:
        if (APlace == plValue && FRangeNames && FRangeNames->count(AsciiUpperCase(T[n.Token].Text)))
          Insert(n.Token, true);
        return false;
      case nkArray: return true;
      case nkGroup:
        for (int32_t kid : n.Kids) array = Walk(kid, APlace) || array;
        return array;
      case nkJoined:  // A1:INDEX(...), a block like A1:B3
        if (APlace == plValue) Insert(n.Token, true);
        [[fallthrough]];
      case nkUnion:
        for (int32_t kid : n.Kids) Walk(kid, plWhole);
        return false;
      case nkAt:
        if (APlace != plValue) AtElsewhere = true;
        Walk(n.Kids[0], plWhole);
        return false;  // one value of whatever is inside
      case nkUnary:
      case nkOperands:
        for (int32_t kid : n.Kids) array = Walk(kid, APlace == plArray ? plArray : plValue) || array;
        return array;
      case nkCall: return WalkCall(n, APlace);
      default: return false;
    }
  }

 private:
  void Insert(int32_t AToken, bool AHidden) {
    Inserts.push_back(AToken);
    if (AHidden) ++HiddenInserts;
  }

  // An array in an argument of one value repeats the call, and one in an argument whose value
  // the call gives back (IF's) comes back; arguments that take arrays keep them.
  bool WalkCall(const TNode& ACall, TPlace APlace) {
    const std::u16string name = CanonicalFunctionName(T[ACall.Token].Text);
    const int32_t count = static_cast<int32_t>(ACall.Kids.size());
    const bool single = APlace == plValue && MayGiveSeveral(name, ACall);
    // A call of a spilling function is a dynamic-array formula even where it gives one value.
    if (single) Insert(ACall.Token, !FAtTop || IsDynamicArraySpillFunction(name));
    bool array = false;
    const bool atTop = FAtTop;
    for (int32_t k = 0; k < count; ++k) {
      const TPlace place = ArgumentPlace(name, k, count, APlace);
      const bool back = GivesArgumentBack(name, k, count);
      FAtTop = atTop && back;
      if (Walk(ACall.Kids[k], place) && (place == plValue || back)) array = true;
    }
    FAtTop = atTop;
    return array && !single;
  }

  bool MayGiveSeveral(const std::u16string& AName, const TNode& ACall) const {
    if (IsOneOf(AName, {u"INDEX", u"OFFSET", u"INDIRECT", u"XLOOKUP"}) || IsDynamicArraySpillFunction(AName) ||
        FunctionReturnsArray(FindCoreFunction(AName)))
      return true;
    // ROW(L3:Q8) and COLUMN(M4:P9) give one number a row or column; ROW() and ROW(A5) one.
    return IsOneOf(AName, {u"ROW", u"COLUMN"}) && !ACall.Kids.empty() && N[ACall.Kids[0]].Kind != nkCell &&
           N[ACall.Kids[0]].Kind != nkOther;
  }

  // The arguments whose value the call gives back: IF's and CHOOSE's choices, IFERROR's value.
  static bool GivesArgumentBack(const std::u16string& AName, int32_t AIndex, int32_t ACount) {
    if (AName == u"IF" || AName == u"CHOOSE") return AIndex > 0;
    if (AName == u"IFS") return AIndex % 2 == 1;
    if (AName == u"IFERROR" || AName == u"IFNA") return true;
    if (AName == u"SWITCH") return AIndex > 0 && (AIndex % 2 == 0 || AIndex + 1 == ACount);
    return false;
  }

  static TPlace ArgumentPlace(const std::u16string& AName, int32_t AIndex, int32_t ACount, TPlace ACallPlace) {
    if (ACallPlace == plArray) return plArray;
    // An argument the call gives back is taken where the call stands; the conditions and the
    // value CHOOSE and SWITCH choose by are one value.
    if (GivesArgumentBack(AName, AIndex, ACount)) return ACallPlace;
    if (AName == u"IF" || AName == u"IFS" || AName == u"CHOOSE" || AName == u"SWITCH") return plValue;
    if (AName == u"INDEX") return AIndex == 0 ? plArray : plValue;
    if (AName == u"OFFSET") return AIndex == 0 ? plWhole : plValue;
    if (AName == u"INDIRECT") return plValue;
    // One text or number an argument, though the table lets any number of them be ranges.
    if (AName == u"CONCATENATE") return plValue;
    if (AName == u"VLOOKUP" || AName == u"HLOOKUP") return AIndex == 1 ? plWhole : plValue;
    if (EvaluatesArgumentsAsArrays(AName)) return plArray;
    const Builtins::TFunctionSpec* entry = FindCoreFunction(AName);
    // Functions this engine does not know, and its own newer forms (LET, LAMBDA, MAP...), are
    // left as they stand.
    if (!entry) return plArray;
    return AIndex < 32 && (SingleValueArgMask(entry) >> AIndex & 1u) ? plValue : plWhole;
  }

  const std::vector<TFormulaToken>& T;
  const std::vector<TNode>& N;
  const TRangeNames* FRangeNames;
  bool FAtTop = true;  // the value walked reaches the cell (through operators and IF's choices)
};

struct TShape {
  std::vector<TFormulaToken> Tokens;
  std::vector<TNode> Nodes;
  int32_t Root = -1;
};

bool ReadTokens(std::u16string_view AFormula, std::vector<TFormulaToken>& ATokens) {
  TFormulaTokenizer tokenizer;
  tokenizer.SetFormula(AFormula);
  for (TFormulaToken t = tokenizer.NextToken(); t.Kind != ftEnd; t = tokenizer.NextToken()) {
    if (ATokens.size() >= 100000 || t.Kind == ftSemicolon) return false;
    ATokens.push_back(std::move(t));
  }
  return !ATokens.empty();
}

bool ParseShape(TShape& AShape) {
  TShapeParser parser(AShape.Tokens);
  const bool ok = parser.Parse(AShape.Root);
  AShape.Nodes = std::move(parser.Nodes);
  return ok;
}

bool ReadShape(std::u16string_view AFormula, TShape& AShape) {
  return ReadTokens(AFormula, AShape.Tokens) && ParseShape(AShape);
}

// All the walk over a formula's tokens looks at, as a text: the kind of each token, and the
// text of operators, names, calls and table references. References and constants count by
// their kind alone, so formulas filled down a column share one key; names are kept whole, as
// Region1 and Region2 may stand for a block and a cell.
void AppendKeyText(std::u16string& AKey, std::u16string_view AText) {
  AKey.push_back(static_cast<char16_t>(AText.size() & 0xFFFF));
  AKey.push_back(static_cast<char16_t>(AText.size() >> 16));
  AKey.append(AText);
}

std::u16string ShapeKey(const std::vector<TFormulaToken>& ATokens) {
  std::u16string key;
  for (const TFormulaToken& t : ATokens) {
    key.push_back(static_cast<char16_t>(t.Kind));
    if (t.Kind == ftOperator || t.Kind == ftFunction || t.Kind == ftTableRef) AppendKeyText(key, t.Text);
    if (t.Kind == ftTableRef) AppendKeyText(key, t.ColumnName);
  }
  return key;
}

// Whether the formula can be one without a range, an array constant, a call or (when the
// workbook has names of blocks) a name; then it needs no "@" anywhere and no tokenizing.
bool PlainOfArrays(std::u16string_view AFormula, const TRangeNames* ARangeNames) noexcept {
  if (ARangeNames && !ARangeNames->empty()) return false;
  for (std::size_t i = 0; i < AFormula.size(); ++i) {
    const char16_t c = AFormula[i];
    if (c == u'"' || c == u'\'') {
      const std::size_t close = AFormula.find(c, i + 1);
      if (close == std::u16string_view::npos) return false;
      i = close;
    } else if (c == u':' || c == u'{' || c == u'(' || c == u'[' || c == u'@') {
      return false;
    }
  }
  return true;
}

// The formula without the "@" written as operators (not those in texts, quoted sheet names or
// table brackets).
std::u16string WithoutAt(std::u16string_view AFormula) {
  std::u16string text;
  text.reserve(AFormula.size());
  char16_t quote = 0;
  int32_t brackets = 0;
  for (const char16_t c : AFormula) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'[') {
      ++brackets;
    } else if (c == u']') {
      brackets = std::max(brackets - 1, 0);
    } else if (c == u'@' && brackets == 0) {
      continue;
    }
    text.push_back(c);
  }
  return text;
}

// The formula without its leading "@".
std::u16string WithoutLeadingAt(std::u16string_view AFormula) {
  std::u16string text(AFormula);
  const std::size_t lead = !text.empty() && text.front() == u'=' ? 1 : 0;
  while (text.size() > lead && text[lead] == u'@') text.erase(lead, 1);
  return text;
}

}  // namespace

bool IsRangeNameFormula(std::u16string_view AFormula) {
  const std::vector<TFormulaToken> tokens = TokenizeFormula(AFormula);
  const std::size_t first = !tokens.empty() && tokens[0].Kind == ftOperator && tokens[0].Text == u"=" ? 1 : 0;
  if (tokens.size() != first + 1 || tokens[first].Kind != ftRangeRef) return false;
  const TFormulaToken& t = tokens[first];
  return !(t.Col == t.Col2 && t.Row == t.Row2 && t.Col > 0 && t.Row > 0);  // "A1:A1" is one cell
}

TRangeNames WorkbookRangeNames(const TWorkbook& ABook) {
  TRangeNames names;
  for (const auto& [key, formula] : ABook.NamedFormulas())
    if (IsRangeNameFormula(formula)) names.insert(key);
  for (const auto& sheet : ABook.Sheets())
    for (const auto& [key, local] : sheet->LocalNames())
      if (IsRangeNameFormula(local.Formula)) names.insert(key);
  return names;
}

namespace {

// IntersectionForm of a formula whose shape is read.
std::u16string IntersectionFormOfShape(std::u16string_view AFormula, const TShape& AShape,
                                       const TRangeNames* ARangeNames) {
  TIntersectionWalk walk(AShape.Tokens, AShape.Nodes, ARangeNames);
  const bool arrayAtTop = walk.Walk(AShape.Root, plValue);
  std::vector<int32_t> at;
  for (int32_t token : walk.Inserts) at.push_back(AShape.Tokens[token].StartIndex);
  // An array constant that reaches the top gave its first element: "@" before the whole.
  const TNode& root = AShape.Nodes[AShape.Root];
  if (arrayAtTop) {
    if (root.Kind == nkGroup) at.push_back(AShape.Tokens[root.Token].StartIndex);
    else
      return AFormula.front() == u'=' ? u"=@(" + std::u16string(AFormula.substr(1)) + u")"
                                      : u"@(" + std::u16string(AFormula) + u")";
  }
  if (at.empty()) return std::u16string(AFormula);
  std::sort(at.begin(), at.end());
  std::u16string text;
  text.reserve(AFormula.size() + at.size());
  std::size_t from = 0;
  for (int32_t position : at) {
    const std::size_t p = std::min(static_cast<std::size_t>(position), AFormula.size());
    text.append(AFormula.substr(from, p - from));
    text.push_back(u'@');
    from = p;
  }
  text.append(AFormula.substr(from));
  return text;
}

// The memos keep at most this many shapes; a sheet of more kinds of formulas reads the rest
// one by one.
constexpr std::size_t MaxRememberedShapes = 4096;

}  // namespace

std::u16string IntersectionForm(std::u16string_view AFormula, const TRangeNames* ARangeNames) {
  if (PlainOfArrays(AFormula, ARangeNames)) return std::u16string(AFormula);
  TShape shape;
  if (!ReadShape(AFormula, shape)) return std::u16string(AFormula);
  return IntersectionFormOfShape(AFormula, shape, ARangeNames);
}

void TIntersectionForms::Apply(std::u16string& AFormula) {
  if (PlainOfArrays(AFormula, FRangeNames)) return;
  TShape shape;
  if (!ReadTokens(AFormula, shape.Tokens)) return;
  std::u16string key = ShapeKey(shape.Tokens);
  const auto found = FChangesByShape.find(key);
  if (found != FChangesByShape.end() && !found->second) return;
  if (!ParseShape(shape)) {
    if (found == FChangesByShape.end() && FChangesByShape.size() < MaxRememberedShapes)
      FChangesByShape.emplace(std::move(key), false);
    return;
  }
  std::u16string form = IntersectionFormOfShape(AFormula, shape, FRangeNames);
  if (found == FChangesByShape.end() && FChangesByShape.size() < MaxRememberedShapes)
    FChangesByShape.emplace(std::move(key), form.size() != AFormula.size());
  AFormula = std::move(form);
}

bool TIntersectionForms::MentionsName(std::u16string_view AFormula) {
  const std::vector<TFormulaToken> tokens = TokenizeFormula(AFormula);
  bool mentions = false;
  for (std::size_t i = 0; i < tokens.size() && !mentions; ++i)
    mentions = tokens[i].Kind == ftFunction && (i + 1 == tokens.size() || tokens[i + 1].Kind != ftLParen);
  return mentions;
}

bool TPlainFileForms::Apply(std::u16string_view AFormula, std::u16string& APlain) {
  if (PlainOfArrays(AFormula, FRangeNames)) {
    APlain.assign(AFormula);
    return true;
  }
  TShape shape;
  const bool tokens = ReadTokens(AFormula, shape.Tokens);
  std::u16string key = tokens ? ShapeKey(shape.Tokens) : std::u16string();
  TAnswer answer = paAsWritten;
  if (const auto found = FByShape.find(key); tokens && found != FByShape.end()) {
    answer = found->second;
  } else if (tokens && ParseShape(shape)) {
    TIntersectionWalk walk(shape.Tokens, shape.Nodes, FRangeNames);
    // An array that reaches the cell spills there, and the spill marks the formula; the other
    // places read otherwise without their "@".
    walk.Walk(shape.Root, plValue);
    answer = walk.HiddenInserts > 0 || walk.AtElsewhere ? paMarked : paWithoutAt;
    if (FByShape.size() < MaxRememberedShapes) FByShape.emplace(std::move(key), answer);
  }
  if (answer == paMarked) return false;
  APlain = answer == paWithoutAt ? WithoutAt(AFormula) : WithoutLeadingAt(AFormula);
  return true;
}

std::u16string SingleCallForm(std::u16string_view AFormula) {
  TShape shape;
  if (AFormula.find(u'@') == std::u16string_view::npos || !ReadShape(AFormula, shape)) return std::u16string(AFormula);
  // Where "@" stands, "SINGLE(" (an opening), and after its operand ")" (a closing).
  std::vector<std::pair<std::size_t, bool>> edits;
  for (const TNode& n : shape.Nodes) {
    if (n.Kind != nkAt || n.Last < 0) continue;
    const TFormulaToken& last = shape.Tokens[n.Last];
    edits.emplace_back(static_cast<std::size_t>(shape.Tokens[n.Token].StartIndex), true);
    edits.emplace_back(static_cast<std::size_t>(last.StartIndex + last.Length), false);
  }
  // At one place the closings of inner operands come before an opening.
  std::sort(edits.begin(), edits.end(), [](const auto& A, const auto& B) {
    return A.first != B.first ? A.first < B.first : A.second < B.second;
  });
  std::u16string text;
  std::size_t from = 0;
  for (const auto& [at, opening] : edits) {
    const std::size_t p = std::min(at, AFormula.size());
    text.append(AFormula.substr(from, p - from));
    text += opening ? u"SINGLE(" : u")";
    from = opening ? std::min(p + 1, AFormula.size()) : p;
  }
  text.append(AFormula.substr(from));
  return text;
}

bool PlainFileForm(std::u16string_view AFormula, std::u16string& APlain, const TRangeNames* ARangeNames) {
  TPlainFileForms once;
  once.SetRangeNames(ARangeNames);
  return once.Apply(AFormula, APlain);
}

}  // namespace Quadrivon
