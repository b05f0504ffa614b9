#pragma once
// The settings of a spreadsheet control kept consistent with one another: the Options set, the
// plain ShowFormulaBar and ShowSheetTabs properties and the five option objects (behaviour, view,
// appearance, protection, tab bar); what each change applies to the workbook, its active sheet and
// its undo manager; the permission rules the editing commands consult; and the sheet-level view
// and protection properties. Both controls own one TControlOptions and answer its calls to
// their children through IControlOptionTarget; nothing here knows a widget.
//
// A guard (Syncing) is up while this class writes into its own objects to keep them consistent:
// the handlers that such writes raise return at once. The appearance handler is the exception
// and always runs; it only skips its own writes into the view options under the guard.
#include <cstdint>
#include <memory>

#include "Quadrivon.HostOptions.hpp"
#include "Quadrivon.UiTheme.hpp"

namespace Quadrivon {
class TWorkbook;
class TWorksheet;
}  // namespace Quadrivon

namespace Quadrivon::Frontend {

enum TQuadrivonOption : uint8_t { soShowFormulaBar, soShowSheetTabs, soShowHeaders, soReadOnly };

// The Options set of the controls.
struct TQuadrivonOptionSet {
  uint8_t Bits = 0;

  static constexpr TQuadrivonOptionSet Of(std::initializer_list<TQuadrivonOption> AOptions) noexcept {
    TQuadrivonOptionSet s;
    for (const TQuadrivonOption o : AOptions) s.Bits = static_cast<uint8_t>(s.Bits | (1u << o));
    return s;
  }
  static constexpr TQuadrivonOptionSet Defaults() noexcept {
    return Of({soShowFormulaBar, soShowSheetTabs, soShowHeaders});
  }
  constexpr bool Contains(TQuadrivonOption AOption) const noexcept { return (Bits >> AOption) & 1u; }
  constexpr void Set(TQuadrivonOption AOption, bool AOn) noexcept {
    Bits = AOn ? static_cast<uint8_t>(Bits | (1u << AOption)) : static_cast<uint8_t>(Bits & ~(1u << AOption));
  }
  friend constexpr bool operator==(TQuadrivonOptionSet, TQuadrivonOptionSet) = default;
};

// What the owning control does when a setting takes effect on its children. Every call may come
// before the child exists; the control then does nothing.
class IControlOptionTarget {
 public:
  virtual ~IControlOptionTarget() = default;
  virtual TWorkbook* OptionWorkbook() const = 0;
  // A workbook opened as a read-only snapshot of a locked file.
  virtual bool OptionFileSnapshot() const = 0;
  // The grid view's in-cell editing.
  virtual void ApplyGridReadOnly(bool AReadOnly) = 0;
  // Enter and Tab keys, copy, paste, rich editing and formula completion on the grid view;
  // ACanDragFill and ACanDragMove on its controller.
  virtual void ApplyBehavior(const TQuadrivonBehaviorOptions& ABehavior, bool ACanDragFill, bool ACanDragMove) = 0;
  // Scroll bars, line colours, smoothing, row heights, header sizes on the grid view.
  virtual void ApplyView(const TQuadrivonViewOptions& AView) = 0;
  // Host and tip colours, tab strip, splitter, formula bar, chrome fonts, grid view and controller.
  virtual void ApplyAppearance(const TQuadrivonUiTheme& ATheme) = 0;
  // The tab strip's "+" button and hidden sheets, then its tabs again.
  virtual void ApplyTabBar(const TQuadrivonTabBarOptions& ATabBar) = 0;
  virtual void SyncViewFromActiveSheet() = 0;
  virtual void LayoutChildren() = 0;
};

class TControlOptions {
 public:
  // Connects the objects' change events; nothing is applied until ApplyAll.
  TControlOptions(IControlOptionTarget& ATarget, TObject* AOwner);
  TControlOptions(const TControlOptions&) = delete;
  TControlOptions& operator=(const TControlOptions&) = delete;
  ~TControlOptions();

  // Runs the behaviour, view, appearance and tab bar handlers once and applies the effective
  // read-only state, so that the children start from the objects' values.
  void ApplyAll();

  TQuadrivonBehaviorOptions& Behavior() noexcept { return *FBehavior; }
  TQuadrivonViewOptions& ViewOptions() noexcept { return *FViewOptions; }
  TQuadrivonUiTheme& Appearance() noexcept { return *FAppearance; }
  TQuadrivonProtectionOptions& Protection() noexcept { return *FProtection; }
  TQuadrivonTabBarOptions& TabBar() noexcept { return *FTabBar; }
  const TQuadrivonBehaviorOptions& Behavior() const noexcept { return *FBehavior; }
  const TQuadrivonViewOptions& ViewOptions() const noexcept { return *FViewOptions; }
  const TQuadrivonUiTheme& Appearance() const noexcept { return *FAppearance; }
  const TQuadrivonProtectionOptions& Protection() const noexcept { return *FProtection; }
  const TQuadrivonTabBarOptions& TabBar() const noexcept { return *FTabBar; }

  TQuadrivonOptionSet Options() const noexcept { return FOptions; }
  void SetOptions(TQuadrivonOptionSet AValue);
  bool ShowFormulaBar() const noexcept { return FShowFormulaBar; }
  void SetShowFormulaBar(bool AValue);
  bool ShowSheetTabs() const noexcept { return FShowSheetTabs; }
  void SetShowSheetTabs(bool AValue);
  bool ReadOnly() const noexcept { return FOptions.Contains(soReadOnly); }
  void SetReadOnly(bool AValue);
  bool ShowFormulas() const noexcept { return FViewOptions->ShowFormulas(); }
  void SetShowFormulas(bool AValue) { FViewOptions->SetShowFormulas(AValue); }
  bool ShowZeros() const noexcept { return FViewOptions->ShowZeros(); }
  void SetShowZeros(bool AValue) { FViewOptions->SetShowZeros(AValue); }

  // The grid refuses in-cell editing: a snapshot, soReadOnly, or editing not allowed.
  bool EffectiveReadOnly() const noexcept;
  void ApplyEffectiveReadOnly();
  // The active sheet's headers follow ViewOptions.Headers.
  void ApplyShowHeadersOption();

  // ---- permissions ----
  bool CanModifyContent() const noexcept;
  // Also needs Protection.AllowFormatCells while the active sheet is protected.
  bool CanModifyFormat() const noexcept;
  // Adding, removing, hiding and showing sheets.
  bool CanModifyStructure() const noexcept;

  // ---- sheet-level properties ----
  void Protect();  // the active sheet's flag only
  void Unprotect();
  void ProtectStructure();  // the protection option and the workbook's flag
  void UnprotectStructure();
  double DefaultColWidth() const noexcept;  // 8.43 without an active sheet
  void SetDefaultColWidth(double AValue);
  double DefaultRowHeight() const noexcept;  // 15 without an active sheet
  void SetDefaultRowHeight(double AValue);

  bool Syncing() const noexcept { return FSyncing; }

 private:
  class TGuard;
  TWorksheet* ActiveSheet() const noexcept;
  void ApplyBehaviorToTarget();
  void BehaviorChanged();
  void ViewOptionsChanged();
  void AppearanceChanged();
  void ProtectionChanged();
  void TabBarChanged();

  IControlOptionTarget& FTarget;
  std::unique_ptr<TQuadrivonBehaviorOptions> FBehavior;
  std::unique_ptr<TQuadrivonViewOptions> FViewOptions;
  std::unique_ptr<TQuadrivonUiTheme> FAppearance;
  std::unique_ptr<TQuadrivonProtectionOptions> FProtection;
  std::unique_ptr<TQuadrivonTabBarOptions> FTabBar;
  TQuadrivonOptionSet FOptions = TQuadrivonOptionSet::Defaults();
  bool FShowFormulaBar = true;
  bool FShowSheetTabs = true;
  bool FSyncing = false;
  // The R1C1 view switch as last applied: the workbook owns the setting (a file keeps it for the
  // whole workbook), and only a change of the switch itself changes it.
  bool FAppliedR1C1 = false;
};

}  // namespace Quadrivon::Frontend
