#pragma once
// The data-validation rules of one worksheet: which values a cell accepts (list items, whole
// or decimal numbers, dates, text lengths compared with bounds), the input prompt shown when
// the cell is selected and the error reported when a typed value fails.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TDataValidationType : uint8_t {
  dvtNone = 0,
  dvtList = 1,
  dvtWhole = 2,
  dvtDecimal = 3,
  dvtDate = 4,
  dvtTextLength = 5,
  dvtCustom = 6,
  dvtTime = 7  // a time of day, compared as the fraction of a day
};

enum TDataValidationOperator : uint8_t {
  dvoBetween = 0,
  dvoNotBetween = 1,
  dvoEqual = 2,
  dvoNotEqual = 3,
  dvoGreaterThan = 4,
  dvoLessThan = 5,
  dvoGreaterEqual = 6,
  dvoLessEqual = 7
};

enum TDataValidationErrorStyle : uint8_t { dvesStop = 0, dvesWarning = 1, dvesInformation = 2 };

struct TDataValidationRule {
  std::u16string Name;  // optional; named rules are found by name ignoring ASCII case
  std::vector<TCellRange> Ranges;
  std::u16string PromptTitle;
  std::u16string Prompt;
  bool ShowInputMessage = false;
  TDataValidationType ValidationType = dvtNone;
  TDataValidationOperator Operator_ = dvoBetween;
  std::u16string Formula1;  // first bound, or the list (literal items or a range reference)
  std::u16string Formula2;  // second bound of between and not between
  bool AllowBlank = false;
  bool ShowErrorMessage = false;
  std::u16string ErrorTitle;
  std::u16string Error;
  TDataValidationErrorStyle ErrorStyle = dvesStop;
  // A list rule whose cells offer no drop-down of the items; typed values are still checked.
  bool HideDropDown = false;

  friend bool operator==(const TDataValidationRule&, const TDataValidationRule&) = default;
};

// Raised by a control when a typed value fails its cell's rule. A handler that sets Handled
// decides alone: the control shows no message and takes Accept as the answer.
using TQuadrivonDataValidationEvent = std::function<void(
    TObject* Sender, int32_t ACol, int32_t ARow, const std::u16string& AValue, const TDataValidationRule& ARule,
    const std::u16string& AErrorTitle, const std::u16string& AErrorMessage, TDataValidationErrorStyle AErrorStyle,
    bool& Accept, bool& Handled)>;

// Compares a typed number with a bound: 0 when they are equal within a relative tolerance of
// 1e-12 (absolute 1e-12 near zero), so that 0.30000000000000004 equals 0.3; otherwise the
// sign of AValue - ABound. Every ordering test goes through it, so that no value is both
// equal to a bound and beyond it.
int CompareWithTolerance(double AValue, double ABound) noexcept;

class TDataValidationList : public TObject {
 public:
  void Clear();
  // Appends a copy; a later rule of the same name takes the name over.
  void AddRule(const TDataValidationRule& ARule);
  // Sets the prompt of the named rule, or adds a named rule without ranges that carries it.
  void AddNamedPrompt(std::u16string_view AName, std::u16string_view APrompt, std::u16string_view ATitle, bool AShow);
  void BindNameToRange(std::u16string_view AName, const TCellRange& ARange);
  int32_t Count() const noexcept { return static_cast<int32_t>(FRules.size()); }
  // A copy; an all-empty rule outside 0 .. Count-1.
  TDataValidationRule GetRule(int32_t AIndex) const;

  // The first rule, in list order, with a range that contains the cell.
  bool FindRuleAt(int32_t ACol, int32_t ARow, TDataValidationRule& ARule) const;
  bool FindPromptAt(int32_t ACol, int32_t ARow, std::u16string& ATitle, std::u16string& APrompt) const;
  // Whether AText may be stored in the cell. AListItems: the items of a list rule whose list is
  // a range reference, resolved by the caller; empty otherwise. On false the title and the
  // message are never empty.
  bool ValidateValue(int32_t ACol, int32_t ARow, std::u16string_view AText,
                     const std::vector<std::u16string>& AListItems, std::u16string& AErrorTitle,
                     std::u16string& AErrorMessage, TDataValidationErrorStyle& AErrorStyle) const;

  static bool IsListRangeFormula(std::u16string_view AFormula1);
  static std::vector<std::u16string> ParseListItems(std::u16string_view AFormula1);

  // Range rule: a range wholly deleted goes; so does a rule left with no range and no name.
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);

  // Rewrite the bounds that are formulas or references after rows (AIsRows) or columns of
  // sheet ATargetSheet changed; AOnTargetSheet: this list belongs to that sheet. Literal lists
  // and numbers are left as typed, and a bound is only rewritten when a reference in it changed.
  void AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows, int32_t AStart,
                      int32_t ADelta);
  void AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows, int32_t AStart,
                             int32_t ACount, int32_t AFinalStart);
  // Each bound that is a formula or a reference (not a literal list, number or text) through
  // ARewrite, as a rename of a sheet or a defined name rewrites it; true when any changed.
  bool RewriteFormulas(const TFormulaRewriter& ARewrite) { return RewriteBounds(ARewrite); }

 private:
  void Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta);
  void Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);
  using TBoundRewriter = std::function<std::u16string(std::u16string_view AFormula, bool& AChanged)>;
  bool RewriteBounds(const TBoundRewriter& AAdjust);  // true when any bound changed
  void RebuildNameIndex();
  int32_t FindNamed(std::u16string_view AName) const;
  const TDataValidationRule* RuleAt(int32_t ACol, int32_t ARow) const noexcept;

  std::vector<TDataValidationRule> FRules;
  std::unordered_map<std::u16string, int32_t> FNameIndex;  // upper-cased name -> position
};

}  // namespace Quadrivon
