#pragma once
// QUERY(data, query, [headers]): a small SQL-like language over a block of values.
//
//   SELECT * | item {, item}  [WHERE cond]  [GROUP BY col {, col}]  [ORDER BY col [ASC|DESC] {, ...}]
//   [LIMIT n]  [OFFSET n]  [LABEL col 'text' {, col 'text'}]
//
// An item is a column or SUM/AVG/COUNT/MIN/MAX(column); a condition is comparisons of a column
// with a literal joined by AND and OR (AND binds tighter; no parentheses, no NOT). A column is
// named as ColN, as a column letter (A, B, ... AA) within the block, or by its header text
// (ignoring case). The parser resolves the names while it reads, so evaluation touches indexes
// only. Keywords ignore case; the clauses come in the order above, each at most once.
//
// Sorting is stable and O(n log n); rows that compare equal keep their order. Every failure is
// an error value: "#VALUE!" for a query that does not parse (unknown columns included) or bad
// arguments, "#N/A" for empty data, no row passing the filter or an empty slice, "#NUM!" for a
// result too large to build. Nothing raises.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Formula.Builtins.hpp"

namespace Quadrivon {

enum TAggKind : uint8_t { akNone, akSum, akAvg, akCount, akMin, akMax };

struct TSelectItem {
  int32_t ColIndex = 0;  // 0-based data column
  TAggKind Agg = akNone;
  std::u16string OutName;  // the header text of the output column
};

struct TOrderItem {
  int32_t ColIndex = 0;
  bool Desc = false;
};

struct TLabelItem {
  int32_t ColIndex = 0;
  std::u16string LabelText;
};

enum TQueryCompareOp : uint8_t { qcEQ, qcNE, qcLT, qcGT, qcLE, qcGE };

// One comparison of a WHERE clause: column, operator, literal.
struct TQueryComparison {
  int32_t ColIndex = 0;
  TQueryCompareOp Op = qcEQ;
  TCellValue Literal;
};

struct TQueryAst {
  bool SelectAll = false;
  std::vector<TSelectItem> SelectItems;  // as written (SelectAll: empty)
  // The WHERE condition as alternatives of conjunctions: a row passes when every comparison of
  // some alternative holds. No alternative at all: no WHERE, every row passes. (Without
  // parentheses, AND before OR is exactly this shape.)
  std::vector<std::vector<TQueryComparison>> Where;
  std::vector<int32_t> GroupCols;
  std::vector<TOrderItem> OrderItems;
  bool HasLimit = false;
  bool HasOffset = false;
  int64_t LimitN = 0;  // at most INT32_MAX
  int64_t OffsetN = 0;
  std::vector<TLabelItem> Labels;
};

// Parses AText against columns named by AHeaders (one per column). False for any syntax error,
// unknown column or clause out of order.
bool ParseQuery(std::u16string_view AText, const std::vector<std::u16string>& AHeaders, TQueryAst& AAst);

// Runs QUERY over its arguments (data, query text, [header rows]): a block whose first row holds
// the output headers when there are header rows, or a scalar error value. Texts that read as
// dates compare as serials of ADates.
TFormulaArg EvalQuery(std::span<const TFormulaArg> AArgs, TDateSystem ADates);

}  // namespace Quadrivon
