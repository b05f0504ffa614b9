#pragma once
// TFmxQuadrivon: the spreadsheet control a FireMonkey application places on a form, the twin of
// the VCL TQuadrivon. It owns the workbook, its evaluator and named ranges, and its settings, and
// composes the FireMonkey formula bar, grid view and a bottom bar with the sheet tab strip, its
// splitter and the grid view's horizontal scroll bar; an input tip floats over the grid view.
// Sizes are logical units (floats). Hosts drive it through the same document, view, sheet and
// editing commands as the VCL control and hear from it through the same events, raised with the
// control as Sender.
//
// The commands themselves are Frontend::TControlCommands, shared with the VCL control; this class
// gives them its FireMonkey children. Where it differs from the VCL control (font sizes kept
// exact, the real-time-data tick honouring AutoCalculate, Undo committing an open edit first, no
// drop-down menus) the difference is handed in as a hook or a parameter.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FMX.Controls.hpp"
#include "FMX.Graphics.hpp"
#include "FMX.Layouts.hpp"
#include "FMX.Menus.hpp"
#include "FMX.Objects.hpp"
#include "FMX.StdCtrls.hpp"
#include "FMX.Streaming.hpp"
#include "Quadrivon.Cell.hpp"
#include "Quadrivon.ExternalData.hpp"
#include "Quadrivon.Frontend.ChangeBridge.hpp"
#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.Frontend.ControlCommands.hpp"
#include "Quadrivon.Frontend.Documents.hpp"
#include "Quadrivon.Frontend.Fonts.hpp"
#include "Quadrivon.Frontend.Options.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.HostOptions.hpp"
#include "Quadrivon.PasteMode.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
class TWorkbook;
class TWorksheet;
class TFormulaEvaluator;
class TGridController;
class TGridSelection;
class IGridCanvas;
struct TGridRect;
struct TPrintJobSettings;
struct TCsvExportOptions;
}  // namespace Quadrivon

namespace Quadrivon::Frontend {
class TControlAIHost;
}

namespace Quadrivon::Fmx {

class TFmxQuadrivonFormulaBar;
class TFmxQuadrivonSheetTabs;
class TFmxQuadrivonTabSplitter;

// A VCL colour: red in the lowest byte.
using TColor = int32_t;

// The "TColor" identifiers of form files ("clSkyBlue", FireMonkey's "claRed", ...) for the
// streaming system. Registered by the first control constructed (a static initialiser in a static
// library would be dropped by the linker) and unregistered at shutdown. Values are always written
// back as numbers.
void RegisterColorIdents();
// The converter itself: false for an unknown identifier.
bool ColorIdentToInt(std::u16string_view AIdent, int64_t& AValue);

// A FireMonkey font that still reads the properties a VCL form file stores for a font:
// "Height" (pixels at 96 DPI, the sign ignored) and "Name"; "Charset", "Color", "Pitch",
// "Quality" and "Orientation" are read and dropped. None of them is ever written. Family, size
// and style are its own properties.
class TFmxQuadrivonHostFont : public ::Fmx::TFont {
 public:
  void DefineProperties(::Fmx::TFiler& AFiler);
  // Takes the font as it stands as a fresh control's: a member equal to it is not written.
  void MarkFresh();

 private:
  std::u16string FFreshFamily;
  float FFreshSize = 0;
  ::Fmx::TFontStyles FFreshStyle{};
};

using TFmxQuadrivonOptions = Frontend::TQuadrivonOptionSet;
// NewValue may be changed by the handler: the cell then takes it, within the same undo step.
using TFmxCellChangedEvent =
    std::function<void(::Fmx::TObject* Sender, int32_t ASheetIndex, const TCellAddress& AAddress,
                       const TCellValue& AOldValue, TCellValue& ANewValue)>;
using TFmxProgressEvent = std::function<void(::Fmx::TObject* Sender, int32_t APercent, const std::u16string& AStatus)>;
using TFmxSheetTabClickEventFwd = std::function<void(::Fmx::TObject* Sender, int32_t ASheetIndex)>;
// A load or save that succeeded left notes (see DocumentMessages). AHandled set: the control's own
// Open, Save and Save As show no message box for them.
using TFmxDocumentMessagesEvent =
    std::function<void(::Fmx::TObject* Sender, const Frontend::TDocumentMessages& AMessages, bool& AHandled)>;
// The grid controller's events as the control raises them, with the control as Sender.
using TFmxActiveCellChangingEvent =
    std::function<void(::Fmx::TObject* Sender, int32_t ACol, int32_t ARow, bool& AAllow)>;
using TFmxBeforeColResizeEvent =
    std::function<void(::Fmx::TObject* Sender, int32_t ASheetIndex, int32_t ACol, double AOldWidthChars, bool& AAllow)>;
using TFmxColResizedEvent = std::function<void(::Fmx::TObject* Sender, int32_t ASheetIndex, int32_t ACol,
                                               double AOldWidthChars, double ANewWidthChars)>;
using TFmxBeforeRowResizeEvent =
    std::function<void(::Fmx::TObject* Sender, int32_t ASheetIndex, int32_t ARow, double AOldHeightPt, bool& AAllow)>;
using TFmxRowResizedEvent = std::function<void(::Fmx::TObject* Sender, int32_t ASheetIndex, int32_t ARow,
                                               double AOldHeightPt, double ANewHeightPt)>;
using TFmxCustomDrawCellEvent = std::function<void(::Fmx::TObject* Sender, IGridCanvas* ACanvas, int32_t ACol,
                                                   int32_t ARow, const TGridRect& ARect)>;
using TFmxGetHeaderTextEvent =
    std::function<void(::Fmx::TObject* Sender, bool AIsColumn, int32_t AIndex, std::u16string& AText)>;

// The commands a host calls (documents, selection, view, sheets, editing, print area, options) are
// those of Frontend::TControlCommands, written once for both controls; this class adds what
// draws or talks to FireMonkey: its children, fonts, form properties, dialogs and the clipboard.
class TFmxQuadrivon : public ::Fmx::TControl, public Frontend::TControlCommands {
 public:
  explicit TFmxQuadrivon(::Fmx::TComponent* AOwner);
  ~TFmxQuadrivon() override;

  static constexpr const char16_t* Version = u"0.93";
  static constexpr float BandHeight = 15;     // the horizontal scroll bar's band
  static constexpr float SplitterWidth = 10;  // the tab splitter
  static constexpr float InitialStripWidth = 280;

  // ---- parts ----
  TFmxQuadrivonGridView* GridView() const noexcept { return FGridView; }
  TFmxQuadrivonFormulaBar* FormulaBar() const noexcept { return FFormulaBar; }
  TFmxQuadrivonSheetTabs* SheetTabs() const noexcept { return FSheetTabs; }
  TFmxQuadrivonTabSplitter* TabSplitter() const noexcept { return FTabSplitter; }
  ::Fmx::TLayout* BottomBar() const noexcept { return FBottomBar; }
  ::Fmx::TRectangle* BottomBarBackground() const noexcept { return FBottomBarBg; }
  ::Fmx::TTimer* RtdTimer() const noexcept { return FRtdTimer; }

  // ---- options ----
  int32_t FormulaBarHeight() const noexcept { return FFormulaBarHeight; }
  void SetFormulaBarHeight(int32_t AValue);
  // A real-time-data source pushed a change of one topic: its subscribed cells recalculate and
  // the grid repaints (the timer reports every topic each second while AutoCalculate is on).
  void NotifyRtdUpdate(std::u16string_view AProgId, std::u16string_view AServer,
                       const std::vector<std::u16string>& ATopics);

  // ---- fonts ----
  // FireMonkey fonts: family, size (points, kept exact) and style; no colour.
  const TFmxQuadrivonHostFont& FormulaBarFont() const noexcept { return FFormulaBarFont; }
  void SetFormulaBarFont(const ::Fmx::TFont& AFont);
  const TFmxQuadrivonHostFont& SheetTabFont() const noexcept { return FSheetTabFont; }
  void SetSheetTabFont(const ::Fmx::TFont& AFont);
  // The host side of the workbook's default cell font. Setting it writes font 0 and cell format 0
  // when name (in any case), size or style differ; the workbook's colour is kept.
  const TFmxQuadrivonHostFont& DefaultFont() const noexcept { return FDefaultFont; }
  void SetDefaultFont(const ::Fmx::TFont& AFont);
  TCellFontInfo GetDefaultFont() const;
  // Writes the cell font into the workbook and shows it, unrounded, in DefaultFont.
  void SetDefaultFont(const TCellFontInfo& AFont);
  void ApplyChromeFonts();

  // ---- form files ----
  // The stored properties, the ten older names (read, never written) and the fonts' VCL-style
  // names ("FormulaBarFont.Height", ...).
  void DefineProperties(::Fmx::TFiler& AFiler) override;
  // Reads a form's property bag: font changes wait for Loaded, which runs at the end. Returns the
  // names nobody reads. A value of the wrong kind (or a number that is not finite) raises
  // EReadError once every other value has been read.
  std::vector<std::u16string> ReadProperties(const ::Fmx::TPropertyBag& ABag);
  ::Fmx::TPropertyBag WriteProperties();
  bool Loading() const noexcept { return FLoading; }
  // After the form's properties were read.
  void Loaded();

  // ---- the clipboard ----
  void CopySelection();
  void CutSelection();
  void PasteAll();
  void PasteValues();
  void PasteFormulas();
  void PasteFormats();

  // ---- printing ----
  // What is being typed is committed first. The print dialog when AShowDialog, then the current
  // printer (TQuadrivonPrintFmx::Printer). False when cancelled, there is no printer, nothing was
  // printed or the printer failed: LastPrintError then says why ("Error: ..."), and showing it is
  // the host's business, as with the VCL control. The caller's job is never changed.
  bool Print(const TPrintJobSettings& AJob, bool AShowDialog = false);
  bool Print(bool AShowDialog = false);
  // The page setup dialog over the active sheet; True when the user confirmed.
  bool ShowPageSetup();
  // The print preview of the job, after what is being typed is committed (False with
  // LastPrintError when the commit was refused); it changes nothing unless the user edits a setting.
  bool PrintPreview(const TPrintJobSettings& AJob);
  bool PrintPreview();
  const std::u16string& LastPrintError() const noexcept { return FLastPrintError; }

  // ---- hyperlinks ----
  // Web and mail addresses open at once, other schemes only when the user agrees (default No),
  // "#Sheet!A1" goes to the place; a target that is no URL or holds control characters is refused.
  bool FollowHyperlinkTarget(const std::u16string& ATarget);

  // ---- updates and layout ----
  void BeginUpdate();
  void EndUpdate();
  void LayoutChildren() override;
  // Shows the validation input message of the active cell next to it, or hides it.
  void UpdateInputTip();
  ::Fmx::TRectangle* InputTip() const noexcept { return FTipPanel; }
  ::Fmx::TLabel* InputTipLabel() const noexcept { return FTipLabel; }
  float TabStripWidth() const noexcept { return FTabStripWidth; }
  bool TabStripAuto() const noexcept { return FTabStripAuto; }
  void DoEnter() override;

  // ---- the assistant ----
  // A host serving this control (TFmxQuadrivonAIHost::Create calls this): held weakly, and
  // detached when the control is destroyed.
  void AttachAIHost(const std::shared_ptr<Frontend::TControlAIHost>& AHost);

  // ---- events ----
  TFmxCellChangedEvent OnCellChanged;
  ::Fmx::TNotifyEvent OnSelectionChanged, OnModified, OnSheetChanged, OnLayoutChanged, OnViewportChanged,
      OnEditTextChanged, OnEditStart, OnEditCommit, OnEditCancel, OnHistoryChanged, OnNewSheet, OnFormulaEdited;
  TFmxActiveCellChangingEvent OnActiveCellChanging;
  TFmxBeforeColResizeEvent OnBeforeColResize;
  TFmxColResizedEvent OnColResized;
  TFmxBeforeRowResizeEvent OnBeforeRowResize;
  TFmxRowResizedEvent OnRowResized;
  TFmxCustomDrawCellEvent OnCustomDrawCell;
  TFmxGetHeaderTextEvent OnGetHeaderText;
  // Assigns OnGetHeaderText and repaints: the header captions may change.
  void SetOnGetHeaderText(TFmxGetHeaderTextEvent AEvent);
  TFmxProgressEvent OnProgress;
  TFmxSheetTabClickEventFwd OnSheetTabClick;
  TFmxHyperlinkClickEvent OnHyperlinkClick;
  TFmxDocumentMessagesEvent OnDocumentMessages;
  TFmxBeforeEditEvent OnBeforeEdit;
  TFmxCellClickEvent OnCellClick, OnCellDblClick;
  TFmxDrawingClickEvent OnDrawingClick;
  TFmxDataValidationEvent OnDataValidation;

  // ---- cell drop-down menus ----
  // The auto-filter menu of the filter button at the header cell (ACol, ARow), under the button;
  // nothing when no button is there.
  void ShowAutoFilterMenu(int32_t ACol, int32_t ARow);
  ::Fmx::TPopupMenu* AutoFilterPopup() const noexcept { return FAutoFilterPopup; }

 protected:
  void Resize() override;

 private:
  // IControlOptionTarget
  void ApplyGridReadOnly(bool AReadOnly) override;
  void ApplyBehavior(const Frontend::TQuadrivonBehaviorOptions& ABehavior, bool ACanDragFill,
                     bool ACanDragMove) override;
  void ApplyView(const Frontend::TQuadrivonViewOptions& AView) override;
  void ApplyAppearance(const TQuadrivonUiTheme& ATheme) override;
  void ApplyTabBar(const Frontend::TQuadrivonTabBarOptions& ATabBar) override;

  void Raise(const ::Fmx::TNotifyEvent& AEvent);
  void ConnectChildren();
  void RtdTimerTick();
  Frontend::TChangeBridgeHost ChangeBridgeHost();
  void CellsChanged();
  void SheetTabChanged();
  bool NeedsRecalculation() const noexcept;
  void Paste(TQuadrivonPasteMode AMode);
  void TabStripMoved();
  void FontChanged(const ::Fmx::TFont* AFont);
  void ApplyHostDefaultFont();
  void AssignCellFontToHost(const TCellFontInfo& AFont);
  void ApplyLegacyFormulaBarFont();
  void HideTip();
  Frontend::THostFont HostDefaultFont() const;
  void ShowError(const std::u16string& AText);

  TFmxQuadrivonGridView* FGridView = nullptr;
  TFmxQuadrivonFormulaBar* FFormulaBar = nullptr;
  ::Fmx::TLayout* FBottomBar = nullptr;
  ::Fmx::TRectangle* FBottomBarBg = nullptr;
  TFmxQuadrivonSheetTabs* FSheetTabs = nullptr;
  TFmxQuadrivonTabSplitter* FTabSplitter = nullptr;
  ::Fmx::TRectangle* FTipPanel = nullptr;
  ::Fmx::TLabel* FTipLabel = nullptr;
  ::Fmx::TTimer* FRtdTimer = nullptr;
  ::Fmx::TPopupMenu* FAutoFilterPopup = nullptr;
  float FTabStripWidth = InitialStripWidth;
  bool FTabStripAuto = true;
  int32_t FLayoutLock = 0;
  int32_t FFormulaBarHeight = 0;
  bool FLoading = false;
  std::u16string FLastPrintError;
  TFmxQuadrivonHostFont FFormulaBarFont, FSheetTabFont, FDefaultFont;
  int32_t FPendingTopRow = 0, FPendingLeftCol = 0;  // from an older form file, for Loaded
  std::vector<std::weak_ptr<Frontend::TControlAIHost>> FAIHosts;
};

}  // namespace Quadrivon::Fmx
