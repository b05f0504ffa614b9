/*
 * Keeps the option set, the plain flags and the option objects in step and passes each change on
 * to the workbook, the active sheet and the owning control. A change enters through a setter here
 * or through an object's change event, updates the mirrored values under the guard, and then
 * reaches the target. Since the guard silences most handlers, a method that raises it must itself
 * apply what those handlers would have done. Workbook and active sheet are fetched anew for each
 * use and may be null, in which case only the stored options and the control are updated.
 */
#include "Quadrivon.Frontend.Options.hpp"

#include <cmath>

#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

// Raises the guard for the writes of one handler and lowers it again, also when a write raises.
// Nested use keeps it up until the outermost ends.
class TControlOptions::TGuard {
 public:
  // Saves the previous state instead of assuming it was down: an inner guard saves true and
  // restores true, and only the outer one, which saved false, lowers the flag.
  explicit TGuard(TControlOptions& AOwner) noexcept : FOwner(AOwner), FWasUp(AOwner.FSyncing) {
    FOwner.FSyncing = true;
  }
  ~TGuard() { FOwner.FSyncing = FWasUp; }
  TGuard(const TGuard&) = delete;
  TGuard& operator=(const TGuard&) = delete;

 private:
  TControlOptions& FOwner;
  bool FWasUp;
};

TControlOptions::TControlOptions(IControlOptionTarget& ATarget, TObject* AOwner)
    : FTarget(ATarget),
      FBehavior(std::make_unique<TQuadrivonBehaviorOptions>(AOwner)),
      FViewOptions(std::make_unique<TQuadrivonViewOptions>(AOwner)),
      FAppearance(std::make_unique<TQuadrivonUiTheme>(AOwner)),
      FProtection(std::make_unique<TQuadrivonProtectionOptions>(AOwner)),
      FTabBar(std::make_unique<TQuadrivonTabBarOptions>(AOwner)) {
  // Connected only once all the objects exist, because one handler may use another object:
  // AppearanceChanged writes into the view options. The closures hold this, so the instance must
  // stay at its address.
  FBehavior->SetOnChanged([this](TObject*) { BehaviorChanged(); });
  FViewOptions->SetOnChanged([this](TObject*) { ViewOptionsChanged(); });
  FAppearance->SetOnChanged([this](TObject*) { AppearanceChanged(); });
  FProtection->SetOnChanged([this](TObject*) { ProtectionChanged(); });
  FTabBar->SetOnChanged([this](TObject*) { TabBarChanged(); });
}

TControlOptions::~TControlOptions() {
  // The objects outlive nothing that could call back, but a handler must never run half torn down.
  FBehavior->SetOnChanged(nullptr);
  FViewOptions->SetOnChanged(nullptr);
  FAppearance->SetOnChanged(nullptr);
  FProtection->SetOnChanged(nullptr);
  FTabBar->SetOnChanged(nullptr);
}

// The view handler runs before the appearance handler, so the line colours left in the view
// options are those of the appearance.
void TControlOptions::ApplyAll() {
  BehaviorChanged();
  ViewOptionsChanged();
  AppearanceChanged();
  TabBarChanged();
  ApplyEffectiveReadOnly();
}

TWorksheet* TControlOptions::ActiveSheet() const noexcept {
  TWorkbook* book = FTarget.OptionWorkbook();
  return book ? book->ActiveSheet() : nullptr;
}

// ---- the set and the plain properties ----

void TControlOptions::SetOptions(TQuadrivonOptionSet AValue) {
  // An unchanged set ends here, without a new layout or another write to the sheet.
  if (AValue == FOptions) return;
  const TQuadrivonOptionSet before = FOptions;
  FOptions = AValue;
  FShowFormulaBar = AValue.Contains(soShowFormulaBar);
  FShowSheetTabs = AValue.Contains(soShowSheetTabs);
  // Compared with the old set because the flag in FOptions has already been replaced.
  const bool readOnlyChanged = before.Contains(soReadOnly) != AValue.Contains(soReadOnly);
  if (!FSyncing) {
    TGuard guard(*this);
    // The two settings are opposites: soReadOnly in the set means AllowEdit is false. Under the
    // guard the objects' handlers return at once, so the steps after this block do the applying.
    FBehavior->SetAllowEdit(!AValue.Contains(soReadOnly));
    FViewOptions->SetHeaders(AValue.Contains(soShowHeaders));
    FTabBar->SetVisible(FShowSheetTabs);
  }
  // Drag filling and moving depend on the read-only flag, and BehaviorChanged, which would refresh
  // them, was held back by the guard.
  if (readOnlyChanged) ApplyBehaviorToTarget();
  ApplyEffectiveReadOnly();
  // Reads the view option, so it has to follow the block that copies soShowHeaders there.
  ApplyShowHeadersOption();
  FTarget.LayoutChildren();
}

void TControlOptions::SetShowFormulaBar(bool AValue) {
  if (AValue == FShowFormulaBar) return;
  FShowFormulaBar = AValue;
  // The same flag is kept in the set and in the plain field; both are written so that Options()
  // and ShowFormulaBar() agree.
  FOptions.Set(soShowFormulaBar, AValue);
  FTarget.LayoutChildren();
}

void TControlOptions::SetShowSheetTabs(bool AValue) {
  if (AValue == FShowSheetTabs) return;
  FShowSheetTabs = AValue;
  FOptions.Set(soShowSheetTabs, AValue);
  if (!FSyncing) {
    // Without the guard, SetVisible could lead back through TabBarChanged and apply and lay out
    // the tab bar a second time.
    TGuard guard(*this);
    FTabBar->SetVisible(AValue);
  }
  FTarget.LayoutChildren();
}

// Changes a copy and hands it to SetOptions, so that AllowEdit, the drag permissions and the grid
// follow, and a repeated value does nothing.
void TControlOptions::SetReadOnly(bool AValue) {
  TQuadrivonOptionSet next = FOptions;
  next.Set(soReadOnly, AValue);
  SetOptions(next);
}

bool TControlOptions::EffectiveReadOnly() const noexcept {
  return FTarget.OptionFileSnapshot() || FOptions.Contains(soReadOnly) || !FBehavior->AllowEdit();
}

void TControlOptions::ApplyEffectiveReadOnly() { FTarget.ApplyGridReadOnly(EffectiveReadOnly()); }

void TControlOptions::ApplyShowHeadersOption() {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  sheet->SetShowHeaders(FViewOptions->Headers());
  FTarget.SyncViewFromActiveSheet();
}

// ---- the objects' change handlers ----

// Filling by dragging writes cells just as moving does: neither is offered where content cannot
// change, whichever way editing was switched off.
void TControlOptions::ApplyBehaviorToTarget() {
  const bool content = CanModifyContent();
  FTarget.ApplyBehavior(*FBehavior, FBehavior->AllowDragFill() && content, FBehavior->AllowDragMove() && content);
}

void TControlOptions::BehaviorChanged() {
  // Writes made by SetOptions also arrive here; it applies their effects itself.
  if (FSyncing) return;
  if (TWorkbook* book = FTarget.OptionWorkbook()) {
    book->UndoManager().SetEnabled(FBehavior->HistoryEnabled());
    book->UndoManager().SetMaxLevels(FBehavior->HistoryLimit());
  }
  // The read-only flag first: the permissions the state below is built from read it.
  FOptions.Set(soReadOnly, !FBehavior->AllowEdit());
  ApplyBehaviorToTarget();
  ApplyEffectiveReadOnly();
}

void TControlOptions::ViewOptionsChanged() {
  if (FSyncing) return;
  if (TWorksheet* sheet = ActiveSheet()) {
    sheet->SetShowGridLines(FViewOptions->GridLines());
    sheet->SetShowFormulas(FViewOptions->ShowFormulas());
    sheet->SetShowZeros(FViewOptions->ShowZeros());
    sheet->SetShowHeaders(FViewOptions->Headers());
  }
  // Comparing with the last applied switch keeps an unrelated change, such as grid lines, from
  // overwriting the workbook's own R1C1 setting.
  if (FViewOptions->R1C1() != FAppliedR1C1) {
    FAppliedR1C1 = FViewOptions->R1C1();
    if (TWorkbook* book = FTarget.OptionWorkbook()) {
      // The settings are copied, changed in one field and written back, so the other calculation
      // settings keep their values.
      TCalcSettings settings = book->CalcSettings();
      settings.R1C1 = FAppliedR1C1;
      book->SetCalcSettings(settings);
      for (const auto& each : book->Sheets()) each->SetR1C1(FAppliedR1C1);
    }
  }
  FTarget.ApplyView(*FViewOptions);
  FTarget.LayoutChildren();
  {
    TGuard guard(*this);
    FOptions.Set(soShowHeaders, FViewOptions->Headers());
  }
  FTarget.SyncViewFromActiveSheet();
  FTarget.LayoutChildren();
}

void TControlOptions::AppearanceChanged() {
  if (!FSyncing) {
    // The two colour writes would otherwise each run ViewOptionsChanged, with its sheet updates
    // and layouts.
    TGuard guard(*this);
    FViewOptions->SetGridLineColor(FAppearance->GridLine());
    FViewOptions->SetFreezeLineColor(FAppearance->FreezeLine());
  }
  FTarget.ApplyAppearance(*FAppearance);
}

void TControlOptions::ProtectionChanged() {
  if (TWorkbook* book = FTarget.OptionWorkbook()) book->SetStructureProtected(FProtection->ProtectStructure());
}

void TControlOptions::TabBarChanged() {
  if (FSyncing) return;
  FShowSheetTabs = FTabBar->Visible();
  FOptions.Set(soShowSheetTabs, FShowSheetTabs);
  // Done before the tab strip is applied, so that the strip is not built around an active sheet it
  // does not show.
  if (!FTabBar->ShowHiddenSheets())
    if (TWorkbook* book = FTarget.OptionWorkbook()) book->EnsureActiveSheetVisible();
  FTarget.ApplyTabBar(*FTabBar);
  FTarget.LayoutChildren();
}

// ---- permissions ----

bool TControlOptions::CanModifyContent() const noexcept {
  return !FTarget.OptionFileSnapshot() && !ReadOnly() && FBehavior->AllowEdit();
}

bool TControlOptions::CanModifyFormat() const noexcept {
  if (FTarget.OptionFileSnapshot() || ReadOnly() || !FBehavior->AllowFormat()) return false;
  const TWorksheet* sheet = ActiveSheet();
  // Sheet protection matters only when there is an active sheet and it is protected: then
  // AllowFormatCells decides, otherwise formatting is allowed at this point.
  return !(sheet && sheet->Protected()) || FProtection->AllowFormatCells();
}

bool TControlOptions::CanModifyStructure() const noexcept {
  if (FTarget.OptionFileSnapshot() || ReadOnly() || !FBehavior->AllowInsert() || FProtection->ProtectStructure())
    return false;
  const TWorkbook* book = FTarget.OptionWorkbook();
  // The workbook's flag is checked apart from the protection option, since either one alone is
  // enough to refuse.
  return !(book && book->StructureProtected());
}

// ---- sheet-level properties ----

void TControlOptions::Protect() {
  if (TWorksheet* sheet = ActiveSheet()) sheet->SetProtected(true);
}

void TControlOptions::Unprotect() {
  if (TWorksheet* sheet = ActiveSheet()) sheet->SetProtected(false);
}

void TControlOptions::ProtectStructure() {
  FProtection->SetProtectStructure(true);
  // Written directly as well, so the workbook's flag is set even if the option already held true.
  if (TWorkbook* book = FTarget.OptionWorkbook()) book->SetStructureProtected(true);
}

void TControlOptions::UnprotectStructure() {
  FProtection->SetProtectStructure(false);
  if (TWorkbook* book = FTarget.OptionWorkbook()) book->SetStructureProtected(false);
}

double TControlOptions::DefaultColWidth() const noexcept {
  const TWorksheet* sheet = ActiveSheet();
  return sheet ? sheet->Sizing().DefaultColWidth() : 8.43;
}

// The width goes to the active sheet only; without one it is dropped, and the getter keeps
// returning its fallback.
void TControlOptions::SetDefaultColWidth(double AValue) {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet || !std::isfinite(AValue)) return;  // a width no file could hold is refused
  sheet->Sizing().SetDefaultColWidth(AValue);
  FTarget.SyncViewFromActiveSheet();
}

double TControlOptions::DefaultRowHeight() const noexcept {
  const TWorksheet* sheet = ActiveSheet();
  return sheet ? sheet->Sizing().DefaultRowHeight() : 15.0;
}

void TControlOptions::SetDefaultRowHeight(double AValue) {
  TWorksheet* sheet = ActiveSheet();
  // NaN and infinities are refused, as for the column width, before they can reach the sheet's
  // sizing.
  if (!sheet || !std::isfinite(AValue)) return;
  sheet->Sizing().SetDefaultRowHeight(AValue);
  FTarget.SyncViewFromActiveSheet();
}

}  // namespace Quadrivon::Frontend
