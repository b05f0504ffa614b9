/*
 * Assembles a spreadsheet control from a formula bar, a grid view and a bottom panel with sheet
 * tabs, splitter and horizontal scroll bar, all working on one workbook. User actions arrive as
 * child events, menu clicks or public commands; the toolkit-free Frontend functions decide on
 * them, and recalculation, refresh and repaint follow here. Settings flow the other way, pushed
 * into the children by the Apply methods. LayoutChildren places the children and holds a counter
 * so that moves it causes itself are not taken for outside ones. Font properties read from a form
 * first land in fields, and Loaded carries them on to the workbook and the bars.
 */
#include "Quadrivon.Spreadsheet.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "Quadrivon.AI.Host.Vcl.hpp"
#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.Frontend.ControlProperties.hpp"
#include "Quadrivon.Frontend.Hyperlinks.hpp"
#include "Quadrivon.Frontend.OptionProperties.hpp"
#include "Quadrivon.Frontend.SheetTabs.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Print.Vcl.hpp"
#include "Quadrivon.Platform.Ui.hpp"
#include "Quadrivon.ScrollBar.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.SheetTabs.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Dialogs.hpp"
#include "Vcl.Menus.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"

namespace Quadrivon::Vcl {

using namespace ::Vcl;
namespace F = Quadrivon::Frontend;

namespace {

// Lowers a counter again when the scope ends, also by an exception.
struct TCountGuard {
  // Held by reference, so the counter must outlive the guard.
  int32_t& Count;
  explicit TCountGuard(int32_t& ACount) : Count(ACount) { ++Count; }
  ~TCountGuard() { --Count; }
};

}  // namespace

// The input message of the active cell, in a small panel over the grid.
class TInputTip : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // One entry per drawn row, already wrapped by UpdateInputTip; Paint does no wrapping of its own.
  std::vector<std::u16string> Lines;
  TColor TextColor = 0x000000;
  // TColor keeps blue in the high byte and red in the low one, so 0xE1FFFF is red 255, green 255,
  // blue 225, a pale yellow. UpdateInputTip replaces both colours before it shows the tip.
  TColor Back = 0xE1FFFF;

 protected:
  // The whole area is filled grey first and then covered again one pixel further in, which leaves
  // a one-pixel frame without drawing lines.
  void Paint() override {
    TCanvas& canvas = Canvas();
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = 0x808080;
    canvas.FillRect(ClientRect());
    canvas.Brush.Color = Back;
    canvas.FillRect({1, 1, Width() - 1, Height() - 1});
    canvas.Font.Color = TextColor;
    canvas.TextAlign = TA_LEFT | TA_TOP;
    // The same sample text gives the row height in UpdateInputTip, so the panel's height and the
    // rows drawn here agree. With a row height of 15 the third row starts at 6 + 2 * 15 = 36.
    const int32_t line = canvas.TextHeight(u"Mg");
    for (std::size_t i = 0; i < Lines.size(); ++i) canvas.TextOut(8, 6 + static_cast<int32_t>(i) * line, Lines[i]);
  }
};

// ---- construction ----

TQuadrivon::TQuadrivon(TComponent* AOwner) : TCustomControl(AOwner) {
  // Tells the VCL that this control covers its whole rectangle, so the parent need not paint
  // behind it.
  ControlStyle |= csOpaque;
  TabStop = true;
  ParentBackground = false;
  Color = 0xFFFFFF;
  SetBounds(0, 0, 600, 400);
  // The hooks are bound before any child exists. They capture this and look up FGridView when they
  // are called, so they must not be invoked before the constructor has created it.
  F::TControlViewHooks hooks;
  hooks.ShowError = [this](const std::u16string& AText) { ShowError(AText); };
  hooks.ShowInformation = [](const std::u16string& AText) { MessageDlg(AText, mtInformation, MsgButtons({mbOK})); };
  // The in-cell editor keeps its own history while it is open.
  hooks.UndoInEditor = [this](bool ARedo) {
    if (ARedo) FGridView->TryInplaceRedo();
    else FGridView->TryInplaceUndo();
    // Reported as handled whatever the editor did with the request.
    return true;
  };
  hooks.DocumentReplaced = [this] { FollowWorkbookFont(); };
  hooks.ShowWarning = [](const std::u16string& AText) { MessageDlg(AText, mtWarning, MsgButtons({mbOK})); };
  hooks.Confirm = [](const std::u16string& AText) {
    return MessageDlg(AText, mtConfirmation, MsgButtons({mbOK, mbCancel})) == mrOk;
  };
  // AFileName goes in as the suggested name and is overwritten only when the dialog is confirmed;
  // after a cancel it keeps its old value and the hook returns false.
  hooks.ChooseDocumentFile = [](bool ASave, std::u16string& AFileName) {
    // A generic lambda, because the save and open dialogs are different types that need the same
    // steps.
    auto run = [&AFileName](auto& ADialog) {
      ADialog.Filter = F::DocumentFileFilter();
      ADialog.FileName = AFileName;
      if (!ADialog.Execute()) return false;
      AFileName = ADialog.FileName;
      return true;
    };
    TSaveDialog save;
    TOpenDialog open;
    return ASave ? run(save) : run(open);
  };
  BindCommands(ChangeBridgeHost(), std::make_unique<F::TControlViewsOf<TQuadrivon>>(*this, std::move(hooks)));

  FRtdTimer = new TTimer(this);
  // The evaluator is looked up on each tick instead of being captured, and a tick during
  // destruction does nothing.
  FRtdTimer->OnTimer = [this](TComponent*) {
    if (!Destroying() && Evaluator()) Evaluator()->NotifyRtdUpdateAll();
  };

  FFormulaBar = new TQuadrivonFormulaBar(this);
  FFormulaBar->SetParent(this);
  FFormulaBar->SetAlign(alTop);
  // The panel is the parent of the tabs and the splitter. The horizontal scroll bar belongs to the
  // grid view and joins the panel only in LayoutChildren.
  FBottomBar = new TPanel(this);
  FBottomBar->BevelOuter = bvNone;
  FBottomBar->SetParent(this);
  FBottomBar->SetAlign(alBottom);
  FSheetTabs = new TQuadrivonSheetTabs(this);
  FSheetTabs->SetParent(FBottomBar);
  FSheetTabs->SetAlign(alLeft);
  FTabSplitter = new TQuadrivonTabSplitter(this);
  FTabSplitter->SetParent(FBottomBar);
  FTabSplitter->SetAlign(alLeft);
  FTabSplitter->ResizeControl = FSheetTabs;
  FTabSplitter->OnMoved = [this](TComponent*) { TabStripMoved(); };
  FGridView = new TQuadrivonGridView(this);
  FGridView->SetParent(this);
  FGridView->SetAlign(alClient);
  // The formula bar is linked further down, after this call, because it is handed the controller
  // the grid view has at that moment.
  FGridView->SetWorkbook(Workbook());
  FValidationPopup = new TPopupMenu(this);
  FAutoFilterPopup = new TPopupMenu(this);
  FPivotFilterPopup = new TPopupMenu(this);
  // Owned by and placed inside the grid view, so it is positioned in the grid view's coordinates
  // and goes away with it.
  FTip = new TInputTip(FGridView);
  FTip->SetParent(FGridView);
  FTip->SetVisible(false);
  FFormulaBar->SetGridView(FGridView);
  FFormulaBar->Link(Workbook(), FGridView->Controller());
  FSheetTabs->Link(Workbook());
  ConnectChildren();

  // The name and the 9 points must stay equal to the defaults in GetPublishedProperties, or a
  // fresh control would already differ from its published defaults.
  for (::Vcl::TFont* font : {&FFormulaBarFont, &FSheetTabFont}) {
    font->Name = u"Segoe UI";
    font->SetSize(9);
  }
  FDefaultFont = F::HostFontOf(F::DefaultCellFont(*Workbook()), FDefaultFont);
  // Comes after all children are created: the Apply methods pass over a child that is still null,
  // so a value pushed earlier would not arrive.
  Settings().ApplyAll();
  ApplyChromeFonts();
  LayoutChildren();
}

TQuadrivon::~TQuadrivon() {
  // Hosts are held weakly and may be gone already; those still alive are detached first, while the
  // control is whole.
  for (const std::weak_ptr<TQuadrivonAIHost>& link : FAIHosts)
    if (const std::shared_ptr<TQuadrivonAIHost> host = link.lock()) host->Detach();
  FAIHosts.clear();
  // The children go first, while the workbook, evaluator and settings they point at still exist;
  // TControlCommands frees those after them.
  if (FRtdTimer) FRtdTimer->SetEnabled(false);
  StopDocumentEvents();
  DestroyComponents();
  // DestroyComponents has freed the children, and many methods here test these pointers before
  // use, so they must not keep the old addresses.
  FGridView = nullptr;
  FFormulaBar = nullptr;
  FSheetTabs = nullptr;
  FTabSplitter = nullptr;
  FBottomBar = nullptr;
}

void TQuadrivon::ConnectChildren() {
  FGridView->OnViewportChanged = [this](TComponent*) {
    // The tip follows the cell before the event is raised, so a handler already sees it in its new
    // place.
    UpdateInputTip();
    Raise(OnViewportChanged);
  };
  FGridView->OnLayoutChanged = [this](TComponent*) { Raise(OnLayoutChanged); };
  FGridView->OnValidationDropClick = [this](TComponent*) { ShowValidationList(); };
  FGridView->OnAutoFilterDropClick = [this](TComponent*) {
    // Column and row are read from the grid view at the click, as the event itself carries only
    // the sender.
    ShowAutoFilterMenu(FGridView->AutoFilterMenuCol(), FGridView->AutoFilterMenuRow());
  };
  FGridView->OnPivotFilterDropClick = [this](TComponent*) {
    ShowPivotFilterMenu(FGridView->PivotFilterMenuCol(), FGridView->PivotFilterMenuRow());
  };
  FSheetTabs->OnSheetChanged = [this](TComponent*) { Raise(OnSheetChanged); };
  F::ConnectChildEvents(*this, Changes());
}

void TQuadrivon::Raise(const ::Vcl::TNotifyEvent& AEvent) {
  // An unassigned event is skipped. The sender passed on is this control, not the child that
  // started the event.
  if (AEvent) AEvent(this);
}

// ---- the settings' effects on the children ----

void TQuadrivon::ApplyGridReadOnly(bool AReadOnly) {
  if (FGridView) FGridView->ReadOnly = AReadOnly;
}

void TQuadrivon::ApplyBehavior(const F::TQuadrivonBehaviorOptions& ABehavior, bool ACanDragFill, bool ACanDragMove) {
  // Settings can be applied while the grid view does not exist; they are then dropped here.
  if (!FGridView) return;
  FGridView->SetEnterMoves(ABehavior.EnterMoves());
  // The two enumerations are separate types, so the value is mapped by name; everything except
  // tkNextControl becomes tkNextCell.
  FGridView->SetTabKey(ABehavior.TabKey() == F::tkNextControl ? TQuadrivonTabKey::tkNextControl
                                                              : TQuadrivonTabKey::tkNextCell);
  FGridView->AllowCopy = ABehavior.AllowCopy();
  FGridView->AllowPaste = ABehavior.AllowPaste();
  FGridView->SetAllowRichTextEdit(ABehavior.AllowRichTextEdit());
  FGridView->SetAllowFormulaAutoComplete(ABehavior.FormulaAutoComplete());
  // The drag permissions arrive already decided as arguments and go to the controller, not to the
  // view.
  if (TGridController* controller = Controller()) {
    controller->SetAllowFillHandle(ACanDragFill);
    controller->SetAllowDragMove(ACanDragMove);
  }
}

void TQuadrivon::ApplyView(const F::TQuadrivonViewOptions& AView) {
  if (!FGridView) return;
  // This tells only the grid view. Whether the horizontal bar sits in the bottom panel is settled
  // in LayoutChildren, which reads the same option.
  FGridView->SetShowHorzScrollBar(AView.HorzScrollBar());
  FGridView->SetShowVertScrollBar(AView.VertScrollBar());
  FGridView->SetCapsuleScrollBar(AView.CapsuleScrollBar());
  FGridView->SetGridLineColor(AView.GridLineColor());
  FGridView->SetFreezeLineColor(AView.FreezeLineColor());
  FGridView->SetSmoothDrawing(AView.SmoothDrawing());
  FGridView->SetAutoRowHeight(AView.AutoRowHeight());
  FGridView->SetRowHeaderWidth(AView.RowHeaderWidth());
  FGridView->SetAutoRowHeaderWidth(AView.AutoRowHeaderWidth());
  FGridView->SetColHeaderHeight(AView.ColHeaderHeight());
  FGridView->SetLiveRowColResize(AView.LiveRowColResize());
}

void TQuadrivon::ApplyAppearance(const TQuadrivonUiTheme& ATheme) {
  Color = ATheme.HostBackground();
  if (FSheetTabs) {
    // The tabs take the theme first, because the panel behind them copies the colour they end up
    // with.
    FSheetTabs->ApplyTheme(&ATheme);
    FTabSplitter->ApplyTheme(ATheme.TabBarBackground(), ATheme.TabTextMuted());
    FBottomBar->Color = FSheetTabs->Color;
  }
  if (FFormulaBar) FFormulaBar->ApplyTheme(&ATheme);
  if (FGridView) FGridView->ApplyTheme(&Settings().Appearance());
  Invalidate();
}

void TQuadrivon::ApplyTabBar(const F::TQuadrivonTabBarOptions& ATabBar) {
  if (!FSheetTabs) return;
  FSheetTabs->SetShowNewButton(ATabBar.ShowNewButton());
  FSheetTabs->SetShowHiddenSheets(ATabBar.ShowHiddenSheets());
  // Both options are set before the tabs are rebuilt, so one refresh covers them.
  FSheetTabs->RefreshTabs();
}

void TQuadrivon::SetFormulaBarHeight(int32_t AValue) {
  // Negative heights count as 0, so -5 and 0 are the same value, and setting one after the other
  // causes no second layout.
  AValue = std::max(0, AValue);
  if (AValue == FFormulaBarHeight) return;
  FFormulaBarHeight = AValue;
  if (FFormulaBar) FFormulaBar->SetTargetHeight(AValue);
  // The field and the bar take the new height even during destruction; only the layout is left
  // out, as children may be going away.
  if (!Destroying()) LayoutChildren();
}

// ---- cell drop-down menus ----

void TQuadrivon::ShowValidationList() {
  TGridController* controller = Controller();
  const TWorksheet* sheet = ActiveSheet();
  if (!controller || !sheet || !ParentForm()) return;
  // The address, the sheet index and the value are copied into each menu handler. A pick therefore
  // goes to the cell the list was opened for, even if the selection has moved since.
  const TCellAddress at = TCellAddress::Create(ActiveCol(), ActiveRow());
  const std::vector<std::u16string> values = F::ValidationDropItems(*Workbook(), *sheet, at.Col, at.Row);
  if (values.empty()) return;
  TMenuItem* items = FValidationPopup->Items();
  // The popup is kept between uses, so the items of the previous cell must go first.
  items->Clear();
  const int32_t sheetIndex = ActiveSheetIndex();
  for (const std::u16string& value : values)
    items->Add(value, [this, sheetIndex, at, value](TComponent*) {
      std::u16string refusal;
      // A pick can fail without a text; then nothing is shown and nothing is refreshed.
      if (F::PickValidationItem(*Workbook(), sheetIndex, at, value, EditPermissions(), &refusal)) CellsChanged();
      else if (!refusal.empty()) MessageDlg(refusal, mtError, MsgButtons({mbOK}));
    });
  // For a merged cell the whole merged area counts, so the list opens at its lower right and not
  // inside it.
  const TGridRect cell = controller->GetMergedCellRect(at.Col, at.Row);
  const TRect client = FGridView->GridClientRect();
  // The cell rectangle is relative to the grid's client area and fractional. With client.Left 0
  // and cell.Right 120.6 the corner lies at 121 - 16 = 105, so the list starts 16 pixels left of
  // the cell's right edge.
  const TPoint corner{client.Left + static_cast<int32_t>(std::lround(cell.Right)) - 16,
                      client.Top + static_cast<int32_t>(std::lround(cell.Bottom))};
  FValidationPopup->Popup(ParentForm(), FGridView->ClientToScreen(corner), FGridView);
}

void TQuadrivon::ShowAutoFilterMenu(int32_t ACol, int32_t ARow) {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !ParentForm()) return;
  const std::vector<F::TDropItem> entries = F::AutoFilterDropItems(*Workbook(), *sheet, ACol, ARow);
  if (entries.empty()) return;
  TMenuItem* items = FAutoFilterPopup->Items();
  items->Clear();
  for (const F::TDropItem& entry : entries) {
    // A lone dash stands for a separator; it gets no handler and its tag is not used.
    if (entry.Caption == u"-") {
      items->Add(u"-");
      continue;
    }
    // The tag is copied because the entry list is gone when the click comes. Unlike the validation
    // list, the sheet index is not captured but read at the click.
    items->Add(entry.Caption, [this, ACol, ARow, tag = entry.Tag](TComponent*) {
      std::u16string refusal;
      if (!F::ChooseAutoFilterItem(*Workbook(), ActiveSheetIndex(), ACol, ARow, tag, EditPermissions(), &refusal)) {
        if (!refusal.empty()) MessageDlg(refusal, mtError, MsgButtons({mbOK}));
        return;
      }
      // Skipped when the undo history's change event has already recalculated, and left undone
      // when automatic calculation is off.
      if (NeedsRecalculation() && Behavior().AutoCalculate()) Evaluator()->RecalculateAll();
      // The layout is refreshed before the repaint, so the repaint works with current positions.
      // The formula bar follows, since the active cell's content may have changed.
      FGridView->RefreshLayout();
      FGridView->InvalidateAll();
      FFormulaBar->UpdateFromSelection();
    });
  }
  FAutoFilterPopup->Popup(ParentForm(), FGridView->AutoFilterDropScreenPoint(ACol, ARow), FGridView);
}

void TQuadrivon::ShowPivotFilterMenu(int32_t ACol, int32_t ARow) {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !ParentForm() || !FGridView) return;
  const std::vector<F::TDropItem> entries = F::PivotFilterDropItems(*Workbook(), *sheet, ACol, ARow);
  if (entries.empty()) return;
  TMenuItem* items = FPivotFilterPopup->Items();
  items->Clear();
  for (const F::TDropItem& entry : entries) {
    if (entry.Caption == u"-") {
      items->Add(u"-");
      continue;
    }
    items->Add(entry.Caption, [this, ACol, ARow, tag = entry.Tag](TComponent*) {
      // Works like the AutoFilter handler, but without a refusal text: a choice that is not
      // carried out ends silently.
      if (!F::ChoosePivotFilterItem(*Workbook(), ActiveSheetIndex(), ACol, ARow, tag, EditPermissions())) return;
      if (NeedsRecalculation() && Behavior().AutoCalculate()) Evaluator()->RecalculateAll();
      FGridView->RefreshLayout();
      FGridView->InvalidateAll();
      FFormulaBar->UpdateFromSelection();
    });
  }
  FPivotFilterPopup->Popup(ParentForm(), FGridView->PivotFilterDropScreenPoint(ACol, ARow), FGridView);
}

// ---- the input tip ----

void TQuadrivon::UpdateInputTip() {
  // Runs on each viewport change, so it has to cope with every state: no sheet, no controller, no
  // message, or a cell the tip cannot be placed at.
  if (!FTip || !FGridView) return;
  const TWorksheet* sheet = ActiveSheet();
  TGridController* controller = Controller();
  const std::u16string text =
      sheet && controller ? F::InputTipText(*sheet, ActiveCol(), ActiveRow()) : std::u16string();
  if (text.empty()) {
    FTip->Lines.clear();
    FTip->SetVisible(false);
    return;
  }
  // Measuring uses the tip's own canvas. Paint sets neither font name nor size, so the font chosen
  // here is also the one the text is drawn with, and the measured widths hold.
  TCanvas& canvas = FTip->Canvas();
  canvas.Font.Name = u"Segoe UI";
  canvas.Font.SetSize(9);
  const auto measure = [&canvas](std::u16string_view AText) { return canvas.TextWidth(AText); };
  std::vector<std::u16string> lines = F::WrapText(text, 264, measure);
  int32_t width = 0;
  // The panel is sized to the widest wrapped row, so a short message gets a narrow tip. The value
  // is capped at 264 when it is passed on: 150 stays 150, 300 becomes 264.
  for (const std::u16string& line : lines) width = std::max(width, measure(line));
  const int32_t height = static_cast<int32_t>(lines.size()) * canvas.TextHeight(u"Mg");
  const TGridRect cell = controller->GetMergedCellRect(ActiveCol(), ActiveRow());
  const TRect client = FGridView->GridClientRect();
  // Placement works in coordinates relative to the grid's client area. The client offset is added
  // only in SetBounds: with client.Left 50 and place.Left 30 the tip starts at 80.
  const F::TInputTipPlace place = F::PlaceInputTip(cell.Left, cell.Top, cell.Right, cell.Bottom, client.Width(),
                                                   client.Height(), std::min(width, 264), height);
  if (!place.Visible) {
    // The tip is hidden but Lines may keep the text of an earlier showing, so visibility and not
    // Lines tells whether a message is on screen.
    FTip->SetVisible(false);
    return;
  }
  FTip->Lines = std::move(lines);
  FTip->TextColor = Settings().Appearance().TipText();
  FTip->Back = Settings().Appearance().TipBackground();
  FTip->SetBounds(client.Left + place.Left, client.Top + place.Top, place.Width, place.Height);
  FTip->SetVisible(true);
  FTip->Invalidate();
}

TControl* TQuadrivon::InputTip() const noexcept { return FTip; }

std::vector<std::u16string> TQuadrivon::InputTipLines() const {
  // Tests visibility as well, because a hidden tip can still hold old rows.
  return FTip && FTip->Visible() ? FTip->Lines : std::vector<std::u16string>{};
}

// ---- fonts ----

::Vcl::TFont TQuadrivon::DefaultFont() const {
  ::Vcl::TFont font;
  // Built from the host's copy in FDefaultFont; GetDefaultFont asks the workbook itself instead.
  font.Name = FDefaultFont.Name;
  font.SetSize(FDefaultFont.Size);
  font.Style = (FDefaultFont.Bold ? fsBold : 0) | (FDefaultFont.Italic ? fsItalic : 0) |
               (FDefaultFont.Underline ? fsUnderline : 0) | (FDefaultFont.StrikeOut ? fsStrikeOut : 0);
  font.Color = FDefaultFont.Color;
  return font;
}

void TQuadrivon::SetDefaultFont(const ::Vcl::TFont& AFont) {
  F::THostFont host;
  // An empty name means no choice of font, so the current name stays.
  host.Name = AFont.Name.empty() ? FDefaultFont.Name : AFont.Name;
  host.Size = AFont.Size();
  host.Bold = AFont.Style & fsBold;
  host.Italic = AFont.Style & fsItalic;
  host.Underline = AFont.Style & fsUnderline;
  host.StrikeOut = AFont.Style & fsStrikeOut;
  // Keeps the three colour bytes and drops the top one: 0x02FF8040 becomes 0xFF8040.
  host.Color = AFont.Color & 0xFFFFFF;
  FDefaultFont = host;
  // FDefaultFont is updated in any case; the grid is repainted only when the workbook call returns
  // true.
  if (F::ApplyHostDefaultFont(*Workbook(), host) && FGridView) FGridView->InvalidateAll();
}

TCellFontInfo TQuadrivon::GetDefaultFont() const { return F::DefaultCellFont(*Workbook()); }

// Shown as the workbook holds it, without writing it back.
void TQuadrivon::FollowWorkbookFont() { FDefaultFont = F::HostFontOf(F::DefaultCellFont(*Workbook()), FDefaultFont); }

void TQuadrivon::SetOnGetHeaderText(TQuadrivonVclGetHeaderTextEvent AEvent) {
  OnGetHeaderText = std::move(AEvent);
  // Header texts already on screen may come from the previous handler, hence the full repaint.
  if (FGridView) FGridView->InvalidateAll();
}

void TQuadrivon::SetDefaultFont(const TCellFontInfo& AFont) {
  if (F::ApplyDefaultCellFont(*Workbook(), AFont) && FGridView) FGridView->InvalidateAll();
  // The current host font is passed along as the second source, so this must read the old
  // FDefaultFont before the assignment replaces it.
  FDefaultFont = F::HostFontOf(AFont, FDefaultFont);
}

void TQuadrivon::SetFormulaBarFont(const ::Vcl::TFont& AFont) {
  FFormulaBarFont = AFont;
  ApplyChromeFonts();
  // LayoutChildren fits the formula bar to its font, so a font change alone would leave the old
  // height.
  LayoutChildren();
}

void TQuadrivon::SetSheetTabFont(const ::Vcl::TFont& AFont) {
  FSheetTabFont = AFont;
  ApplyChromeFonts();
  LayoutChildren();
}

void TQuadrivon::ApplyChromeFonts() {
  // The bars receive the addresses of the member fonts, so later changes to those members need
  // another call to this method.
  if (FFormulaBar) FFormulaBar->ApplyFont(&FFormulaBarFont);
  if (FSheetTabs) FSheetTabs->ApplyFont(&FSheetTabFont);
}

bool TQuadrivon::ReadLegacyProperty(std::u16string_view AName, const F::TLegacyValue& AValue) {
  // The bar font goes through a toolkit-free copy and is written back only after success.
  // FDefaultFont and the two scroll positions are handed over by address.
  F::THostFont bar;
  bar.Name = FFormulaBarFont.Name;
  bar.Size = FFormulaBarFont.Size();
  int32_t top = 0, left = 0;
  if (!F::ApplyLegacyProperty(AName, AValue, {&bar, &FDefaultFont, &top, &left})) return false;
  FFormulaBarFont.Name = bar.Name;
  FFormulaBarFont.SetSize(bar.Size);
  // Zero means the property was not this one. The positions wait in fields until Loaded, because
  // scrolling needs the finished layout.
  if (top > 0) FPendingTopRow = top;
  if (left > 0) FPendingLeftCol = left;
  return true;
}

namespace {

// The members of a font's style, bit i named by entry i.
std::vector<std::u16string> FontStyleNames() { return {u"fsBold", u"fsItalic", u"fsUnderline", u"fsStrikeOut"}; }

}  // namespace

namespace {

// One entry of the controls' shared property table as a published property of this toolkit.
::Vcl::TPublishedProperty PublishControlProperty(F::TControlProperty& AEntry) {
  using namespace ::Vcl;
  const auto toValue = [](const F::TControlValue& AValue) {
    return std::visit([](const auto& V) { return TPropertyValue(V); }, AValue);
  };
  // The entry's members are moved out, so an entry can be published only once.
  TPublishedProperty property{std::move(AEntry.Name), nullptr, nullptr, toValue(AEntry.Default)};
  property.Get = [get = std::move(AEntry.Get), toValue] { return toValue(get()); };
  // Without a setter Set stays null, and the property is read-only.
  if (AEntry.Set)
    property.Set = [set = std::move(AEntry.Set)](const TPropertyValue& AValue) {
      const bool taken = std::visit(
          [&set](const auto& V) {
            // Decided at compile time, so no TControlValue has to be built from an identifier. The
            // false result then ends in the same read error as a value the setter turns down.
            if constexpr (std::is_same_v<std::decay_t<decltype(V)>, TPropertyIdent>) return false;
            else return set(F::TControlValue(V));
          },
          AValue);
      if (!taken) throw EReadError("Invalid property value");
    };
  return property;
}

// The option objects' values, nested under the objects' names.
void PublishOptions(::Vcl::TPublishedList& AList, F::TControlOptions& ASettings) {
  using namespace ::Vcl;
  for (F::TOptionProperty& option : F::OptionProperties(ASettings)) {
    // Enumerations travel as int64_t inside the option variant but as int32_t in the property
    // list, so getter, setter and default each convert.
    if (option.Kind == F::okEnum) {
      AList.push_back(PublishEnum(
          std::move(option.Name), std::move(option.EnumNames),
          [get = std::move(option.Get)] { return static_cast<int32_t>(std::get<int64_t>(get())); },
          [set = std::move(option.Set)](int32_t V) { set(int64_t{V}); },
          static_cast<int32_t>(std::get<int64_t>(option.Default))));
      continue;
    }
    TPublishedProperty property{std::move(option.Name), nullptr, nullptr, std::nullopt};
    // Copied out because the setter below outlives the option it was taken from.
    const F::TOptionKind kind = option.Kind;
    const auto toValue = [](const F::TOptionValue& AValue) {
      return std::visit([](const auto& V) { return TPropertyValue(V); }, AValue);
    };
    property.Get = [get = std::move(option.Get), toValue] { return toValue(get()); };
    // A colour outside 0 to $FFFFFF is reported as the FireMonkey control reports it.
    property.Set = [set = std::move(option.Set), kind, color = option.Color](const TPropertyValue& AValue) {
      switch (kind) {
        case F::okBool: return set(PropertyAsBool(AValue));
        case F::okInt: {
          const int64_t value = PropertyAsInt(AValue);
          // The range applies only to options marked as colours: -1 and 0x1000000 are refused for
          // them, while an ordinary integer passes with either value.
          if (color && (value < 0 || value > 0xFFFFFF)) throw EReadError("Invalid property value: colour out of range");
          return set(value);
        }
        case F::okDouble: {
          const double value = PropertyAsDouble(AValue);
          // Infinity and NaN are stopped here, before they can reach the setting.
          if (!std::isfinite(value)) throw EReadError("Invalid property value");
          return set(value);
        }
        default: return set(PropertyAsString(AValue));
      }
    };
    property.Default = toValue(option.Default);
    AList.push_back(std::move(property));
  }
}

}  // namespace

void TQuadrivon::GetPublishedProperties(::Vcl::TPublishedList& AList) {
  using namespace ::Vcl;
  TCustomControl::GetPublishedProperties(AList);
  // A form font's members; changes while a form is read reach the children through Loaded. Both
  // chrome fonts start at 9 points: their height at the font's resolution is what a fresh control
  // holds.
  const auto font = [&AList](const std::u16string& APrefix, TFont& AFont, const char16_t* AName, int32_t AHeight) {
    // Getters and setters refer to the control's font member directly, so the list must not be
    // used after the control is gone. Setting a value changes only the member; the bars learn of
    // it in ApplyChromeFonts.
    AList.push_back(PublishString(
        APrefix + u".Name", [&AFont] { return AFont.Name; }, [&AFont](const std::u16string& V) { AFont.Name = V; },
        AName));
    AList.push_back(PublishInt(
        APrefix + u".Height", [&AFont] { return AFont.Height; },
        [&AFont](int64_t V) { AFont.Height = static_cast<int32_t>(std::clamp<int64_t>(V, -4096, 4096)); }, AHeight));
    AList.push_back(PublishInt(
        APrefix + u".Color", [&AFont] { return AFont.Color; },
        [&AFont](int64_t V) { AFont.Color = static_cast<TColor>(V & 0xFFFFFF); }, 0));
    AList.push_back(PublishSet(
        APrefix + u".Style", FontStyleNames(), [&AFont] { return AFont.Style; },
        [&AFont](uint32_t V) { AFont.Style = static_cast<decltype(AFont.Style)>(V); }, 0u));
  };
  // Taken by non-const reference, as PublishControlProperty moves the contents out of the entries.
  for (F::TControlProperty& entry : F::ControlProperties(*this, std::u16string(Version))) {
    switch (entry.Kind) {
      case F::cpValue: AList.push_back(PublishControlProperty(entry)); break;
      // One such entry stands for all option objects; their values are inserted at this point of
      // the list.
      case F::cpOptions: PublishOptions(AList, Settings()); break;
      case F::cpFont:
        // A negative height is a character height in pixels. At 96 pixels per inch the default is
        // -MulDiv(9, 96, 72) = -12.
        if (entry.Font == F::cfFormulaBar)
          font(entry.Name, FFormulaBarFont, u"Segoe UI", -MulDiv(9, FFormulaBarFont.PixelsPerInch, 72));
        else if (entry.Font == F::cfSheetTab)
          font(entry.Name, FSheetTabFont, u"Segoe UI", -MulDiv(9, FSheetTabFont.PixelsPerInch, 72));
        else PublishDefaultFont(AList, entry.Name);
        break;
    }
  }
}

// The cells' default font as the host holds it (applied to the workbook in Loaded).
void TQuadrivon::PublishDefaultFont(::Vcl::TPublishedList& AList, const std::u16string& APrefix) {
  using namespace ::Vcl;
  // The setters write only to FDefaultFont and leave the workbook alone, so several members can be
  // read in turn and applied once.
  AList.push_back(PublishString(
      APrefix + u".Name", [this] { return FDefaultFont.Name; },
      [this](const std::u16string& V) { FDefaultFont.Name = V; }, u"Calibri"));
  // Out-of-range sizes are pulled to the nearest bound: 0 becomes 1 and 500 becomes 409.
  AList.push_back(PublishInt(
      APrefix + u".Size", [this] { return FDefaultFont.Size; },
      [this](int64_t V) { FDefaultFont.Size = static_cast<int32_t>(std::clamp<int64_t>(V, 1, 409)); }, 11));
  AList.push_back(PublishSet(
      APrefix + u".Style", FontStyleNames(),
      [this] {
        // The bits must follow the order of FontStyleNames, which names bit 0 first: bold and
        // italic give 1 + 2 = 3. The setter takes them apart in the same order.
        return (FDefaultFont.Bold ? 1u : 0u) | (FDefaultFont.Italic ? 2u : 0u) | (FDefaultFont.Underline ? 4u : 0u) |
               (FDefaultFont.StrikeOut ? 8u : 0u);
      },
      [this](uint32_t V) {
        FDefaultFont.Bold = V & 1u;
        FDefaultFont.Italic = V & 2u;
        FDefaultFont.Underline = V & 4u;
        FDefaultFont.StrikeOut = V & 8u;
      },
      0u));
  AList.push_back(PublishInt(
      APrefix + u".Color", [this] { return FDefaultFont.Color; },
      [this](int64_t V) { FDefaultFont.Color = static_cast<uint32_t>(V & 0xFFFFFF); }, 0));
}

void TQuadrivon::DefineProperties(::Vcl::TFiler& AFiler) {
  TCustomControl::DefineProperties(AFiler);
  // These names are registered with a reader but no writer, so they are accepted from a stored
  // form and not written out again.
  static constexpr const char16_t* legacy[] = {
      u"UiFontName",        u"UiFontSize",           u"DefaultFontName",  u"DefaultFontSize",  u"DefaultFontBold",
      u"DefaultFontItalic", u"DefaultFontUnderline", u"DefaultFontColor", u"ScrollableTopRow", u"ScrollableLeftCol"};
  for (const char16_t* name : legacy)
    AFiler.DefineProperty(
        name,
        [this, name](const ::Vcl::TPropertyValue& AValue) {
          // Only the four plain types are carried over; any other kind of value, such as an
          // identifier, raises the read error, as does a value ReadLegacyProperty turns down.
          F::TLegacyValue value;
          if (const auto* b = std::get_if<bool>(&AValue)) value = *b;
          else if (const auto* i = std::get_if<int64_t>(&AValue)) value = *i;
          else if (const auto* d = std::get_if<double>(&AValue)) value = *d;
          else if (const auto* t = std::get_if<std::u16string>(&AValue)) value = *t;
          else throw ::Vcl::EReadError("Invalid property value");
          if (!ReadLegacyProperty(name, value)) throw ::Vcl::EReadError("Invalid property value");
        },
        nullptr, false);
}

void TQuadrivon::Loaded() {
  TCustomControl::Loaded();
  // The stored properties are complete only now. The cell font goes to the workbook first, then
  // the bar fonts are applied, and the layout that depends on them follows.
  if (F::ApplyHostDefaultFont(*Workbook(), FDefaultFont) && FGridView) FGridView->InvalidateAll();
  ApplyChromeFonts();
  LayoutChildren();
  if (FGridView) FGridView->SyncViewSettings();
  // Comes last, when the grid has its size and view settings. Zero means that no position was
  // stored, and the fields are cleared so that a second Loaded does not scroll again.
  RestoreScroll(FPendingTopRow, FPendingLeftCol);
  FPendingTopRow = FPendingLeftCol = 0;
}

// ---- layout ----

void TQuadrivon::Resize() {
  TCustomControl::Resize();
  LayoutChildren();
}

void TQuadrivon::LayoutChildren() {
  // While the lock is held, a call that comes back here from moving a child ends at once instead
  // of recursing. The children are tested too, since a resize can arrive before they exist.
  if (FLayoutLock > 0 || !FGridView || !FFormulaBar || !FBottomBar) return;
  {
    // The guard also keeps TabStripMoved from taking the widths set below for a drag by the user.
    TCountGuard lock(FLayoutLock);
    if (Settings().ShowFormulaBar()) {
      FFormulaBar->SetAlign(alTop);
      FFormulaBar->SetVisible(true);
      FFormulaBar->FitToFont();
    } else {
      FFormulaBar->SetVisible(false);
    }
    // Two settings must both allow the tabs; either one hides them.
    const bool tabs = Settings().ShowSheetTabs() && Settings().TabBar().Visible();
    const bool scroll = Settings().ViewOptions().HorzScrollBar();
    const int32_t ppi = std::max(96, CurrentPPI());
    const int32_t splitterWidth = F::TabScale(10, ppi);
    const int32_t band = 22;
    TQuadrivonScrollBar* hbar = FGridView->HorzScrollBar();
    // The panel is needed as soon as one of its two tenants is shown.
    if (tabs || scroll) {
      FBottomBar->SetVisible(true);
      FBottomBar->Color = FSheetTabs->Color;
      FSheetTabs->SetVisible(tabs);
      if (tabs) {
        FSheetTabs->FitToFont();
        // Next to a scroll bar the tabs get a width of their own and the splitter can change it;
        // without one they fill the panel.
        if (scroll) {
          FSheetTabs->SetAlign(alLeft);
          const int32_t width = F::TabStripLayoutWidth(Width(), splitterWidth, FTabStripAuto, FTabStripWidth);
          FSheetTabs->SetBounds(0, 0, width, FSheetTabs->Height());
        } else {
          FSheetTabs->SetAlign(alClient);
        }
      }
      const bool splitter = tabs && scroll;
      FTabSplitter->SetVisible(splitter);
      // A hidden splitter also gets width 0.
      FTabSplitter->SetBounds(0, 0, splitter ? splitterWidth : 0, FTabSplitter->Height());
      // Only shown parts count, but the panel does not go below the band. With tabs of preferred
      // height 18 and a margin of 3 it is 22 + 6 = 28 high, and with tabs of 30 it is 36.
      const int32_t content = std::max(tabs ? FSheetTabs->PreferredHeight() : 0, scroll ? band : 0);
      const int32_t margin = F::TabScale(3, ppi);
      FBottomBar->SetBounds(0, 0, Width(), std::max(content, band) + 2 * margin);
      if (hbar) {
        // The grid view is told whether its bar lives outside before the bar moves, so that it
        // does not count on having it inside.
        FGridView->SetExternalHorzScrollBar(scroll);
        if (scroll) {
          hbar->SetParent(FBottomBar);
          hbar->SetAlign(alClient);
          hbar->SetVisible(true);
        } else {
          // A bar that is off goes back to the grid view, so it does not remain a client-aligned
          // child of the panel.
          hbar->SetParent(FGridView);
          hbar->SetAlign(alNone);
          hbar->SetVisible(false);
        }
      }
      // The tab strip first, the splitter second, the scroll bar last.
      FBottomBar->AlignControls();
    } else {
      // The panel is about to be hidden, so the scroll bar must not stay in it.
      if (hbar) {
        FGridView->SetExternalHorzScrollBar(false);
        hbar->SetParent(FGridView);
        hbar->SetAlign(alNone);
        hbar->SetVisible(false);
      }
      FSheetTabs->SetVisible(false);
      FTabSplitter->SetVisible(false);
      FBottomBar->SetVisible(false);
    }
    FGridView->SetAlign(alClient);
  }
  // The panel and formula bar have their final heights here; aligning gives the grid view the
  // remaining space, and only then can it compute its own layout.
  AlignControls();
  Invalidate();
  FGridView->RefreshLayout();
}

void TQuadrivon::QueueLayout() {
  // Several requests before the message arrives share one layout. If posting fails the flag stays
  // false, so the next request tries again.
  if (FLayoutPosted || Destroying()) return;
  FLayoutPosted = PostMessage(this, CM_QUADRIVONLAYOUT);
}

void TQuadrivon::WndProc(TMessage& AMessage) {
  if (AMessage.Msg != CM_QUADRIVONLAYOUT) {
    TCustomControl::WndProc(AMessage);
    return;
  }
  // Cleared before the work starts, so a request made during it can post a new message instead of
  // being lost.
  FLayoutPosted = false;
  if (Destroying()) return;
  ApplyChromeFonts();
  FSheetTabs->RefreshTabs();
  LayoutChildren();
  FFormulaBar->RefreshLayout();
  FGridView->SyncViewSettings();
}

// The children are scaled one by one after or before this control: the layout waits for all.
void TQuadrivon::ChangeScale(int32_t AM, int32_t AD) {
  TCustomControl::ChangeScale(AM, AD);
  // Equal factors change nothing, and values below 1 would make the scaling meaningless or divide
  // by zero.
  if (AM == AD || AM < 1 || AD < 1) return;
  // Zero stays zero and is not passed on. Otherwise the height follows the scale: 30 going from 96
  // to 144 becomes 45.
  if (FFormulaBarHeight > 0) {
    FFormulaBarHeight = MulDiv(FFormulaBarHeight, AM, AD);
    FFormulaBar->SetTargetHeight(FFormulaBarHeight);
  }
  QueueLayout();
}

void TQuadrivon::TabStripMoved() {
  // Only a drag of the splitter may end the automatic width. Moves made by the layout itself are
  // ignored, as is a tab strip that is hidden or fills the panel.
  if (FLayoutLock > 0 || !FSheetTabs || !FSheetTabs->Visible() || FSheetTabs->Align() != alLeft) return;
  FTabStripAuto = false;
  // The remembered width is at least 80, so dragging down to 40 stores 80 for the next layout.
  FTabStripWidth = std::max(80, FSheetTabs->Width());
}

void TQuadrivon::SetFocus() {
  // The grid view is where keys are handled; the control keeps the focus only if the grid view
  // cannot take it.
  if (FGridView && FGridView->CanFocus()) FGridView->SetFocus();
  else TCustomControl::SetFocus();
}

// Focus that reaches the control itself (Tab from another control, a click on its frame) goes
// on to the grid view, where the keys work.
void TQuadrivon::DoEnter() {
  TCustomControl::DoEnter();
  if (FGridView && FGridView->CanFocus()) FGridView->SetFocus();
}

void TQuadrivon::BeginUpdate() { Changes().BeginUpdate(); }

void TQuadrivon::EndUpdate() { Changes().EndUpdate(); }

// ---- the event bridge ----

// The rules live in the toolkit-free bridge; the control gives it its grid view, formula bar and
// events.
F::TChangeBridgeHost TQuadrivon::ChangeBridgeHost() { return F::ChangeBridgeHostOf(*this); }

// A command (clear, paste, rows and columns) changed cells; its undo step recalculated them.
void TQuadrivon::CellsChanged() { Changes().CellsChanged(); }

// What a command that went through the undo manager still has to recalculate: nothing when the
// history's change event did it.
bool TQuadrivon::NeedsRecalculation() const noexcept { return Changes().NeedsRecalculation(); }

// ---- printing ----

bool TQuadrivon::ShowPageSetup() {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet) return false;
  // The dialog works directly on the sheet's page setup and runs as a callback inside
  // EditPageSetup, which receives the same object and so surrounds the change.
  return Frontend::EditPageSetup(*Workbook(), sheet->PageSetup(),
                                 [&] { return TQuadrivonPrintVcl::ShowPageSetup(this, &sheet->PageSetup()); });
}

bool TQuadrivon::PrintPreview(const TPrintJobSettings& AJob) {
  // The preview shows what is being typed too: committed first, as Print does.
  FLastPrintError.clear();
  // An edit that cannot be finished stops the preview, and the reason stays in FLastPrintError.
  if (!FinishEditingBeforePrint(FLastPrintError)) return false;
  return TQuadrivonPrintVcl::ShowPrintPreview(this, Workbook(), AJob, PrintRange(), ActiveSheetIndex(),
                                              DocumentFileName());
}

bool TQuadrivon::PrintPreview() { return PrintPreview(TPrintJobSettings::Default()); }

bool TQuadrivon::Print(const TPrintJobSettings& AJob, bool AShowDialog) {
  if (!FinishEditingBeforePrint(FLastPrintError)) return false;
  // A copy, so nothing the print call does to the job reaches the caller's settings.
  TPrintJobSettings job = AJob;
  return TQuadrivonPrintVcl::ExecutePrint(this, Workbook(), job, PrintRange(), ActiveSheetIndex(),
                                          DocumentFileName(), AShowDialog, &FLastPrintError);
}

bool TQuadrivon::Print(bool AShowDialog) { return Print(TPrintJobSettings::Default(), AShowDialog); }

void TQuadrivon::NotifyRtdUpdate(std::u16string_view AProgId, std::u16string_view AServer,
                                 const std::vector<std::u16string>& ATopics) {
  if (!Evaluator()) return;
  Evaluator()->NotifyRtdUpdate(AProgId, AServer, ATopics);
  // Repainted without asking whether a cell really uses the topic.
  if (FGridView) FGridView->InvalidateAll();
}

void TQuadrivon::ShowError(const std::u16string& AText) { MessageDlg(AText, mtError, MsgButtons({mbOK})); }

// ---- the clipboard ----

void TQuadrivon::CopySelection() {
  // A forbidden copy or a missing selection ends silently, without a message.
  if (!F::EditCommandAllowed(F::ecCopy, EditPermissions()) || !Selection()) return;
  TQuadrivonClipboard::CopySelection(Workbook(), ActiveSheet(), Selection(), &Workbook()->StyleSheet());
}

void TQuadrivon::CutSelection() {
  // Array formulas are checked before the copy, so a refused cut leaves the clipboard as it was.
  if (!F::EditCommandAllowed(F::ecCut, EditPermissions()) || SelectionCutsArrayFormula()) return;
  CopySelection();
  ClearContents();
}

void TQuadrivon::Paste(TQuadrivonPasteMode AMode) {
  // Each mode has its own permission; a mode that is none of the three named ones is checked as a
  // full paste.
  const F::TEditCommand command = AMode == pmFormats    ? F::ecPasteFormats
                                  : AMode == pmValues   ? F::ecPasteValues
                                  : AMode == pmFormulas ? F::ecPasteFormulas
                                                        : F::ecPasteAll;
  if (!F::EditCommandAllowed(command, EditPermissions()) || !Selection()) return;
  // The pasted block, not the selection, decides whether part of an array would change.
  if (!TQuadrivonClipboard::PasteToSelection(Workbook(), ActiveSheet(), Selection(), AMode)) return;
  // Pasted formats change no values, so they ask for no recalculation; other modes ask for it only
  // if the undo step has not done it.
  RefreshAfterEdit(AMode != pmFormats && NeedsRecalculation());
  CellsChanged();
}

void TQuadrivon::PasteAll() { Paste(pmAll); }
void TQuadrivon::PasteValues() { Paste(pmValues); }
void TQuadrivon::PasteFormulas() { Paste(pmFormulas); }
void TQuadrivon::PasteFormats() { Paste(pmFormats); }

// ---- the assistant ----

void TQuadrivon::AttachAIHost(const std::shared_ptr<TQuadrivonAIHost>& AHost) {
  // Dead links are removed whenever a host is attached, so the list does not grow with each one.
  // The link is weak: the control does not keep the host alive, and a null host only triggers the
  // tidying.
  std::erase_if(FAIHosts, [](const std::weak_ptr<TQuadrivonAIHost>& ALink) { return ALink.expired(); });
  if (AHost) FAIHosts.push_back(AHost);
}

// ---- hyperlinks ----

bool TQuadrivon::FollowHyperlinkTarget(const std::u16string& ATarget) {
  // An internal target is resolved in the workbook and returns at once. The others reach OpenUrl
  // only by leaving the switch, either directly or after the user has answered Yes; a No gives
  // false, just as a refused link does.
  switch (F::ClassifyLink(ATarget)) {
    case F::TLinkAction::Internal: return F::GoToInternalLink(*this, *Workbook(), ATarget);
    case F::TLinkAction::Open: break;
    case F::TLinkAction::Ask:
      if (MessageDlg(u"Open this link?\r\n" + ATarget, mtConfirmation, MsgButtons({mbYes, mbNo})) != mrYes)
        return false;
      break;
    case F::TLinkAction::Refuse: return false;
  }
  return Quadrivon::Platform::UiBackend().OpenUrl(F::LinkAddress(ATarget));
}

}  // namespace Quadrivon::Vcl
