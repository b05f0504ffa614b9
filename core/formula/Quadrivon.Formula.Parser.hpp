#pragma once
// Formula text to syntax tree: a recursive-descent parser over the formula tokenizer.
// It never raises and never returns nothing: whatever cannot be parsed becomes an error
// node "#VALUE!".
//
// A tree is one value, TAstTree: its nodes sit in one vector and refer to their children
// by index, their texts in one character pool. Parsing a formula costs a handful of
// allocations however many nodes it has, freeing a tree is freeing three buffers, and a
// tree holds no pointers, so it can be moved, copied, or shared read-only between cells
// (a std::shared_ptr<const TAstTree>) without any fix-up. Nodes are read through TAstNode,
// a small handle (tree and index) that is valid as long as its tree is.
//
// Depth is bounded: more than MaxFormulaNesting levels of parentheses, calls, array
// constants or prefix operators, or a tree deeper than MaxAstDepth (a long chain of binary
// operators folds into a deep tree), make the whole formula "#VALUE!". So neither the
// parser nor anything that walks a tree recursively can run out of stack.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// The ordinal values are stable.
enum TAstNodeKind : uint8_t {
  ankNumber = 0,
  ankString = 1,
  ankBool = 2,
  ankError = 3,
  ankCellRef = 4,   // single cell on the formula's own sheet
  ankRange = 5,     // cells, whole columns or whole rows, optionally on a named sheet
  ankSheetRef = 6,  // single cell on a named sheet
  ankTableRef = 7,  // structured reference to a table column
  ankUnary = 8,
  ankBinary = 9,
  ankFunc = 10,  // function call, or a bare name
  ankArrayLit = 11
};

// The operator of an ankUnary or ankBinary node, so that evaluation can switch on it;
// TAstNode::Op gives its text.
enum TAstOperator : uint8_t {
  aopNone = 0,
  aopAdd,
  aopSubtract,
  aopMultiply,
  aopDivide,
  aopPower,
  aopConcat,
  aopIntersect,  // "@"
  aopEqual,
  aopNotEqual,
  aopLess,
  aopGreater,
  aopLessEqual,
  aopGreaterEqual,
  aopRange,         // ":" between references that are not one range token (A1:OFFSET(A1,4,0))
  aopIntersection,  // white space between two references: the cells both hold (A1:B3 B2:C4)
  aopUnion          // "," between references inside parentheses: several areas ((A1:B2,C3))
};

constexpr int32_t MaxFormulaNesting = 255;
constexpr int32_t MaxAstDepth = 8192;  // above the longest operator chain an 8192-character formula can hold

class TAstTree;

// How a node is stored inside its tree; read nodes through TAstNode.
struct TAstTextSpan {
  uint32_t Offset = 0;  // in the tree's character pool
  uint32_t Length = 0;
};
struct TAstNodeRecord {
  double Number = 0.0;
  int32_t Col = 0, Row = 0, Col2 = 0, Row2 = 0;
  TAstTextSpan Text, SheetName, ColumnName;
  int32_t Left = -1, Right = -1;        // node indexes, -1 for none
  uint32_t FirstArg = 0, ArgCount = 0;  // a slice of the tree's argument indexes
  TAstNodeKind Kind = ankNumber;
  TCellErrorCode ErrorCode = ceNone;
  bool BooleanValue = false;
  TAstOperator Op = aopNone;
  uint16_t Depth = 1;
};

// A read-only view of one node. Fields a kind does not use read as zero values (0, empty
// text, false, ceNone, a nil node, no arguments); so does every field of a nil node.
class TAstNode {
 public:
  TAstNode() noexcept = default;
  TAstNode(const TAstTree* ATree, int32_t AIndex) noexcept : FTree(ATree), FIndex(AIndex) {}

  bool IsNil() const noexcept { return FTree == nullptr || FIndex < 0; }
  explicit operator bool() const noexcept { return !IsNil(); }

  TAstNodeKind Kind() const noexcept;
  double Number() const noexcept;
  // Literal or reference source text, string content, upper-case function or bare name,
  // table name.
  std::u16string_view Text() const noexcept;
  bool BooleanValue() const noexcept;
  TCellErrorCode ErrorCode() const noexcept;
  int32_t Col() const noexcept;  // cell of a reference, first corner of a range
  int32_t Row() const noexcept;
  int32_t Col2() const noexcept;  // second corner of a range; columns of an array constant
  int32_t Row2() const noexcept;  // ... rows of an array constant
  std::u16string_view SheetName() const noexcept;
  std::u16string_view ColumnName() const noexcept;
  std::u16string_view Op() const noexcept;
  TAstOperator OpCode() const noexcept;
  TAstNode Left() const noexcept;  // the operand of a unary operator, too
  TAstNode Right() const noexcept;
  int32_t ArgCount() const noexcept;
  // A name written without an argument list ("SUM", not "SUM()"): a function passed as a value.
  bool IsBareName() const noexcept { return Kind() == ankFunc && ArgCount() == 0 && BooleanValue(); }
  TAstNode Arg(int32_t AIndex) const noexcept;  // nil outside 0 .. ArgCount - 1
  int32_t Depth() const noexcept;               // 1 for a leaf

  const TAstTree* Tree() const noexcept { return FTree; }
  int32_t Index() const noexcept { return FIndex; }

 private:
  const TAstNodeRecord& Record() const noexcept;
  const TAstTree* FTree = nullptr;
  int32_t FIndex = -1;
};

class TAstTree {
 public:
  TAstNode Root() const noexcept { return TAstNode(this, FRoot); }
  bool IsEmpty() const noexcept { return FRoot < 0; }
  std::size_t NodeCount() const noexcept { return FNodes.size(); }

 private:
  friend class TAstNode;
  friend class TFormulaParser;
  friend class TAstTreeBuilder;

  std::u16string_view SpanText(TAstTextSpan ASpan) const noexcept {
    return std::u16string_view(FChars).substr(ASpan.Offset, ASpan.Length);
  }

  std::vector<TAstNodeRecord> FNodes;
  std::vector<int32_t> FArgs;  // node indexes of arguments and array elements
  std::u16string FChars;
  int32_t FRoot = -1;
};

class TFormulaParser {
 public:
  // The text may begin with "="; the tree of a text that cannot be parsed is one error
  // node "#VALUE!".
  static TAstTree Parse(std::u16string_view AFormula);
};

// A deep copy of the subtree under ANode as a tree of its own; a nil node gives an empty
// tree (whose root is nil).
TAstTree CloneAstNode(TAstNode ANode);

// The text of an operator ("+", "<>", "@"); empty for aopNone.
std::u16string_view AstOperatorText(TAstOperator AOp) noexcept;

// ---- TAstNode, inline: the evaluator reads these in its innermost loop ----

inline const TAstNodeRecord& TAstNode::Record() const noexcept { return FTree->FNodes[FIndex]; }
inline TAstNodeKind TAstNode::Kind() const noexcept { return IsNil() ? ankNumber : Record().Kind; }
inline double TAstNode::Number() const noexcept { return IsNil() ? 0.0 : Record().Number; }
inline bool TAstNode::BooleanValue() const noexcept { return !IsNil() && Record().BooleanValue; }
inline TCellErrorCode TAstNode::ErrorCode() const noexcept { return IsNil() ? ceNone : Record().ErrorCode; }
inline int32_t TAstNode::Col() const noexcept { return IsNil() ? 0 : Record().Col; }
inline int32_t TAstNode::Row() const noexcept { return IsNil() ? 0 : Record().Row; }
inline int32_t TAstNode::Col2() const noexcept { return IsNil() ? 0 : Record().Col2; }
inline int32_t TAstNode::Row2() const noexcept { return IsNil() ? 0 : Record().Row2; }
inline int32_t TAstNode::Depth() const noexcept { return IsNil() ? 0 : Record().Depth; }
inline std::u16string_view TAstNode::Text() const noexcept {
  return IsNil() ? std::u16string_view() : FTree->SpanText(Record().Text);
}
inline std::u16string_view TAstNode::SheetName() const noexcept {
  return IsNil() ? std::u16string_view() : FTree->SpanText(Record().SheetName);
}
inline std::u16string_view TAstNode::ColumnName() const noexcept {
  return IsNil() ? std::u16string_view() : FTree->SpanText(Record().ColumnName);
}
inline TAstOperator TAstNode::OpCode() const noexcept { return IsNil() ? aopNone : Record().Op; }
inline std::u16string_view TAstNode::Op() const noexcept { return AstOperatorText(OpCode()); }
inline TAstNode TAstNode::Left() const noexcept { return IsNil() ? TAstNode() : TAstNode(FTree, Record().Left); }
inline TAstNode TAstNode::Right() const noexcept { return IsNil() ? TAstNode() : TAstNode(FTree, Record().Right); }
inline int32_t TAstNode::ArgCount() const noexcept { return IsNil() ? 0 : static_cast<int32_t>(Record().ArgCount); }
inline TAstNode TAstNode::Arg(int32_t AIndex) const noexcept {
  if (AIndex < 0 || AIndex >= ArgCount()) return TAstNode();
  return TAstNode(FTree, FTree->FArgs[Record().FirstArg + static_cast<uint32_t>(AIndex)]);
}

}  // namespace Quadrivon
