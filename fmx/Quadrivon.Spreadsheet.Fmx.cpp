#include "Quadrivon.Spreadsheet.Fmx.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "FMX.DialogService.Sync.hpp"
#include "FMX.TextLayout.hpp"
#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Frontend.AIHost.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.Frontend.Hyperlinks.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Platform.Ui.hpp"
#include "Quadrivon.Print.Fmx.hpp"
#include "Quadrivon.SheetTabs.Fmx.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Fmx {

using ::Fmx::TAlignLayout;
using ::Fmx::TBounds;
using ::Fmx::TObject;
namespace F = Quadrivon::Frontend;

namespace {

// Lowers a counter again when the scope ends, also by an exception.
struct TCountGuard {
  int32_t& Count;
  explicit TCountGuard(int32_t& ACount) : Count(ACount) { ++Count; }
  ~TCountGuard() { --Count; }
};

struct TColorIdent {
  const char16_t* Name;
  int32_t Value;
};

constexpr TColorIdent ColorIdents[] = {
    {u"clBlack", 0x000000},  {u"clMaroon", 0x000080},  {u"clGreen", 0x008000},      {u"clOlive", 0x008080},
    {u"clNavy", 0x800000},   {u"clPurple", 0x800080},  {u"clTeal", 0x808000},       {u"clGray", 0x808080},
    {u"clSilver", 0xC0C0C0}, {u"clRed", 0x0000FF},     {u"clLime", 0x00FF00},       {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},   {u"clFuchsia", 0xFF00FF}, {u"clAqua", 0xFFFF00},       {u"clLtGray", 0xC0C0C0},
    {u"clDkGray", 0x808080}, {u"clWhite", 0xFFFFFF},   {u"clMoneyGreen", 0xC0DCC0}, {u"clSkyBlue", 0xF0CAA6},
    {u"clCream", 0xF0FBFF},  {u"clMedGray", 0xA4A0A0},
};

// Names a property with the font's name in front ("FormulaBarFont.Height"); a value read
// outside loading reaches the font's user at once.
class TPrefixFiler final : public ::Fmx::TFiler {
 public:
  TPrefixFiler(::Fmx::TFiler& AInner, std::u16string APrefix, std::function<void()> AAfterRead)
      : FInner(AInner), FPrefix(std::move(APrefix)), FAfterRead(std::move(AAfterRead)) {}
  void DefineProperty(std::u16string_view AName, const TReadProc& AReadProc, const TWriteProc& AWriteProc,
                      bool AHasData) override {
    TReadProc read;
    if (AReadProc)
      read = [AReadProc, after = FAfterRead](::Fmx::TReader& AReader) {
        AReadProc(AReader);
        if (after) after();
      };
    FInner.DefineProperty(FPrefix + std::u16string(AName), read, AWriteProc, AHasData);
  }

 private:
  ::Fmx::TFiler& FInner;
  std::u16string FPrefix;
  std::function<void()> FAfterRead;
};

::Fmx::TAlphaColor Opaque(uint32_t AColorRef) { return ColorRefToARGB(AColorRef, 0xFF); }

void SetFontFace(::Fmx::TFont& AFont, const char16_t* AFamily, float ASize) {
  AFont.Family = AFamily;
  AFont.Size = ASize;
  AFont.SetStyle(0);
}

}  // namespace

// ---- colour identifiers ----

bool ColorIdentToInt(std::u16string_view AIdent, int64_t& AValue) {
  for (const TColorIdent& entry : ColorIdents)
    if (SameTextAscii(AIdent, entry.Name)) {
      AValue = entry.Value;
      return true;
    }
  ::Fmx::TAlphaColor color = 0;
  if (AIdent.size() > 3 && AIdent.substr(0, 3) == u"cla" && ::Fmx::IdentToAlphaColor(AIdent, color)) {
    AValue = static_cast<int64_t>(F::ARGBToColorRef(color));
    return true;
  }
  return false;
}

void RegisterColorIdents() {
  // Registered once; the registry exists before the guard, so it outlives the unregistration.
  struct TRegistration {
    TRegistration() {
      ::Fmx::RegisterIdentToInt(u"TColor", ColorIdentToInt, [](int64_t, std::u16string& AIdent) {
        AIdent.clear();
        return false;  // values are written as numbers
      });
    }
    ~TRegistration() { ::Fmx::UnregisterIdentToInt(u"TColor"); }
  };
  static const TRegistration registration;
}

// ---- the host font ----

void TFmxQuadrivonHostFont::DefineProperties(::Fmx::TFiler& AFiler) {
  using ::Fmx::TReader;
  using ::Fmx::TWriter;
  AFiler.DefineProperty(
      u"Family",
      [this](TReader& R) {
        if (std::u16string name = R.ReadString(); !name.empty()) Family = std::move(name);
      },
      [this](TWriter& W) { W.WriteString(Family); }, true);
  AFiler.DefineProperty(
      u"Size",
      [this](TReader& R) {
        const double size = R.ReadFloat();
        if (!std::isfinite(size) || size <= 0) throw ::Fmx::EReadError("Invalid property value");
        Size = static_cast<float>(std::min(size, 1638.0));
      },
      [this](TWriter& W) { W.WriteFloat(Size); }, true);
  AFiler.DefineProperty(
      u"Style", [this](TReader& R) { SetStyle(static_cast<::Fmx::TFontStyles>(R.ReadInteger() & 0x0F)); },
      [this](TWriter& W) { W.WriteInteger(Style()); }, true);
  // A font written the VCL way.
  const auto skip = [](TReader& R) { (void)R.Value(); };
  AFiler.DefineProperty(u"Charset", skip, nullptr, false);
  AFiler.DefineProperty(u"Color", skip, nullptr, false);
  AFiler.DefineProperty(
      u"Height",
      [this](TReader& R) {
        const int64_t height = R.ReadInteger();
        if (height != 0)
          Size = static_cast<float>(std::min<double>(std::fabs(static_cast<double>(height)), 4096.0) * 72.0 / 96.0);
      },
      nullptr, false);
  AFiler.DefineProperty(
      u"Name",
      [this](TReader& R) {
        if (std::u16string name = R.ReadString(); !name.empty()) Family = std::move(name);
      },
      nullptr, false);
  AFiler.DefineProperty(u"Pitch", skip, nullptr, false);
  AFiler.DefineProperty(u"Quality", skip, nullptr, false);
  AFiler.DefineProperty(u"Orientation", skip, nullptr, false);
}

// ---- construction ----

TFmxQuadrivon::TFmxQuadrivon(::Fmx::TComponent* AOwner) : ::Fmx::TControl(AOwner) {
  RegisterColorIdents();
  CanFocus = true;
  TabStop = true;
  SetFontFace(FFormulaBarFont, u"Segoe UI", 9);
  SetFontFace(FSheetTabFont, u"Segoe UI", 10);
  SetFontFace(FDefaultFont, u"Calibri", 11);
  FSettings = std::make_unique<F::TControlOptions>(*this, nullptr);
  FWorkbook = std::make_unique<TWorkbook>();
  FWorkbook->SetOnModified([this](Quadrivon::TObject*) { Raise(OnModified); });
  FWorkbook->UndoManager().SetOnChanged([this](Quadrivon::TObject*) { HistoryChanged(); });
  FNamedRanges = std::make_unique<F::TQuadrivonNamedRanges>(FWorkbook.get());
  FEvaluator = std::make_unique<TFormulaEvaluator>(FWorkbook.get());
  FChanges = std::make_unique<F::TControlChangeBridge>(*FWorkbook, *FEvaluator, ChangeBridgeHost());

  FRtdTimer = new ::Fmx::TTimer(this);
  FRtdTimer->Stored = false;
  FRtdTimer->SetInterval(1000);
  FRtdTimer->OnTimer = [this](TObject*) { RtdTimerTick(); };

  FFormulaBar = new TFmxQuadrivonFormulaBar(this);
  FFormulaBar->Stored = false;
  FFormulaBar->SetParent(this);
  FFormulaBar->SetAlign(TAlignLayout::Top);

  FBottomBar = new ::Fmx::TLayout(this);
  FBottomBar->Stored = false;
  FBottomBar->SetParent(this);
  FBottomBar->SetAlign(TAlignLayout::Bottom);
  FTabStripWidth = InitialStripWidth;
  FTabStripAuto = true;

  FBottomBarBg = new ::Fmx::TRectangle(FBottomBar);
  FBottomBarBg->Stored = false;
  FBottomBarBg->SetParent(FBottomBar);
  FBottomBarBg->SetAlign(TAlignLayout::Contents);
  FBottomBarBg->Stroke().Kind = ::Fmx::TBrushKind::None;
  FBottomBarBg->Fill().Color = 0xFFF0F0F0;
  FBottomBarBg->HitTest = false;
  FBottomBarBg->SendToBack();

  FSheetTabs = new TFmxQuadrivonSheetTabs(this);
  FSheetTabs->Stored = false;
  FSheetTabs->SetParent(FBottomBar);
  FSheetTabs->SetAlign(TAlignLayout::Left);
  FSheetTabs->SetWidth(FTabStripWidth);

  FTabSplitter = new TFmxQuadrivonTabSplitter(this);
  FTabSplitter->Stored = false;
  FTabSplitter->SetParent(FBottomBar);
  FTabSplitter->SetAlign(TAlignLayout::Left);
  FTabSplitter->OnMoved = [this](TObject*) { TabStripMoved(); };

  FGridView = new TFmxQuadrivonGridView(this);
  FGridView->Stored = false;
  FGridView->SetParent(this);
  FGridView->SetAlign(TAlignLayout::Client);
  FGridView->SetWorkbook(FWorkbook.get());
  // Commits from the bar pass the cell's validation, as the in-cell editor's do.
  FFormulaBar->SetGridView(FGridView);

  FTipPanel = new ::Fmx::TRectangle(this);
  FTipPanel->Stored = false;
  FTipPanel->SetParent(FGridView);
  FTipPanel->HitTest = false;
  FTipPanel->SetVisible(false);
  FTipPanel->Fill().Color = 0xFFFFFFE1;
  FTipPanel->Stroke().Color = 0xFF808080;
  FTipPanel->Stroke().Thickness = 1;
  FTipLabel = new ::Fmx::TLabel(FTipPanel);
  FTipLabel->Stored = false;
  FTipLabel->SetParent(FTipPanel);
  FTipLabel->SetAlign(TAlignLayout::Client);
  FTipLabel->HitTest = false;
  FTipLabel->StyledSettings = 0;
  FTipLabel->TextSettings().WordWrap = true;
  FTipLabel->TextSettings().VertAlign = ::Fmx::TTextAlign::Leading;
  FTipLabel->SetMargins(TBounds{8, 6, 8, 6});

  FFormulaBar->Link(FWorkbook.get(), FGridView->Controller());
  FSheetTabs->Link(FWorkbook.get());
  ConnectChildren();

  FSettings->ApplyAll();
  ApplyChromeFonts();
  FSettings->ApplyEffectiveReadOnly();
  LayoutChildren();
}

TFmxQuadrivon::~TFmxQuadrivon() {
  for (const std::weak_ptr<Frontend::TControlAIHost>& link : FAIHosts)
    if (const std::shared_ptr<Frontend::TControlAIHost> host = link.lock()) host->Detach();
  FAIHosts.clear();
  // The children go first, while the workbook, evaluator and settings they point at still exist.
  if (FRtdTimer) FRtdTimer->SetEnabled(false);
  if (FWorkbook) {
    FWorkbook->SetOnModified(nullptr);
    FWorkbook->UndoManager().SetOnChanged(nullptr);
  }
  if (FFormulaBar) FFormulaBar->SetGridView(nullptr);
  DestroyComponents();
  FGridView = nullptr;
  FFormulaBar = nullptr;
  FSheetTabs = nullptr;
  FTabSplitter = nullptr;
  FBottomBar = nullptr;
  FBottomBarBg = nullptr;
  FTipPanel = nullptr;
  FTipLabel = nullptr;
  FRtdTimer = nullptr;
  FNamedRanges.reset();
  FEvaluator.reset();
  FWorkbook.reset();
  FSettings.reset();
}

void TFmxQuadrivon::ConnectChildren() {
  FGridView->OnViewportChanged = [this](TObject*) { UpdateInputTip(); };
  FGridView->OnLayoutChanged = [this](TObject*) { UpdateInputTip(); };
  FGridView->OnSelectionChanged = [this](TObject*) {
    if (!FGridView->IsEditingNow()) FFormulaBar->UpdateFromSelection();
    UpdateInputTip();
    Raise(OnSelectionChanged);
  };
  FGridView->OnEditCommit = [this](TObject*) {
    FChanges->EditCommitted();
    Raise(OnEditCommit);
  };
  FGridView->OnCellChanged = [this](TObject*) { GridCellChanged(); };
  FGridView->OnEditStart = [this](TObject*) {
    FChanges->EditStarted();
    Raise(OnEditStart);
  };
  FGridView->OnEditCancel = [this](TObject*) {
    FFormulaBar->UpdateFromSelection();
    Raise(OnEditCancel);
  };
  FGridView->OnEditTextChanged = [this](TObject*) { FFormulaBar->SyncPlainText(FGridView->GetEditPlainText()); };
  FGridView->OnBeforeEdit = [this](TObject*, int32_t ACol, int32_t ARow, bool& AAllowed) {
    if (OnBeforeEdit) OnBeforeEdit(this, ACol, ARow, AAllowed);
  };
  FGridView->OnHyperlinkClick = [this](TObject*, const std::u16string& ATarget, bool& AHandled) {
    if (OnHyperlinkClick) OnHyperlinkClick(this, ATarget, AHandled);
    if (!AHandled) AHandled = FollowHyperlinkTarget(ATarget);
  };
  FGridView->OnCellClick = [this](TObject*, int32_t ASheet, int32_t ACol, int32_t ARow, ::Fmx::TMouseButton AButton,
                                  ::Fmx::TShiftState AShift) {
    if (OnCellClick) OnCellClick(this, ASheet, ACol, ARow, AButton, AShift);
  };
  FGridView->OnCellDblClick = [this](TObject*, int32_t ASheet, int32_t ACol, int32_t ARow, ::Fmx::TMouseButton AButton,
                                     ::Fmx::TShiftState AShift) {
    if (OnCellDblClick) OnCellDblClick(this, ASheet, ACol, ARow, AButton, AShift);
  };
  FGridView->OnDrawingClick = [this](TObject*, int32_t ASheet, int32_t AIndex, TSheetDrawing* ADrawing,
                                     ::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, bool& AAllow) {
    if (OnDrawingClick) OnDrawingClick(this, ASheet, AIndex, ADrawing, AButton, AShift, AAllow);
  };
  FGridView->OnDataValidation = [this](TObject*, int32_t ACol, int32_t ARow, const std::u16string& AText,
                                       const TDataValidationRule& ARule, const std::u16string& ATitle,
                                       const std::u16string& AMessage, TDataValidationErrorStyle AStyle, bool& AAccept,
                                       bool& AHandled) {
    if (OnDataValidation) OnDataValidation(this, ACol, ARow, AText, ARule, ATitle, AMessage, AStyle, AAccept, AHandled);
  };
  FFormulaBar->OnFormulaEdited = [this](TObject*) {
    FGridView->EndFormulaBarPreview();
    FChanges->FormulaCommitted();
    Raise(OnFormulaEdited);
  };
  FFormulaBar->OnTextChanged = [this](TObject*) {
    if (FFormulaBar->HasFormulaEditFocus() && FFormulaBar->EditStarted())
      FGridView->SyncFormulaBarPreview(FFormulaBar->GetPlainText(), FFormulaBar->GetRuns(),
                                       FFormulaBar->HasRichFormatting());
  };
  FFormulaBar->OnCancelled = [this](TObject*) { FGridView->EndFormulaBarPreview(); };
  FSheetTabs->OnSheetTabClick = [this](TObject*, int32_t AIndex) {
    SyncViewFromActiveSheet();
    UpdateInputTip();
    FFormulaBar->UpdateFromSelection();
    if (OnSheetTabClick) OnSheetTabClick(this, AIndex);
  };
  FSheetTabs->OnSheetChanged = [this](TObject*) { SheetTabChanged(); };
  FSheetTabs->OnNewSheet = [this](TObject*) {
    if (OnNewSheet) OnNewSheet(this);
    else AddSheet();
  };
}

void TFmxQuadrivon::Raise(const ::Fmx::TNotifyEvent& AEvent) {
  if (AEvent) AEvent(this);
}

void TFmxQuadrivon::DoProgress(int32_t APercent, const std::u16string& AStatus) {
  if (OnProgress) OnProgress(this, APercent, AStatus);
}

// ---- parts ----

TWorksheet* TFmxQuadrivon::ActiveSheet() const noexcept { return FWorkbook ? FWorkbook->ActiveSheet() : nullptr; }
TGridController* TFmxQuadrivon::Controller() const noexcept { return FGridView ? FGridView->Controller() : nullptr; }
TGridSelection* TFmxQuadrivon::Selection() const noexcept {
  TGridController* controller = Controller();
  return controller ? &controller->Selection() : nullptr;
}
int32_t TFmxQuadrivon::SheetCount() const noexcept { return FWorkbook ? FWorkbook->SheetCount() : 0; }

// ---- the settings' effects on the children ----

void TFmxQuadrivon::ApplyGridReadOnly(bool AReadOnly) {
  if (FGridView) FGridView->ReadOnly = AReadOnly;
}

void TFmxQuadrivon::ApplyBehavior(const F::TQuadrivonBehaviorOptions& ABehavior, bool ACanDragFill, bool ACanDragMove) {
  if (!FGridView) return;
  FGridView->SetEnterMoves(ABehavior.EnterMoves());
  FGridView->TabKey = ABehavior.TabKey();
  FGridView->AllowCopy = ABehavior.AllowCopy();
  FGridView->AllowPaste = ABehavior.AllowPaste();
  FGridView->SetAllowRichTextEdit(ABehavior.AllowRichTextEdit());
  FGridView->PastePermissions = {CanModifyContent(), CanModifyFormat()};
  if (TGridController* controller = Controller()) {
    controller->SetAllowFillHandle(ACanDragFill);
    controller->SetAllowDragMove(ACanDragMove);
  }
}

void TFmxQuadrivon::ApplyView(const F::TQuadrivonViewOptions& AView) {
  if (!FGridView) return;
  FGridView->SetShowHorzScrollBar(AView.HorzScrollBar());
  FGridView->SetShowVertScrollBar(AView.VertScrollBar());
  FGridView->SetCapsuleScrollBar(AView.CapsuleScrollBar());
  FGridView->SetGridLineColor(AView.GridLineColor());
  FGridView->SetFreezeLineColor(AView.FreezeLineColor());
  FGridView->SetAutoRowHeight(AView.AutoRowHeight());
  FGridView->SetRowHeaderWidth(AView.RowHeaderWidth());
  FGridView->SetAutoRowHeaderWidth(AView.AutoRowHeaderWidth());
  FGridView->SetColHeaderHeight(AView.ColHeaderHeight());
  FGridView->SetLiveRowColResize(AView.LiveRowColResize());
}

void TFmxQuadrivon::ApplyAppearance(const TQuadrivonUiTheme& ATheme) {
  if (FTipPanel) {
    FTipPanel->Fill().Color = Opaque(ATheme.TipBackground());
    FTipPanel->Stroke().Color = Opaque(ATheme.TipBorder());
  }
  if (FTipLabel) {
    FTipLabel->StyledSettings = 0;
    FTipLabel->TextSettings().FontColor = Opaque(ATheme.TipText());
  }
  if (FSheetTabs) {
    FSheetTabs->ApplyTheme(&ATheme);
    FTabSplitter->ApplyTheme(Opaque(ATheme.TabBarBackground()), Opaque(ATheme.TabTextMuted()));
    FBottomBarBg->Fill().Color = Opaque(ATheme.TabBarBackground());
  }
  if (FFormulaBar) FFormulaBar->ApplyTheme(&ATheme);
  ApplyChromeFonts();
  if (FGridView) FGridView->ApplyTheme(&FSettings->Appearance());
  Repaint();
}

void TFmxQuadrivon::ApplyTabBar(const F::TQuadrivonTabBarOptions& ATabBar) {
  if (!FSheetTabs) return;
  FSheetTabs->SetShowNewButton(ATabBar.ShowNewButton());
  FSheetTabs->SetShowHiddenSheets(ATabBar.ShowHiddenSheets());
  FSheetTabs->RefreshTabs();
}

void TFmxQuadrivon::SetFormulaBarHeight(int32_t AValue) {
  AValue = std::max(0, AValue);
  if (AValue == FFormulaBarHeight) return;
  FFormulaBarHeight = AValue;
  if (FFormulaBar) FFormulaBar->SetTargetHeight(static_cast<float>(AValue));
  if (!Destroying()) LayoutChildren();
}

bool TFmxQuadrivon::ExternalDataAllowed() const noexcept { return FWorkbook && FWorkbook->ExternalDataAllowed(); }

void TFmxQuadrivon::SetExternalDataAllowed(bool AValue) {
  if (FWorkbook) FWorkbook->SetExternalDataAllowed(AValue);
}

// The timer honours AutoCalculate: with it off, real-time-data cells keep their values.
void TFmxQuadrivon::RtdTimerTick() {
  if (Destroying() || !FEvaluator || !FSettings || !Behavior().AutoCalculate()) return;
  FEvaluator->NotifyRtdUpdateAll();
}

void TFmxQuadrivon::NotifyRtdUpdate() {
  if (FEvaluator) FEvaluator->NotifyRtdUpdateAll();
}

// ---- the input tip ----

void TFmxQuadrivon::HideTip() {
  if (!FTipPanel) return;
  FTipLabel->SetText({});
  FTipPanel->SetVisible(false);
}

void TFmxQuadrivon::UpdateInputTip() {
  if (!FTipPanel || !FGridView) return;
  const TWorksheet* sheet = ActiveSheet();
  TGridController* controller = Controller();
  const std::u16string text =
      sheet && controller ? F::InputTipText(*sheet, ActiveCol(), ActiveRow()) : std::u16string();
  if (text.empty()) {
    HideTip();
    return;
  }
  ::Fmx::TTextLayout layout;
  layout.Font = FTipLabel->TextSettings().Font;
  layout.MaxSize = {264, 10000};
  layout.WordWrap = true;
  layout.Text = text;
  const float tipWidth = std::min(280.0f, std::max(80.0f, layout.TextWidth() + 16 + 2));
  const float tipHeight = std::max(22.0f, layout.TextHeight() + 12 + 2);
  const TGridRect cell = controller->GetMergedCellRect(ActiveCol(), ActiveRow());
  const ::Fmx::TRectF client = FGridView->GridClientRect();
  const float gridWidth = FGridView->Width(), gridHeight = FGridView->Height();
  const float left = client.Left + cell.Left, top = client.Top + cell.Top;
  const float right = client.Left + cell.Right, bottom = client.Top + cell.Bottom;
  // Hidden while the cell is out of view.
  if (right <= client.Left || bottom <= client.Top || left >= client.Right || top >= client.Bottom) {
    FTipPanel->SetVisible(false);
    return;
  }
  float x = left, y = bottom + 2;
  if (x + tipWidth > gridWidth - 4) x = std::max(4.0f, gridWidth - tipWidth - 4);
  if (y + tipHeight > gridHeight - 4) y = std::max(4.0f, top - tipHeight - 2);
  x = std::max(4.0f, x);
  y = std::max(4.0f, y);
  FTipLabel->SetText(text);
  FTipPanel->SetBounds(x, y, tipWidth, tipHeight);
  FTipPanel->SetVisible(true);
  FTipPanel->BringToFront();
}

// ---- fonts ----

F::THostFont TFmxQuadrivon::HostDefaultFont() const {
  F::THostFont host = F::HostFontOf(F::DefaultCellFont(*FWorkbook), {}, F::fzExact);  // the workbook's colour
  if (!FDefaultFont.Family.empty()) host.Name = FDefaultFont.Family;
  host.Size = FDefaultFont.Size;
  const ::Fmx::TFontStyles style = FDefaultFont.Style();
  host.Bold = style & ::Fmx::fsBold;
  host.Italic = style & ::Fmx::fsItalic;
  host.Underline = style & ::Fmx::fsUnderline;
  host.StrikeOut = style & ::Fmx::fsStrikeOut;
  return host;
}

void TFmxQuadrivon::ApplyHostDefaultFont() {
  if (F::ApplyHostDefaultFont(*FWorkbook, HostDefaultFont()) && FGridView) FGridView->InvalidateAll();
}

TCellFontInfo TFmxQuadrivon::GetDefaultFont() const { return F::DefaultCellFont(*FWorkbook); }

void TFmxQuadrivon::SetDefaultFont(const TCellFontInfo& AFont) {
  if (F::ApplyDefaultCellFont(*FWorkbook, AFont) && FGridView) FGridView->InvalidateAll();
  AssignCellFontToHost(AFont);
}

// Shown as it is, without writing the host font back into the workbook.
void TFmxQuadrivon::AssignCellFontToHost(const TCellFontInfo& AFont) {
  const F::THostFont host = F::HostFontOf(AFont, HostDefaultFont(), F::fzExact);
  FDefaultFont.Family = host.Name;
  FDefaultFont.Size = static_cast<float>(host.Size);
  FDefaultFont.SetStyle(static_cast<::Fmx::TFontStyles>(
      (host.Bold ? ::Fmx::fsBold : 0) | (host.Italic ? ::Fmx::fsItalic : 0) |
      (host.Underline ? ::Fmx::fsUnderline : 0) | (host.StrikeOut ? ::Fmx::fsStrikeOut : 0)));
}

void TFmxQuadrivon::SetDefaultFont(const ::Fmx::TFont& AFont) {
  static_cast<::Fmx::TFont&>(FDefaultFont) = AFont;
  if (FDefaultFont.Size <= 0 || !std::isfinite(FDefaultFont.Size)) FDefaultFont.Size = 11;
  FontChanged(&FDefaultFont);
}

void TFmxQuadrivon::SetFormulaBarFont(const ::Fmx::TFont& AFont) {
  static_cast<::Fmx::TFont&>(FFormulaBarFont) = AFont;
  FontChanged(&FFormulaBarFont);
}

void TFmxQuadrivon::SetSheetTabFont(const ::Fmx::TFont& AFont) {
  static_cast<::Fmx::TFont&>(FSheetTabFont) = AFont;
  FontChanged(&FSheetTabFont);
}

// Font changes while a form is read wait for Loaded.
void TFmxQuadrivon::FontChanged(const ::Fmx::TFont* AFont) {
  if (FLoading || Destroying()) return;
  if (AFont == &FDefaultFont) {
    ApplyHostDefaultFont();
    return;
  }
  if (AFont == &FFormulaBarFont && FFormulaBar) FFormulaBar->ApplyFont(&FFormulaBarFont);
  if (AFont == &FSheetTabFont && FSheetTabs) FSheetTabs->ApplyFont(&FSheetTabFont);
  LayoutChildren();
}

void TFmxQuadrivon::ApplyChromeFonts() {
  if (FFormulaBar) FFormulaBar->ApplyFont(&FFormulaBarFont);
  if (FSheetTabs) FSheetTabs->ApplyFont(&FSheetTabFont);
}

void TFmxQuadrivon::ApplyLegacyFormulaBarFont() {
  std::u16string name;
  float size = 0;
  if (!Appearance().TakeLegacyFormulaBarFont(name, size)) return;
  if (!name.empty()) FFormulaBarFont.Family = name;
  if (size > 0 && std::isfinite(size)) FFormulaBarFont.Size = size;
}

// ---- form files ----

void TFmxQuadrivon::DefineProperties(::Fmx::TFiler& AFiler) {
  using ::Fmx::TReader;
  using ::Fmx::TWriter;
  ::Fmx::TControl::DefineProperties(AFiler);
  const auto boolean = [&AFiler](const char16_t* AName, std::function<bool()> AGet, std::function<void(bool)> ASet) {
    AFiler.DefineProperty(
        AName, [ASet](TReader& R) { ASet(R.ReadBoolean()); }, [AGet](TWriter& W) { W.WriteBoolean(AGet()); }, true);
  };
  const auto integer = [&AFiler](const char16_t* AName, std::function<int64_t()> AGet,
                                 std::function<void(int64_t)> ASet, const char16_t* AType = nullptr) {
    const std::u16string type = AType ? AType : u"";
    AFiler.DefineProperty(
        AName, [ASet, type](TReader& R) { ASet(R.ReadInteger(type)); }, [AGet](TWriter& W) { W.WriteInteger(AGet()); },
        true);
  };
  const auto number = [&AFiler](const char16_t* AName, std::function<double()> AGet, std::function<void(double)> ASet) {
    AFiler.DefineProperty(
        AName,
        [ASet](TReader& R) {
          const double value = R.ReadFloat();
          if (!std::isfinite(value)) throw ::Fmx::EReadError("Invalid property value");
          ASet(value);
        },
        [AGet](TWriter& W) { W.WriteFloat(AGet()); }, true);
  };
  const auto font = [this, &AFiler](const char16_t* APrefix, TFmxQuadrivonHostFont& AFont) {
    TPrefixFiler filer(AFiler, std::u16string(APrefix) + u".", [this, &AFont] { FontChanged(&AFont); });
    AFont.DefineProperties(filer);
  };
  // Version is read-only: never stored.
  boolean(
      u"ShowFormulaBar", [this] { return ShowFormulaBar(); }, [this](bool V) { SetShowFormulaBar(V); });
  boolean(
      u"ShowSheetTabs", [this] { return ShowSheetTabs(); }, [this](bool V) { SetShowSheetTabs(V); });
  integer(
      u"FormulaBarHeight", [this] { return FFormulaBarHeight; },
      [this](int64_t V) { SetFormulaBarHeight(static_cast<int32_t>(std::clamp<int64_t>(V, 0, 10000))); });
  font(u"FormulaBarFont", FFormulaBarFont);
  font(u"SheetTabFont", FSheetTabFont);
  boolean(
      u"ReadOnly", [this] { return ReadOnly(); }, [this](bool V) { SetReadOnly(V); });
  integer(
      u"Zoom", [this] { return Zoom(); },
      [this](int64_t V) { SetZoom(static_cast<int32_t>(std::clamp<int64_t>(V, 0, 10000))); });
  boolean(
      u"ShowHeaders", [this] { return ShowHeaders(); }, [this](bool V) { SetShowHeaders(V); });
  boolean(
      u"ShowGridLines", [this] { return ShowGridLines(); }, [this](bool V) { SetShowGridLines(V); });
  boolean(
      u"ShowFormulas", [this] { return FSettings->ShowFormulas(); }, [this](bool V) { FSettings->SetShowFormulas(V); });
  boolean(
      u"ShowZeros", [this] { return FSettings->ShowZeros(); }, [this](bool V) { FSettings->SetShowZeros(V); });
  number(
      u"DefaultColWidth", [this] { return FSettings->DefaultColWidth(); },
      [this](double V) { FSettings->SetDefaultColWidth(V); });
  number(
      u"DefaultRowHeight", [this] { return FSettings->DefaultRowHeight(); },
      [this](double V) { FSettings->SetDefaultRowHeight(V); });
  font(u"DefaultFont", FDefaultFont);
  // Colours of the view options: identifiers are read, numbers written.
  const auto color = [](int64_t V) {
    if (V < 0 || V > 0xFFFFFF) throw ::Fmx::EReadError("Invalid property value");
    return static_cast<uint32_t>(V);
  };
  integer(
      u"ViewOptions.GridLineColor", [this] { return ViewOptions().GridLineColor(); },
      [this, color](int64_t V) { ViewOptions().SetGridLineColor(color(V)); }, u"TColor");
  integer(
      u"ViewOptions.FreezeLineColor", [this] { return ViewOptions().FreezeLineColor(); },
      [this, color](int64_t V) { ViewOptions().SetFreezeLineColor(color(V)); }, u"TColor");

  // The ten older names: read when a form holds them, never written.
  static constexpr const char16_t* legacy[] = {
      u"UiFontName",        u"UiFontSize",           u"DefaultFontName",  u"DefaultFontSize",  u"DefaultFontBold",
      u"DefaultFontItalic", u"DefaultFontUnderline", u"DefaultFontColor", u"ScrollableTopRow", u"ScrollableLeftCol"};
  for (const char16_t* name : legacy)
    AFiler.DefineProperty(
        name,
        [this, name](TReader& R) {
          const std::u16string_view key = name;
          F::TLegacyValue value;
          if (key == u"DefaultFontColor") {
            // Written into the workbook at once (see LegacyFontColorARGB for how values are read).
            const std::optional<uint32_t> argb = F::LegacyFontColorARGB(R.ReadInteger(u"TColor"));
            if (!argb) throw ::Fmx::EReadError("Invalid property value");
            TCellFontInfo cell = GetDefaultFont();
            cell.Color = TColorRef::FromARGB(*argb);
            if (F::ApplyDefaultCellFont(*FWorkbook, cell) && FGridView) FGridView->InvalidateAll();
            return;
          }
          if (const auto* b = std::get_if<bool>(&R.Value())) value = *b;
          else if (const auto* i = std::get_if<int64_t>(&R.Value())) value = *i;
          else if (const auto* d = std::get_if<double>(&R.Value())) value = *d;
          else if (const auto* t = std::get_if<std::u16string>(&R.Value())) value = *t;
          else throw ::Fmx::EReadError("Invalid property value");
          F::THostFont bar;
          bar.Name = FFormulaBarFont.Family;
          bar.Size = FFormulaBarFont.Size;
          F::THostFont cells = HostDefaultFont();
          int32_t top = 0, left = 0;
          if (!F::ApplyLegacyProperty(name, value, {&bar, &cells, &top, &left, F::fzExact}))
            throw ::Fmx::EReadError("Invalid property value");
          FFormulaBarFont.Family = bar.Name;
          FFormulaBarFont.Size = static_cast<float>(bar.Size);
          FDefaultFont.Family = cells.Name;
          FDefaultFont.Size = static_cast<float>(cells.Size);
          FDefaultFont.SetStyle(static_cast<::Fmx::TFontStyles>(
              (cells.Bold ? ::Fmx::fsBold : 0) | (cells.Italic ? ::Fmx::fsItalic : 0) |
              (cells.Underline ? ::Fmx::fsUnderline : 0) | (cells.StrikeOut ? ::Fmx::fsStrikeOut : 0)));
          if (top > 0) FPendingTopRow = top;
          if (left > 0) FPendingLeftCol = left;
          if (!FLoading) Loaded();
        },
        nullptr, false);
}

std::vector<std::u16string> TFmxQuadrivon::ReadProperties(const ::Fmx::TPropertyBag& ABag) {
  FLoading = true;
  std::vector<std::u16string> unread;
  try {
    unread = ::Fmx::ReadComponentProperties(*this, ABag);
  } catch (...) {
    FLoading = false;
    Loaded();
    throw;
  }
  FLoading = false;
  Loaded();
  return unread;
}

::Fmx::TPropertyBag TFmxQuadrivon::WriteProperties() { return ::Fmx::WriteComponentProperties(*this); }

void TFmxQuadrivon::Loaded() {
  ApplyLegacyFormulaBarFont();
  ApplyHostDefaultFont();
  ApplyChromeFonts();
  LayoutChildren();
  if (FGridView) FGridView->SyncViewSettings();
  if (TGridController* controller = Controller(); controller && (FPendingTopRow > 0 || FPendingLeftCol > 0)) {
    TGridViewport& viewport = controller->Viewport();
    const TWorksheet* sheet = ActiveSheet();
    if (FPendingTopRow > 0) viewport.FScrollY = viewport.ScrollYForTopRow(FPendingTopRow, sheet);
    if (FPendingLeftCol > 0) viewport.FScrollX = viewport.ScrollXForLeftCol(FPendingLeftCol, sheet);
    viewport.ClampScroll(sheet);
    FGridView->InvalidateAll();
  }
  FPendingTopRow = FPendingLeftCol = 0;
}

// ---- layout ----

void TFmxQuadrivon::Resize() {
  ::Fmx::TControl::Resize();
  LayoutChildren();
  if (FGridView) FGridView->InvalidateAll();
}

void TFmxQuadrivon::DoEnter() {
  ::Fmx::TControl::DoEnter();
  if (FGridView && FGridView->CanFocus && FGridView->Visible()) FGridView->SetFocus();
}

void TFmxQuadrivon::LayoutChildren() {
  if (!FGridView || !FFormulaBar || !FBottomBar) return;
  {
    TCountGuard lock(FLayoutLock);
    if (FSettings->ShowFormulaBar()) {
      FFormulaBar->SetAlign(TAlignLayout::Top);
      FFormulaBar->SetVisible(true);
      FFormulaBar->FitToFont();
    } else {
      FFormulaBar->SetVisible(false);
      FFormulaBar->SetAlign(TAlignLayout::None);
      FFormulaBar->SetHeight(0);
    }
    const bool tabs = FSettings->ShowSheetTabs() && FSettings->TabBar().Visible();
    const bool scroll = FSettings->ViewOptions().HorzScrollBar();
    TFmxQuadrivonScrollBar* hbar = FGridView->HorzScrollBar();
    if (tabs || scroll) {
      FBottomBar->SetAlign(TAlignLayout::Bottom);
      FBottomBar->SetVisible(true);
      FBottomBarBg->Fill().Color = Opaque(FSettings->Appearance().TabBarBackground());
      if (FSheetTabs->Parent() != FBottomBar) FSheetTabs->SetParent(FBottomBar);
      if (tabs) {
        FSheetTabs->SetVisible(true);
        FSheetTabs->FitToFont();
        if (scroll) {
          FSheetTabs->SetAlign(TAlignLayout::Left);
          // The bar spans the control; its own width is realigned only after this pass.
          const float bar = Width() >= 1 ? Width() - Padding().Left - Padding().Right : FBottomBar->Width();
          const float upper = std::max(80.0f, bar - SplitterWidth - 80);
          if (FTabStripAuto) FTabStripWidth = std::max(80.0f, (bar - SplitterWidth) * 0.6f);
          FSheetTabs->SetWidth(std::min(std::max(80.0f, FTabStripWidth), upper));
        } else {
          FSheetTabs->SetAlign(TAlignLayout::Client);
        }
      } else {
        FSheetTabs->SetVisible(false);
        FSheetTabs->SetAlign(TAlignLayout::None);
        FSheetTabs->SetSize(0, 0);
      }
      if (FTabSplitter->Parent() != FBottomBar) FTabSplitter->SetParent(FBottomBar);
      const bool splitter = tabs && scroll;
      FTabSplitter->SetVisible(splitter);
      FTabSplitter->SetAlign(splitter ? TAlignLayout::Left : TAlignLayout::None);
      FTabSplitter->SetWidth(splitter ? SplitterWidth : 0);
      float content = tabs ? FSheetTabs->PreferredHeight() : 0;
      if (scroll) content = std::max(content, BandHeight);
      TBounds padding = FBottomBar->Padding();
      padding.Top = padding.Bottom = 0;
      FBottomBar->SetPadding(padding);
      FBottomBar->SetHeight(std::max(content, BandHeight));
      if (hbar) {
        FGridView->SetExternalHorzScrollBar(scroll);
        if (scroll) {
          if (hbar->Parent() != FBottomBar) hbar->SetParent(FBottomBar);
          const float h = FBottomBar->Height() < 1 ? BandHeight : FBottomBar->Height();
          const float top = std::max(0.0f, (h - BandHeight) * 0.5f);
          hbar->SetMargins(TBounds{0, top, 0, std::max(0.0f, h - BandHeight - top)});
          hbar->SetAlign(TAlignLayout::Client);
          hbar->SetVisible(true);
        } else {
          if (hbar->Parent() != FGridView) hbar->SetParent(FGridView);
          hbar->SetMargins(TBounds{});
          hbar->SetAlign(TAlignLayout::None);
          hbar->SetVisible(false);
        }
      }
      if (tabs && scroll) {
        // Background, tab strip, splitter, scroll bar: the order the bar aligns them in.
        FBottomBarBg->SendToBack();
        FSheetTabs->BringToFront();
        FTabSplitter->BringToFront();
        if (hbar && hbar->Parent() == FBottomBar) hbar->BringToFront();
      }
    } else {
      if (hbar) {
        FGridView->SetExternalHorzScrollBar(false);
        if (hbar->Parent() != FGridView) hbar->SetParent(FGridView);
        hbar->SetAlign(TAlignLayout::None);
        hbar->SetVisible(false);
      }
      FSheetTabs->SetVisible(false);
      FSheetTabs->SetAlign(TAlignLayout::None);
      FSheetTabs->SetHeight(0);
      FTabSplitter->SetVisible(false);
      FTabSplitter->SetAlign(TAlignLayout::None);
      FTabSplitter->SetWidth(0);
      FBottomBar->SetVisible(false);
      FBottomBar->SetAlign(TAlignLayout::None);
      TBounds padding = FBottomBar->Padding();
      padding.Top = padding.Bottom = 0;
      FBottomBar->SetPadding(padding);
      FBottomBar->SetHeight(0);
    }
    FGridView->SetAlign(TAlignLayout::Client);
  }
  Realign();
  FGridView->RefreshLayout();
  Repaint();
}

void TFmxQuadrivon::TabStripMoved() {
  if (FLayoutLock > 0 || !FSheetTabs || !FSheetTabs->Visible()) return;
  FTabStripAuto = false;
  FTabStripWidth = std::max(80.0f, FSheetTabs->Width());
}

void TFmxQuadrivon::SyncViewFromActiveSheet() {
  if (!FGridView) return;
  if (TGridController* controller = Controller()) controller->SyncToActiveSheet();
  FGridView->SyncViewSettings();
}

void TFmxQuadrivon::BeginUpdate() { FChanges->BeginUpdate(); }

void TFmxQuadrivon::EndUpdate() { FChanges->EndUpdate(); }

// ---- the event bridge ----

// The rules live in the toolkit-free bridge; the control gives it its grid view, formula bar and
// events.
F::TChangeBridgeHost TFmxQuadrivon::ChangeBridgeHost() { return F::ChangeBridgeHostOf(*this); }

void TFmxQuadrivon::GridCellChanged() { FChanges->GridCellChanged(); }

void TFmxQuadrivon::CellsChanged() { FChanges->CellsChanged(); }

void TFmxQuadrivon::HistoryChanged() {
  if (FChanges) FChanges->HistoryChanged();
}

// A tab switch ends a formula-bar preview before the new sheet shows.
void TFmxQuadrivon::SheetTabChanged() {
  if (FGridView) FGridView->EndFormulaBarPreview();
  if (FTipPanel) FTipPanel->SetVisible(false);
  FSettings->ApplyShowHeadersOption();
  FFormulaBar->UpdateFromSelection();
  UpdateInputTip();
  Raise(OnSheetChanged);
}

bool TFmxQuadrivon::NeedsRecalculation() const noexcept { return FChanges->NeedsRecalculation(); }

// ---- documents ----

void TFmxQuadrivon::AfterDocumentChange(bool ARecalculate) {
  FSheetTabs->RefreshTabs();
  if (TGridController* controller = Controller()) controller->RestoreSheetViewsFromWorkbook();
  SyncViewFromActiveSheet();
  if (ARecalculate) FEvaluator->RecalculateAll();
  FGridView->BindSheetChangeHandlers();
  FGridView->RefreshAutoRowHeights(true);
  FFormulaBar->UpdateFromSelection();
  UpdateInputTip();
}

void TFmxQuadrivon::NewWorkbook() {
  if (FGridView->IsEditingNow()) FGridView->CancelInplaceEdit();
  FFileSnapshot = false;
  FSettings->ApplyEffectiveReadOnly();
  FEvaluator->Reset();
  if (TGridController* controller = Controller()) controller->ResetSheetViews();
  {
    TCountGuard quiet(FChanges->QuietHistory());
    FWorkbook->NewWorkbook();
  }
  FWorkbook->SetExternalDataAllowed(true);
  FGridView->BindSheetChangeHandlers();
  FDocumentFileName.clear();
  FDocumentMessages = {};
  AssignCellFontToHost(F::DefaultCellFont(*FWorkbook));
  FEvaluator->RecalculateAll();
  FSheetTabs->RefreshTabs();
  SyncViewFromActiveSheet();
  FFormulaBar->UpdateFromSelection();
  UpdateInputTip();
}

void TFmxQuadrivon::LoadFromFile(const std::u16string& AFileName) { LoadFile(AFileName, false); }

void TFmxQuadrivon::LoadFile(const std::u16string& AFileName, bool AUserStarted) {
  FDocumentMessages = {};
  // Read in full first: a file that cannot be read leaves the document, its name and views.
  F::TDocumentRead read = F::ReadDocumentFile(
      AFileName, [this](int32_t APercent, const std::u16string& AStatus) { DoProgress(APercent, AStatus); });
  FEvaluator->Reset();
  if (TGridController* controller = Controller()) controller->ResetSheetViews();
  if (FGridView->IsEditingNow()) FGridView->CancelInplaceEdit();
  {
    TCountGuard quiet(FChanges->QuietHistory());
    F::InstallDocument(*FWorkbook, read);
  }
  FFileSnapshot = read.Snapshot;
  FDocumentFileName = AFileName;
  FSettings->ApplyEffectiveReadOnly();
  if (FFileSnapshot)
    ::Fmx::TDialogServiceSync::MessageDialog(
        u"The file is open in another program. A read-only snapshot was loaded. Use Save As to save your "
        u"changes.",
        ::Fmx::mtInformation, ::Fmx::mbOKOnly, ::Fmx::mbOK);
  AfterDocumentChange(true);
  DoProgress(100, u"Done");
  ReportDocumentMessages(F::DocumentMessages(F::daLoad, AFileName, read.Messages), AUserStarted);
}

void TFmxQuadrivon::SaveToFile(const std::u16string& AFileName) { SaveFile(AFileName, false); }

void TFmxQuadrivon::SaveFile(const std::u16string& AFileName, bool AUserStarted) {
  FDocumentMessages = {};
  if (TGridController* controller = Controller()) controller->CaptureSheetViewsToWorkbook();
  F::TPdfSource pdf;
  if (const TGridSelection* selection = Selection()) pdf.Selection = selection->GetRange();
  pdf.ActiveSheetIndex = FWorkbook->ActiveSheetIndex();
  const F::TDocumentSaved saved =
      F::SaveDocumentFile(*FWorkbook, AFileName, pdf,
                          [this](int32_t APercent, const std::u16string& AStatus) { DoProgress(APercent, AStatus); });
  if (saved.Kind == F::dskWorkbook) FDocumentFileName = saved.FileName;
  ReportDocumentMessages(F::DocumentMessages(F::daSave, saved.FileName, saved.Messages), AUserStarted);
}

void TFmxQuadrivon::LoadFromStream(std::istream& AStream, TQuadrivonFileFormat AFormat) {
  FDocumentMessages = {};
  F::TDocumentRead read = F::ReadDocumentStream(AStream, AFormat);
  FEvaluator->Reset();
  if (TGridController* controller = Controller()) controller->ResetSheetViews();
  if (FGridView->IsEditingNow()) FGridView->CancelInplaceEdit();
  {
    TCountGuard quiet(FChanges->QuietHistory());
    F::InstallDocument(*FWorkbook, read);
  }
  AfterDocumentChange(true);
  ReportDocumentMessages(F::DocumentMessages(F::daLoad, {}, read.Messages), false);
}

void TFmxQuadrivon::SaveToStream(std::ostream& AStream, TQuadrivonFileFormat AFormat) {
  FDocumentMessages = {};
  if (TGridController* controller = Controller()) controller->CaptureSheetViewsToWorkbook();
  F::SaveDocumentStream(*FWorkbook, AStream, AFormat);
}

void TFmxQuadrivon::ReportDocumentMessages(F::TDocumentMessages AMessages, bool AUserStarted) {
  FDocumentMessages = std::move(AMessages);
  const bool show = F::RaiseDocumentMessages(
      FDocumentMessages,
      OnDocumentMessages ? [this](bool& AHandled) { OnDocumentMessages(this, FDocumentMessages, AHandled); }
                         : std::function<void(bool&)>(),
      AUserStarted);
  if (show) ShowDocumentMessages();
}

void TFmxQuadrivon::ShowDocumentMessages() {
  if (!FDocumentMessages.Empty())
    ::Fmx::TDialogServiceSync::MessageDialog(F::DocumentMessagesText(FDocumentMessages), ::Fmx::mtWarning,
                                             ::Fmx::mbOKOnly, ::Fmx::mbOK);
}

F::TDocumentCommandHost TFmxQuadrivon::DocumentCommandHost() {
  F::TDocumentCommandHost host;
  host.ChooseFile = [](bool ASave, std::u16string& AFileName) {
    Quadrivon::Platform::TUiFileDialog dialog;
    dialog.Save = ASave;
    dialog.Title = ASave ? u"Save As" : u"Open";
    dialog.FileName = AFileName;
    for (const F::TDocumentFileType& type : F::DocumentFileTypes())
      dialog.Filters.push_back({type.Name, type.Patterns});
    if (!Quadrivon::Platform::UiBackend().FileDialog(dialog)) return false;
    AFileName = dialog.FileName;
    return true;
  };
  host.Load = [this](const std::u16string& AFileName) { LoadFile(AFileName, true); };
  host.Save = [this](const std::u16string& AFileName) { SaveFile(AFileName, true); };
  host.ShowError = [](const std::u16string& AText) {
    ::Fmx::TDialogServiceSync::MessageDialog(AText, ::Fmx::mtError, ::Fmx::mbOKOnly, ::Fmx::mbOK);
  };
  host.DocumentFileName = FDocumentFileName;
  host.Snapshot = FFileSnapshot;
  return host;
}

bool TFmxQuadrivon::OpenDocument() { return F::RunOpenCommand(DocumentCommandHost()); }
bool TFmxQuadrivon::SaveDocument() { return F::RunSaveCommand(DocumentCommandHost()); }
bool TFmxQuadrivon::SaveDocumentAs() { return F::RunSaveAsCommand(DocumentCommandHost()); }

void TFmxQuadrivon::ExportToPdf(const std::u16string& AFileName) {
  F::TPdfSource pdf;
  if (const TGridSelection* selection = Selection()) pdf.Selection = selection->GetRange();
  pdf.ActiveSheetIndex = FWorkbook->ActiveSheetIndex();
  F::ExportDocumentPdf(*FWorkbook, AFileName, TPrintJobSettings::Default(), pdf);
}

bool TFmxQuadrivon::Print(const TPrintJobSettings& AJob) {
  const TGridSelection* selection = Selection();
  const TCellRange range = selection ? selection->GetRange() : TCellRange::Create(1, 1, 1, 1);
  if (TQuadrivonPrintFmx::ExecutePrint(FWorkbook.get(), AJob, range, ActiveSheetIndex(), FDocumentFileName,
                                       &FLastPrintError))
    return true;
  ::Fmx::TDialogServiceSync::ShowMessage(FLastPrintError);
  return false;
}

bool TFmxQuadrivon::Print() { return Print(TPrintJobSettings::Default()); }

bool TFmxQuadrivon::ShowPageSetup() {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet) return false;
  return Frontend::EditPageSetup(*FWorkbook, sheet->PageSetup(),
                                 [&] { return TQuadrivonPrintFmx::ShowPageSetup(this, &sheet->PageSetup()); });
}

bool TFmxQuadrivon::PrintPreview() {
  const TGridSelection* selection = Selection();
  const TCellRange range = selection ? selection->GetRange() : TCellRange::Create(1, 1, 1, 1);
  return TQuadrivonPrintFmx::ShowPrintPreview(this, FWorkbook.get(), TPrintJobSettings::Default(), range,
                                              ActiveSheetIndex(), FDocumentFileName);
}

bool TFmxQuadrivon::IsModified() const noexcept { return FWorkbook && FWorkbook->Modified(); }

void TFmxQuadrivon::Recalculate() {
  FEvaluator->RecalculateAll();
  FGridView->InvalidateAll();
}

// ---- view and selection ----

int32_t TFmxQuadrivon::ActiveSheetIndex() const noexcept { return FWorkbook ? FWorkbook->ActiveSheetIndex() : 0; }

void TFmxQuadrivon::SetActiveSheetIndex(int32_t AIndex) {
  if (AIndex == ActiveSheetIndex() || AIndex < 0 || AIndex >= SheetCount()) return;
  FGridView->EndFormulaBarPreview();
  FWorkbook->SetActiveSheetIndex(AIndex);
  FSheetTabs->RefreshTabs();
  FSettings->ApplyShowHeadersOption();
  SyncViewFromActiveSheet();
  FFormulaBar->UpdateFromSelection();
  UpdateInputTip();
  Raise(OnSheetChanged);
}

int32_t TFmxQuadrivon::ActiveCol() const noexcept { return Selection() ? Selection()->ActiveCol() : 1; }
int32_t TFmxQuadrivon::ActiveRow() const noexcept { return Selection() ? Selection()->ActiveRow() : 1; }

void TFmxQuadrivon::SelectCell(int32_t ACol, int32_t ARow) {
  TGridController* controller = Controller();
  if (!controller) return;
  controller->Selection().SetActive(std::clamp(ACol, 1, MaxColumns), std::clamp(ARow, 1, MaxRows));
  controller->EnsureSelectionVisible();
  FGridView->InvalidateAll();
  FFormulaBar->UpdateFromSelection();
  UpdateInputTip();
  Raise(OnSelectionChanged);
}

void TFmxQuadrivon::SelectRange(const TCellRange& ARange) {
  TGridController* controller = Controller();
  if (!controller) return;
  controller->SetSelectionRangeExpanded(ARange, ARange.StartCol, ARange.StartRow);
  controller->EnsureSelectionVisible();
  FGridView->InvalidateAll();
  FFormulaBar->UpdateFromSelection();
  Raise(OnSelectionChanged);
}

int32_t TFmxQuadrivon::Zoom() const noexcept { return ActiveSheet() ? ActiveSheet()->Zoom() : 100; }

void TFmxQuadrivon::SetZoom(int32_t AValue) {
  if (TWorksheet* sheet = ActiveSheet()) {
    sheet->SetZoom(F::ClampZoom(AValue));
    SyncViewFromActiveSheet();
  }
}

int32_t TFmxQuadrivon::FrozenRows() const noexcept { return ActiveSheet() ? ActiveSheet()->FrozenRows() : 0; }

void TFmxQuadrivon::SetFrozenRows(int32_t AValue) {
  if (TWorksheet* sheet = ActiveSheet()) {
    sheet->SetFrozenRows(F::ClampFrozenRows(AValue));
    SyncViewFromActiveSheet();
  }
}

int32_t TFmxQuadrivon::FrozenCols() const noexcept { return ActiveSheet() ? ActiveSheet()->FrozenCols() : 0; }

void TFmxQuadrivon::SetFrozenCols(int32_t AValue) {
  if (TWorksheet* sheet = ActiveSheet()) {
    sheet->SetFrozenCols(F::ClampFrozenCols(AValue));
    SyncViewFromActiveSheet();
  }
}

bool TFmxQuadrivon::SheetRightToLeft() const noexcept { return ActiveSheet() && ActiveSheet()->RightToLeft(); }

void TFmxQuadrivon::SetSheetRightToLeft(bool AValue) {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet || sheet->RightToLeft() == AValue) return;
  sheet->SetRightToLeft(AValue);
  SyncViewFromActiveSheet();
  FFormulaBar->RefreshLayout();
  FSheetTabs->RefreshTabs();
}

void TFmxQuadrivon::BeginEdit(const std::u16string& AInitialText) {
  if (FGridView) FGridView->BeginInplaceEdit(AInitialText);
}
void TFmxQuadrivon::EndEdit() {
  if (FGridView) FGridView->EndInplaceEdit();
}
void TFmxQuadrivon::CancelEdit() {
  if (FGridView) FGridView->CancelInplaceEdit();
}
bool TFmxQuadrivon::IsEditing() const { return FGridView && FGridView->IsEditingNow(); }

// ---- sheets: the layout follows the tab refresh ----

TWorksheet* TFmxQuadrivon::AddSheet(const std::u16string& AName) {
  if (!CanModifyStructure()) return nullptr;
  const std::u16string name = AName.empty() ? F::NextSheetName(*FWorkbook) : AName;
  if (!IsValidSheetName(name) || FWorkbook->FindSheet(name)) return nullptr;
  const int32_t index = ExecuteAddSheet(FWorkbook.get(), name);
  if (index < 0) return nullptr;
  TWorksheet* sheet = FWorkbook->GetSheet(index);
  FGridView->BindSheetChangeHandlers();
  FSheetTabs->RefreshTabs();
  SetActiveSheetIndex(FWorkbook->SheetCount() - 1);
  LayoutChildren();
  return sheet;
}

bool TFmxQuadrivon::RemoveSheet(int32_t AIndex) {
  if (!CanModifyStructure() || !F::CanRemoveSheet(*FWorkbook, AIndex)) return false;
  if (TGridController* controller = Controller()) controller->ForgetSheet(FWorkbook->GetSheet(AIndex));
  if (ExecuteRemoveSheet(FWorkbook.get(), AIndex) != slrNone) return false;
  FWorkbook->EnsureActiveSheetVisible();
  FSheetTabs->RefreshTabs();
  LayoutChildren();
  FSettings->ApplyShowHeadersOption();
  SyncViewFromActiveSheet();
  FFormulaBar->UpdateFromSelection();
  Raise(OnSheetChanged);
  return true;
}

bool TFmxQuadrivon::MoveSheet(int32_t AFrom, int32_t ATo) {
  const int32_t count = SheetCount();
  if (!CanModifyStructure() || AFrom < 0 || AFrom >= count || ATo < 0 || ATo >= count || AFrom == ATo) return false;
  FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TSheetMoveCommand>(FWorkbook.get(), AFrom, ATo));
  FWorkbook->MarkModified();
  FSheetTabs->RefreshTabs();
  LayoutChildren();
  SyncViewFromActiveSheet();
  FFormulaBar->UpdateFromSelection();
  Raise(OnSheetChanged);
  return true;
}

bool TFmxQuadrivon::RenameSheet(int32_t AIndex, const std::u16string& AName) {
  if (!F::SheetRenameFault(*FWorkbook, AIndex, AName).empty()) return false;
  if (FWorkbook->GetSheet(AIndex)->Name() == AName) return true;
  if (ExecuteRenameSheet(FWorkbook.get(), AIndex, AName) != slrNone) return false;
  // Formulas now name the new name, and one that named it before the rename reads the sheet now.
  RefreshAfterEdit(NeedsRecalculation() && Behavior().AutoCalculate());
  FSheetTabs->RefreshTabs();
  LayoutChildren();
  Raise(OnSheetChanged);
  return true;
}

void TFmxQuadrivon::SetSheetVisibility(int32_t AIndex, TSheetVisibility AVisibility) {
  const TWorksheet* sheet = FWorkbook->GetSheet(AIndex);
  if (!CanModifyStructure() || !sheet) return;
  // The last visible sheet stays visible: hiding it is refused like removing it.
  if (AVisibility != svVisible && sheet->IsVisible() && FWorkbook->VisibleSheetCount() < 2) return;
  FWorkbook->SetSheetVisibility(AIndex, AVisibility);
  FSheetTabs->RefreshTabs();
  LayoutChildren();
  SyncViewFromActiveSheet();
  FFormulaBar->UpdateFromSelection();
  Raise(OnSheetChanged);
}

void TFmxQuadrivon::HideSheet(int32_t AIndex, bool AVeryHidden) {
  SetSheetVisibility(AIndex, AVeryHidden ? svVeryHidden : svHidden);
}

void TFmxQuadrivon::UnhideSheet(int32_t AIndex) { SetSheetVisibility(AIndex, svVisible); }

// ---- editing ----

F::TEditPermissions TFmxQuadrivon::EditPermissions() const noexcept {
  F::TEditPermissions p;
  p.Content = CanModifyContent();
  p.Format = CanModifyFormat();
  const auto& behavior = FSettings->Behavior();
  p.AllowInsert = behavior.AllowInsert();
  p.AllowDelete = behavior.AllowDelete();
  p.AllowCopy = behavior.AllowCopy();
  p.AllowPaste = behavior.AllowPaste();
  return p;
}

void TFmxQuadrivon::RefreshAfterEdit(bool ARecalculate) {
  FChanges->ForgetCommittedChange();
  if (ARecalculate) FEvaluator->RecalculateAll();
  FGridView->InvalidateAll();
  FFormulaBar->UpdateFromSelection();
}

bool TFmxQuadrivon::SelectionCutsArrayFormula() {
  const TGridSelection* selection = Selection();
  const TWorksheet* sheet = ActiveSheet();
  if (!selection || !sheet) return false;
  for (const TCellRange& r : selection->GetAllRanges())
    if (sheet->RangeCutsArrayFormula(r)) {
      ::Fmx::TDialogServiceSync::ShowMessage(std::u16string(ArrayPartRefusalMessage));
      return true;
    }
  return false;
}

void TFmxQuadrivon::ClearSelection(bool AContents, bool AFormats) {
  if (!F::ClearPartsAllowed(EditPermissions(), AContents, AFormats)) return;
  const TGridSelection* selection = Selection();
  TWorksheet* sheet = ActiveSheet();
  if (!selection || !sheet) return;
  if (AContents && SelectionCutsArrayFormula()) return;
  F::TCellChanges changes = F::ClearCellChanges(*sheet, selection->GetAllRanges(), AContents, AFormats);
  if (changes.Empty()) return;
  FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(
      FWorkbook.get(), FWorkbook->ActiveSheetIndex(), std::move(changes.Before), std::move(changes.After), u"Clear"));
  FWorkbook->MarkModified();
  RefreshAfterEdit(NeedsRecalculation());
  CellsChanged();
}

void TFmxQuadrivon::ClearContents() { ClearSelection(true, false); }
void TFmxQuadrivon::ClearFormats() { ClearSelection(false, true); }
void TFmxQuadrivon::ClearAll() { ClearSelection(true, true); }

void TFmxQuadrivon::ApplyRowColShift(bool AIsRows, bool AIsDelete, int32_t AStart, int32_t ACount) {
  if (!F::EditCommandAllowed(AIsDelete ? F::ecDeleteCells : F::ecInsertCells, EditPermissions())) return;
  if (AStart < 1 || ACount < 1 || !Controller()) return;
  if (const TWorksheet* sheet = ActiveSheet();
      sheet && sheet->ShiftCutsArrayFormula(AIsRows, AStart, AIsDelete ? -ACount : ACount)) {
    ::Fmx::TDialogServiceSync::ShowMessage(std::u16string(ArrayPartRefusalMessage));
    return;
  }
  FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TRowColShiftCommand>(
      FWorkbook.get(), FWorkbook->ActiveSheetIndex(), AIsRows, AIsDelete, AStart, ACount));
  if (NeedsRecalculation()) FEvaluator->RecalculateAll();
  const int32_t col = AIsRows ? ActiveCol() : F::ShiftedIndex(ActiveCol(), AIsDelete, AStart, ACount, MaxColumns);
  const int32_t row = AIsRows ? F::ShiftedIndex(ActiveRow(), AIsDelete, AStart, ACount, MaxRows) : ActiveRow();
  SelectCell(col, row);
  FWorkbook->MarkModified();
  RefreshAfterEdit(false);
  CellsChanged();
}

void TFmxQuadrivon::InsertRows(int32_t AStartRow, int32_t ACount) { ApplyRowColShift(true, false, AStartRow, ACount); }
void TFmxQuadrivon::DeleteRows(int32_t AStartRow, int32_t ACount) { ApplyRowColShift(true, true, AStartRow, ACount); }
void TFmxQuadrivon::InsertColumns(int32_t AStartCol, int32_t ACount) {
  ApplyRowColShift(false, false, AStartCol, ACount);
}
void TFmxQuadrivon::DeleteColumns(int32_t AStartCol, int32_t ACount) {
  ApplyRowColShift(false, true, AStartCol, ACount);
}

void TFmxQuadrivon::CopySelection() {
  if (!F::EditCommandAllowed(F::ecCopy, EditPermissions()) || !Selection()) return;
  TQuadrivonClipboard::CopySelection(FWorkbook.get(), ActiveSheet(), Selection(), &FWorkbook->StyleSheet());
}

void TFmxQuadrivon::CutSelection() {
  if (!F::EditCommandAllowed(F::ecCut, EditPermissions()) || SelectionCutsArrayFormula()) return;
  CopySelection();
  ClearContents();
}

void TFmxQuadrivon::Paste(TQuadrivonPasteMode AMode) {
  const F::TEditCommand command = AMode == pmFormats    ? F::ecPasteFormats
                                  : AMode == pmValues   ? F::ecPasteValues
                                  : AMode == pmFormulas ? F::ecPasteFormulas
                                                        : F::ecPasteAll;
  const F::TEditPermissions p = EditPermissions();
  if (!F::EditCommandAllowed(command, p) || !Selection()) return;
  // The pasted block, not the selection, decides whether part of an array would change.
  if (!TQuadrivonClipboard::PasteToSelection(FWorkbook.get(), ActiveSheet(), Selection(), AMode,
                                             {p.Content, p.Format})) {
    if (TQuadrivonClipboard::LastRefusal() == Frontend::crArrayPart)
      ::Fmx::TDialogServiceSync::ShowMessage(std::u16string(ArrayPartRefusalMessage));
    return;
  }
  RefreshAfterEdit(AMode != pmFormats && NeedsRecalculation());
  CellsChanged();
}

void TFmxQuadrivon::PasteAll() { Paste(pmAll); }
void TFmxQuadrivon::PasteValues() { Paste(pmValues); }
void TFmxQuadrivon::PasteFormulas() { Paste(pmFormulas); }
void TFmxQuadrivon::PasteFormats() { Paste(pmFormats); }

void TFmxQuadrivon::MergeCells() {
  const TGridSelection* selection = Selection();
  if (!F::EditCommandAllowed(F::ecMerge, EditPermissions()) || !selection || !selection->IsSingleRange()) return;
  if (SelectionCutsArrayFormula()) return;
  const TCellRange range = selection->GetRange();
  FWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TMergeCommand>(FWorkbook.get(), FWorkbook->ActiveSheetIndex(), range, true));
  FGridView->InvalidateRange(range);
  FWorkbook->MarkModified();
}

void TFmxQuadrivon::UnmergeCells() {
  TWorksheet* sheet = ActiveSheet();
  if (!F::EditCommandAllowed(F::ecMerge, EditPermissions()) || !sheet || !Selection()) return;
  const int32_t at = sheet->Merges().FindContaining(ActiveCol(), ActiveRow());
  if (at < 0) return;
  const TCellRange range = sheet->Merges().GetItem(at).AsRange();
  FWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TMergeCommand>(FWorkbook.get(), FWorkbook->ActiveSheetIndex(), range, false));
  FGridView->InvalidateRange(range);
  FWorkbook->MarkModified();
}

// The editor has no undo of its own here: an open edit is committed (one step of its own) and
// then undone with the rest of the history.
void TFmxQuadrivon::Undo() {
  if (!CanUndo()) return;
  if (FGridView->IsEditingNow()) FGridView->EndInplaceEdit();
  if (!CanUndo()) return;
  FWorkbook->UndoManager().Undo();
  FEvaluator->RecalculateAll();
  FSheetTabs->RefreshTabs();  // the step may have moved, added or taken out a sheet
  SyncViewFromActiveSheet();
  FGridView->RefreshAutoRowHeights(false);
  FGridView->InvalidateAll();
  FFormulaBar->UpdateFromSelection();
  FWorkbook->MarkModified();
}

void TFmxQuadrivon::Redo() {
  if (!CanRedo()) return;
  if (FGridView->IsEditingNow()) FGridView->EndInplaceEdit();
  if (!CanRedo()) return;
  FWorkbook->UndoManager().Redo();
  FEvaluator->RecalculateAll();
  FSheetTabs->RefreshTabs();
  SyncViewFromActiveSheet();
  FGridView->RefreshAutoRowHeights(false);
  FGridView->InvalidateAll();
  FFormulaBar->UpdateFromSelection();
  FWorkbook->MarkModified();
}

bool TFmxQuadrivon::CanUndo() const noexcept { return FWorkbook && FWorkbook->UndoManager().CanUndo(); }
bool TFmxQuadrivon::CanRedo() const noexcept { return FWorkbook && FWorkbook->UndoManager().CanRedo(); }

// ---- hyperlinks ----

bool TFmxQuadrivon::FollowHyperlinkTarget(const std::u16string& ATarget) {
  switch (F::ClassifyLink(ATarget)) {
    case F::TLinkAction::Internal: return F::GoToInternalLink(*this, *FWorkbook, ATarget);
    case F::TLinkAction::Open: break;
    case F::TLinkAction::Ask:
      if (::Fmx::TDialogServiceSync::MessageDialog(u"Open this link?\r\n" + ATarget, ::Fmx::mtConfirmation,
                                                   ::Fmx::mbYesNo, ::Fmx::mbNo) != ::Fmx::mrYes)
        return false;
      break;
    case F::TLinkAction::Refuse: return false;
  }
  return Quadrivon::Platform::UiBackend().OpenUrl(F::LinkAddress(ATarget));
}

void TFmxQuadrivon::AttachAIHost(const std::shared_ptr<Frontend::TControlAIHost>& AHost) {
  std::erase_if(FAIHosts, [](const std::weak_ptr<Frontend::TControlAIHost>& ALink) { return ALink.expired(); });
  if (AHost) FAIHosts.push_back(AHost);
}

}  // namespace Quadrivon::Fmx
