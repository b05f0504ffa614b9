#pragma once
// The conditional-format rules of one worksheet: each compares a cell's value with one or two
// bounds and, when the comparison holds, overrides the fill, font colour, bold or italic of
// the cell's resolved format.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TCfOperator : uint8_t {
  cfoCellValue = 0,
  cfoEqual = 1,
  cfoNotEqual = 2,
  cfoGreaterThan = 3,
  cfoLessThan = 4,
  cfoGreaterEqual = 5,
  cfoLessEqual = 6,
  cfoBetween = 7,
  cfoNotBetween = 8,
  cfoContainsText = 9,
  cfoNotContainsText = 10,
  cfoBeginsWith = 11,
  cfoEndsWith = 12
};

struct TConditionalFormatRule {
  std::vector<TCellRange> Ranges;
  TCfOperator Operator_ = cfoCellValue;
  std::u16string Formula1;  // first bound, or the text to look for
  std::u16string Formula2;  // second bound of between and not between
  bool StopIfTrue = false;  // when this rule matches, later rules are not looked at
  bool HasFill = false;
  TCellFillInfo Fill;
  bool HasFontColor = false;
  TColorRef FontColor;
  bool HasBold = false;
  bool Bold = false;
  bool HasItalic = false;
  bool Italic = false;
  // What the rule's format sets beyond the above, not shown here but kept for the file formats, as
  // XML text of the differential format: the font's other settings (underline, strikethrough...),
  // the number format, and the alignment, protection and borders.
  std::u16string DxfFontExtra;
  std::u16string DxfNumFmt;
  std::u16string DxfTail;
  // A rule of a kind this list does not evaluate (a formula, a colour scale, a data bar, an icon
  // set, top/bottom, above average, duplicates, dates...): its type as a file names it
  // ("expression", "colorScale", ...), its other attributes as XML text (' rank="10" bottom="1"')
  // and its child elements as XML text. Such a rule is kept and saved, never matched; its
  // ranges follow structural edits like any other.
  std::u16string OtherType;
  std::u16string OtherAttributes;
  std::u16string OtherContent;
  // Bounds written as formulas ("DATE(2026,4,20)", "$B$1*2") compare with their values, which
  // the formula engine puts here after each calculation (HasBoundValues); a bound that is no
  // formula keeps an empty value. Without them a formula bound compares as its text.
  bool HasBoundValues = false;
  TCellValue BoundValue1;
  TCellValue BoundValue2;

  friend bool operator==(const TConditionalFormatRule&, const TConditionalFormatRule&) = default;
};

// The operator a keyword names ("gte", "startswith", ...; ASCII case and blanks around it
// ignored); cfoCellValue for anything else.
TCfOperator ParseCfOperator(std::u16string_view AText);
// The keyword written for an operator ("greaterEqual"); "cellValue" for cfoCellValue and
// values outside the enumeration.
std::u16string CfOperatorName(TCfOperator AOperator);

class TConditionalFormatList : public TObject {
 public:
  void Clear() {
    FRules.clear();
    FCoverIndex.Reset();
  }
  void AddRule(const TConditionalFormatRule& ARule) {
    FRules.push_back(ARule);
    FCoverIndex.Reset();
  }
  void AddRule(TConditionalFormatRule&& ARule) {
    FRules.push_back(std::move(ARule));
    FCoverIndex.Reset();
  }
  void Reserve(std::size_t ACount) { FRules.reserve(ACount); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FRules.size()); }
  const std::vector<TConditionalFormatRule>& Rules() const noexcept { return FRules; }
  // A copy; an empty rule outside 0 .. Count-1.
  TConditionalFormatRule GetRule(int32_t AIndex) const;
  void DeleteRule(int32_t AIndex);  // indexes outside 0 .. Count-1 are ignored
  // The computed values of rule AIndex's formula bounds (see HasBoundValues); false, with
  // nothing changed, when they are the ones the rule holds already or the index is outside.
  bool SetBoundValues(int32_t AIndex, const TCellValue& AValue1, const TCellValue& AValue2);
  // Removes every range that overlaps ARange; rules left without ranges are deleted.
  void ClearOverlapping(const TCellRange& ARange);

  // Applies the matching rules to AFmt in list order (a later match overrides an earlier one
  // unless that one stops); true when at least one matched. For a number (or a formula with
  // a numeric result) ADisplayText is the number in the regional settings and AIsNumber true.
  bool Evaluate(int32_t ACol, int32_t ARow, std::u16string_view ADisplayText, bool AIsNumber, double ANumber,
                TCellFormat& AFmt) const;
  // Whether any rule's ranges hold the cell (matching or not).
  bool AnyRuleCovers(int32_t ACol, int32_t ARow) const;
  // The rules whose ranges hold the cell, in list order. Past a few ranges (of one rule or of
  // many) they are found through an index of the ranges, made on first use after a change of them,
  // so that the cost per cell grows with the rules covering it, not with all the sheet's ranges.
  void RulesCovering(int32_t ACol, int32_t ARow, std::vector<int32_t>& AIndexes) const;
  // From this many rules, or this many ranges of fewer rules, on, RulesCovering looks through the
  // index.
  static constexpr int32_t IndexedRuleCount = 8;
  static constexpr std::size_t IndexedRangeCount = 8;

  // Range rule: a range wholly deleted goes, and so does a rule left without ranges. A rule's
  // formulas count their relative references from the first cell of its ranges: when that cell is
  // deleted they are offset to count from the cell that comes first after the edit. The edit
  // itself reaches the formulas through AdjustFormulas.
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);
  // The bounds that are formulas (not the text a text rule looks for) and the formulas of kept
  // rules through ARewrite, as a rename of a sheet or a defined name rewrites them; true when any
  // changed.
  bool RewriteFormulas(const TFormulaRewriter& ARewrite);

  // The rules' formulas after rows (AIsRows) or columns of sheet ATargetSheet were inserted,
  // deleted or moved (AOnTargetSheet: this list belongs to that sheet), as cell formulas are
  // rewritten: the formula bounds of value rules ("=$B$1*2") and the formulas of the rules kept
  // for the file formats (an expression, a colour scale's formula thresholds). Text bounds stay as
  // typed, and a formula keeps its text exactly unless a reference in it changed.
  void AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows, int32_t AStart,
                      int32_t ADelta);
  void AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows, int32_t AStart,
                             int32_t ACount, int32_t AFinalStart);

 private:
  void Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta);
  void Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);
  std::vector<TConditionalFormatRule> FRules;  // in order of evaluation
  class TCoverIndex;
  // The index of the rules' ranges; a change of the ranges drops it, a copy of the list makes its
  // own. Made by whichever reader first needs it.
  struct TCoverIndexSlot {
    TCoverIndexSlot() = default;
    TCoverIndexSlot(const TCoverIndexSlot&) noexcept {}
    TCoverIndexSlot& operator=(const TCoverIndexSlot&) noexcept {
      Reset();
      return *this;
    }
    void Reset() noexcept {
      std::lock_guard lock(Mutex);
      Index.reset();
    }
    std::mutex Mutex;
    std::shared_ptr<const TCoverIndex> Index;
  };
  mutable TCoverIndexSlot FCoverIndex;
  std::shared_ptr<const TCoverIndex> CoverIndex() const;
  bool UsesCoverIndex() const noexcept;
};

}  // namespace Quadrivon
