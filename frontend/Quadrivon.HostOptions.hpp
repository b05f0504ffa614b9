#pragma once
// What both spreadsheet controls publish as grouped settings: the behaviour, view, protection and
// sheet-tab-bar option objects and a defined-name accessor over the workbook. The option objects
// only hold values and report changes through OnChanged; the control that owns them applies the
// settings in its handler. The event types of the controls' notifications and the enumerations
// the grid controller shares with these options come with Quadrivon.Grid.Events.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quadrivon.Grid.Events.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
class TWorkbook;
}

namespace Quadrivon::Frontend {

enum TQuadrivonTabKey : uint8_t { tkNextCell = 0, tkNextControl = 1 };

// ---- option values, with their defaults ----

struct TQuadrivonBehaviorValues {
  bool AllowEdit = true;
  bool AllowDelete = true;
  bool AllowInsert = true;  // also needed to add, remove and hide sheets
  bool AllowFormat = true;
  bool AllowCopy = true;
  bool AllowPaste = true;
  bool AllowRichTextEdit = true;
  bool AllowDragFill = true;
  bool AllowDragMove = true;
  bool FormulaAutoComplete = true;
  bool AutoCalculate = true;
  bool HistoryEnabled = true;  // the undo manager's enabled flag
  int32_t HistoryLimit = 100;  // the undo manager's levels; at least 1
  TQuadrivonEnterMoves EnterMoves = emDown;
  TQuadrivonTabKey TabKey = tkNextCell;
  friend bool operator==(const TQuadrivonBehaviorValues&, const TQuadrivonBehaviorValues&) = default;
};

struct TQuadrivonViewValues {
  bool GridLines = true;
  bool Headers = true;
  bool ShowFormulas = false;
  bool ShowZeros = true;
  bool R1C1 = false;
  bool HorzScrollBar = true;
  bool VertScrollBar = true;
  bool CapsuleScrollBar = true;
  uint32_t GridLineColor = 0xD0D0D0;  // 0x00BBGGRR
  bool AutoRowHeight = true;
  uint32_t FreezeLineColor = 0x808080;
  bool SmoothDrawing = true;
  bool LiveRowColResize = true;
  int32_t RowHeaderWidth = 40;  // pixels at 96 DPI; at least 1
  bool AutoRowHeaderWidth = true;
  int32_t ColHeaderHeight = 22;  // pixels at 96 DPI; at least 1
  friend bool operator==(const TQuadrivonViewValues&, const TQuadrivonViewValues&) = default;
};

struct TQuadrivonProtectionValues {
  bool ProtectStructure = false;
  bool AllowSelectLocked = true;
  bool AllowSelectUnlocked = true;
  bool AllowFormatCells = false;
  friend bool operator==(const TQuadrivonProtectionValues&, const TQuadrivonProtectionValues&) = default;
};

struct TQuadrivonTabBarValues {
  bool Visible = true;
  bool ShowNewButton = true;
  bool ShowHiddenSheets = false;
  friend bool operator==(const TQuadrivonTabBarValues&, const TQuadrivonTabBarValues&) = default;
};

// Owner, OnChanged and the rule that a setter notifies only when the value changes. Assign copies
// every value of another object of the same class and notifies once, changed or not; the owner
// and the handler stay.
template <class TValues>
class TQuadrivonOptions : public TObject {
 public:
  explicit TQuadrivonOptions(TObject* AOwner) noexcept : FOwner(AOwner) {}
  TQuadrivonOptions(const TQuadrivonOptions&) = delete;
  TQuadrivonOptions& operator=(const TQuadrivonOptions&) = delete;

  TObject* Owner() const noexcept { return FOwner; }
  const TNotifyEvent& OnChanged() const noexcept { return FOnChanged; }
  void SetOnChanged(TNotifyEvent AHandler) { FOnChanged = std::move(AHandler); }
  const TValues& Values() const noexcept { return FValues; }

  void Assign(const TQuadrivonOptions& ASource) {
    FValues = ASource.FValues;
    Changed();
  }
  void Changed() {
    if (FOnChanged) FOnChanged(this);
  }

 protected:
  template <class T>
  void SetValue(T& AField, T AValue) {
    if (AField == AValue) return;
    AField = AValue;
    Changed();
  }
  // Compared before the clamp, so a value below the minimum still counts as a change.
  void SetAtLeast(int32_t& AField, int32_t AValue, int32_t AMin) {
    if (AField == AValue) return;
    AField = AValue < AMin ? AMin : AValue;
    Changed();
  }

  TValues FValues;

 private:
  TObject* FOwner;
  TNotifyEvent FOnChanged;
};

#define QDV_OPTION(Type, Name)                        \
  Type Name() const noexcept { return FValues.Name; } \
  void Set##Name(Type AValue) { SetValue(FValues.Name, AValue); }

class TQuadrivonBehaviorOptions : public TQuadrivonOptions<TQuadrivonBehaviorValues> {
 public:
  explicit TQuadrivonBehaviorOptions(TObject* AOwner = nullptr) noexcept : TQuadrivonOptions(AOwner) {}
  QDV_OPTION(bool, AllowEdit)
  QDV_OPTION(bool, AllowDelete)
  QDV_OPTION(bool, AllowInsert)
  QDV_OPTION(bool, AllowFormat)
  QDV_OPTION(bool, AllowCopy)
  QDV_OPTION(bool, AllowPaste)
  QDV_OPTION(bool, AllowRichTextEdit)
  QDV_OPTION(bool, AllowDragFill)
  QDV_OPTION(bool, AllowDragMove)
  QDV_OPTION(bool, FormulaAutoComplete)
  QDV_OPTION(bool, AutoCalculate)
  QDV_OPTION(bool, HistoryEnabled)
  int32_t HistoryLimit() const noexcept { return FValues.HistoryLimit; }
  void SetHistoryLimit(int32_t AValue) { SetAtLeast(FValues.HistoryLimit, AValue, 1); }
  QDV_OPTION(TQuadrivonEnterMoves, EnterMoves)
  QDV_OPTION(TQuadrivonTabKey, TabKey)
};

class TQuadrivonViewOptions : public TQuadrivonOptions<TQuadrivonViewValues> {
 public:
  explicit TQuadrivonViewOptions(TObject* AOwner = nullptr) noexcept : TQuadrivonOptions(AOwner) {}
  QDV_OPTION(bool, GridLines)
  QDV_OPTION(bool, Headers)
  QDV_OPTION(bool, ShowFormulas)
  QDV_OPTION(bool, ShowZeros)
  QDV_OPTION(bool, R1C1)
  QDV_OPTION(bool, HorzScrollBar)
  QDV_OPTION(bool, VertScrollBar)
  QDV_OPTION(bool, CapsuleScrollBar)
  QDV_OPTION(uint32_t, GridLineColor)
  QDV_OPTION(bool, AutoRowHeight)
  QDV_OPTION(uint32_t, FreezeLineColor)
  QDV_OPTION(bool, SmoothDrawing)
  QDV_OPTION(bool, LiveRowColResize)
  int32_t RowHeaderWidth() const noexcept { return FValues.RowHeaderWidth; }
  void SetRowHeaderWidth(int32_t AValue) { SetAtLeast(FValues.RowHeaderWidth, AValue, 1); }
  QDV_OPTION(bool, AutoRowHeaderWidth)
  int32_t ColHeaderHeight() const noexcept { return FValues.ColHeaderHeight; }
  void SetColHeaderHeight(int32_t AValue) { SetAtLeast(FValues.ColHeaderHeight, AValue, 1); }
};

class TQuadrivonProtectionOptions : public TQuadrivonOptions<TQuadrivonProtectionValues> {
 public:
  explicit TQuadrivonProtectionOptions(TObject* AOwner = nullptr) noexcept : TQuadrivonOptions(AOwner) {}
  QDV_OPTION(bool, ProtectStructure)
  QDV_OPTION(bool, AllowSelectLocked)
  QDV_OPTION(bool, AllowSelectUnlocked)
  QDV_OPTION(bool, AllowFormatCells)
};

class TQuadrivonTabBarOptions : public TQuadrivonOptions<TQuadrivonTabBarValues> {
 public:
  explicit TQuadrivonTabBarOptions(TObject* AOwner = nullptr) noexcept : TQuadrivonOptions(AOwner) {}
  QDV_OPTION(bool, Visible)
  QDV_OPTION(bool, ShowNewButton)
  QDV_OPTION(bool, ShowHiddenSheets)
};

#undef QDV_OPTION

// The workbook's defined names for the host. The workbook is not owned and may be null; every
// operation then does nothing and answers 0, false or empty. Nothing here marks the workbook
// modified.
class TQuadrivonNamedRanges : public TObject {
 public:
  explicit TQuadrivonNamedRanges(TWorkbook* AWorkbook = nullptr) noexcept : FWorkbook(AWorkbook) {}

  TWorkbook* Workbook() const noexcept { return FWorkbook; }
  void SetWorkbook(TWorkbook* AWorkbook) noexcept { FWorkbook = AWorkbook; }

  int32_t Count() const noexcept;
  bool Contains(std::u16string_view AName) const;
  std::u16string GetFormula(std::u16string_view AName) const;  // empty when not defined
  void AddOrSet(std::u16string_view AName, std::u16string_view AFormula);
  void Remove(std::u16string_view AName);
  void Clear() noexcept;
  // The normalized keys in the workbook's order.
  std::vector<std::u16string> Names() const;

 private:
  TWorkbook* FWorkbook;
};

}  // namespace Quadrivon::Frontend
