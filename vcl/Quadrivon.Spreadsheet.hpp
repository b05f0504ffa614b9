#pragma once
// TQuadrivon: the spreadsheet control a VCL application places on a form. It owns the workbook,
// its evaluator and named ranges, and its settings, and composes the formula bar, the grid view
// and a bottom bar with the sheet tab strip, its splitter and the grid view's horizontal scroll
// bar. Hosts drive it through its document, view, sheet and editing commands and hear from it
// through its events, each raised with the control as Sender.
//
// The commands themselves are Frontend::TControlCommands, shared with the FireMonkey control;
// this class gives them its VCL children.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Quadrivon.Frontend.ChangeBridge.hpp"
#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.Frontend.ControlCommands.hpp"
#include "Quadrivon.Frontend.Documents.hpp"
#include "Quadrivon.Frontend.Fonts.hpp"
#include "Quadrivon.Frontend.Options.hpp"
#include "Quadrivon.HostOptions.hpp"
#include "Quadrivon.PasteMode.hpp"
#include "Quadrivon.Types.hpp"
#include "Quadrivon.Cell.hpp"
#include "Quadrivon.ExternalData.hpp"
#include "Quadrivon.GridView.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.StdCtrls.hpp"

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

namespace Quadrivon::Vcl {

class TQuadrivonGridView;
class TQuadrivonFormulaBar;
class TQuadrivonSheetTabs;
class TQuadrivonTabSplitter;
class TInputTip;
class TQuadrivonAIHost;
}  // namespace Quadrivon::Vcl
namespace Vcl {
class TPopupMenu;
}
namespace Quadrivon::Vcl {

using TQuadrivonOptions = Frontend::TQuadrivonOptionSet;
// NewValue may be changed by the handler: the cell then takes it, within the same undo step.
using TCellChangedEvent =
    std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex, const TCellAddress& AAddress,
                       const TCellValue& AOldValue, TCellValue& ANewValue)>;
using TQuadrivonVclProgressEvent =
    std::function<void(::Vcl::TComponent* Sender, int32_t APercent, const std::u16string& AStatus)>;
using TQuadrivonVclSheetTabClickEvent = std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex)>;
// The controller's events as the control raises them, with the control as Sender.
using TQuadrivonVclActiveCellChangingEvent =
    std::function<void(::Vcl::TComponent* Sender, int32_t ACol, int32_t ARow, bool& AAllow)>;
using TQuadrivonVclBeforeColResizeEvent = std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex,
                                                             int32_t ACol, double AOldWidthChars, bool& AAllow)>;
using TQuadrivonVclColResizedEvent = std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex, int32_t ACol,
                                                        double AOldWidthChars, double ANewWidthChars)>;
using TQuadrivonVclBeforeRowResizeEvent = std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex,
                                                             int32_t ARow, double AOldHeightPt, bool& AAllow)>;
using TQuadrivonVclRowResizedEvent = std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex, int32_t ARow,
                                                        double AOldHeightPt, double ANewHeightPt)>;
using TQuadrivonVclCustomDrawCellEvent = std::function<void(::Vcl::TComponent* Sender, IGridCanvas* ACanvas,
                                                            int32_t ACol, int32_t ARow, const TGridRect& ARect)>;
using TQuadrivonVclGetHeaderTextEvent =
    std::function<void(::Vcl::TComponent* Sender, bool AIsColumn, int32_t AIndex, std::u16string& AText)>;
using TQuadrivonVclHyperlinkEvent =
    std::function<void(::Vcl::TComponent* Sender, const std::u16string& ATarget, bool& AHandled)>;
// A load or save that succeeded left notes (see DocumentMessages). AHandled set: the control's own
// Open, Save and Save As show no message box for them.
using TQuadrivonVclDocumentMessagesEvent =
    std::function<void(::Vcl::TComponent* Sender, const Frontend::TDocumentMessages& AMessages, bool& AHandled)>;

// The commands a host calls (documents, selection, view, sheets, editing, print area, options) are
// those of Frontend::TControlCommands, written once for both controls; this class adds what
// draws or talks to VCL: its children, fonts, form properties, dialogs, menus and the clipboard.
class TQuadrivon : public ::Vcl::TCustomControl, public Frontend::TControlCommands {
 public:
  explicit TQuadrivon(::Vcl::TComponent* AOwner);
  ~TQuadrivon() override;

  static constexpr const char16_t* Version = u"0.93";
  // The control's own message: lay the children out again once the event loop gets to it.
  static constexpr uint32_t CM_QUADRIVONLAYOUT = 0x77A1;

  // ---- parts ----
  TQuadrivonGridView* GridView() const noexcept { return FGridView; }
  TQuadrivonFormulaBar* FormulaBar() const noexcept { return FFormulaBar; }
  TQuadrivonSheetTabs* SheetTabs() const noexcept { return FSheetTabs; }
  TQuadrivonTabSplitter* TabSplitter() const noexcept { return FTabSplitter; }
  ::Vcl::TPanel* BottomBar() const noexcept { return FBottomBar; }

  // ---- options ----
  int32_t FormulaBarHeight() const noexcept { return FFormulaBarHeight; }
  void SetFormulaBarHeight(int32_t AValue);
  // A real-time-data source pushed a change of one topic: its subscribed cells recalculate.
  void NotifyRtdUpdate(std::u16string_view AProgId, std::u16string_view AServer,
                       const std::vector<std::u16string>& ATopics);

  // ---- fonts ----
  // The host side of the workbook's default cell font: setting it writes font 0 and cell format 0
  // when it differs (name in any case, size, style, colour).
  ::Vcl::TFont DefaultFont() const;
  void SetDefaultFont(const ::Vcl::TFont& AFont);
  TCellFontInfo GetDefaultFont() const;
  // Writes the cell font into the workbook and shows it in DefaultFont.
  void SetDefaultFont(const TCellFontInfo& AFont);
  const ::Vcl::TFont& FormulaBarFont() const noexcept { return FFormulaBarFont; }
  void SetFormulaBarFont(const ::Vcl::TFont& AFont);
  const ::Vcl::TFont& SheetTabFont() const noexcept { return FSheetTabFont; }
  void SetSheetTabFont(const ::Vcl::TFont& AFont);
  void ApplyChromeFonts();
  // A property of an older form file ("DefaultFontName", "UiFontSize", ...): taken now, pushed
  // into the workbook and the children by Loaded. False for a name the control does not know.
  bool ReadLegacyProperty(std::u16string_view AName, const Frontend::TLegacyValue& AValue);
  // After the form's properties were read.
  void Loaded() override;
  // The published properties a form stores (Version is read-only and never stored).
  void GetPublishedProperties(::Vcl::TPublishedList& AList) override;
  // The ten older names, read when a form holds them and never written.
  void DefineProperties(::Vcl::TFiler& AFiler) override;
  // The parts are sub-components: streaming enumerates none of them.
  void GetChildren(const ::Vcl::TGetChildProc& AProc, ::Vcl::TComponent* ARoot) override {
    (void)AProc;
    (void)ARoot;
  }

  // ---- the clipboard ----
  void CopySelection();
  void CutSelection();
  void PasteAll();
  void PasteValues();
  void PasteFormulas();
  void PasteFormats();

  // ---- printing ----
  // The active sheet's page setup dialog; True after OK. The workbook is marked modified only
  // when a setting changed.
  bool ShowPageSetup();
  // The print preview of the selection's primary range (A1 without a selection), after what is
  // being typed is committed; True, or False with LastPrintError when the commit was refused.
  bool PrintPreview(const TPrintJobSettings& AJob);
  bool PrintPreview();
  // What is being typed is committed first. The dialogs when AShowDialog, then the current
  // printer; nothing is shown. False when cancelled, nothing was
  // printed or the printer failed; LastPrintError then says why ("Error: ..."). The caller's job
  // is never changed.
  bool Print(const TPrintJobSettings& AJob, bool AShowDialog);
  bool Print(bool AShowDialog);
  const std::u16string& LastPrintError() const noexcept { return FLastPrintError; }

  // ---- hyperlinks ----
  // Web and mail addresses open at once, other schemes only when the user agrees in a message
  // box (default No), "#Sheet!A1" goes to the place; a target that is no URL or holds control
  // characters is refused. True when the link was followed.
  bool FollowHyperlinkTarget(const std::u16string& ATarget);

  // ---- cell drop-down menus ----
  // The validation list of the active cell, at its right bottom corner; nothing for a cell
  // without a list.
  void ShowValidationList();
  // The auto-filter menu of a column, under its button.
  void ShowAutoFilterMenu(int32_t ACol, int32_t ARow);
  ::Vcl::TPopupMenu* ValidationPopup() const noexcept { return FValidationPopup; }
  ::Vcl::TPopupMenu* AutoFilterPopup() const noexcept { return FAutoFilterPopup; }
  // The sort, clear and item menu of a pivot table's filter button at the cell, under the button;
  // nothing where no pivot filter lies.
  void ShowPivotFilterMenu(int32_t ACol, int32_t ARow);
  ::Vcl::TPopupMenu* PivotFilterPopup() const noexcept { return FPivotFilterPopup; }

  // ---- updates and layout ----
  void BeginUpdate();
  void EndUpdate();
  void LayoutChildren() override;
  void SetFocus();
  // Asks for one layout from the event loop; any number of requests before it runs make one.
  void QueueLayout();
  void ChangeScale(int32_t AM, int32_t AD) override;
  void WndProc(::Vcl::TMessage& AMessage) override;
  // Shows the validation input message of the active cell next to it, or hides it.
  void UpdateInputTip();
  ::Vcl::TControl* InputTip() const noexcept;
  // The tip's text lines as shown; empty while it is hidden.
  std::vector<std::u16string> InputTipLines() const;

  // ---- the assistant ----
  // A host serving this control (TQuadrivonAIHost::Create calls this): held weakly, and detached
  // when the control is destroyed so that it never reaches a freed control.
  void AttachAIHost(const std::shared_ptr<TQuadrivonAIHost>& AHost);

  // ---- events ----
  TCellChangedEvent OnCellChanged;
  ::Vcl::TNotifyEvent OnSelectionChanged, OnModified, OnSheetChanged, OnLayoutChanged, OnViewportChanged,
      OnEditTextChanged, OnEditStart, OnEditCommit, OnEditCancel, OnHistoryChanged, OnNewSheet, OnFormulaEdited;
  Vcl::TQuadrivonBeforeEditEvent OnBeforeEdit;
  TQuadrivonVclActiveCellChangingEvent OnActiveCellChanging;
  TQuadrivonVclBeforeColResizeEvent OnBeforeColResize;
  TQuadrivonVclColResizedEvent OnColResized;
  TQuadrivonVclBeforeRowResizeEvent OnBeforeRowResize;
  TQuadrivonVclRowResizedEvent OnRowResized;
  Vcl::TQuadrivonCellClickEvent OnCellClick, OnCellDblClick;
  Vcl::TQuadrivonDrawingClickEvent OnDrawingClick;
  Vcl::TQuadrivonDataValidationEvent OnDataValidation;
  TQuadrivonVclCustomDrawCellEvent OnCustomDrawCell;
  TQuadrivonVclGetHeaderTextEvent OnGetHeaderText;
  // Assigns OnGetHeaderText and repaints: the header captions may change.
  void SetOnGetHeaderText(TQuadrivonVclGetHeaderTextEvent AEvent);
  TQuadrivonVclProgressEvent OnProgress;
  TQuadrivonVclSheetTabClickEvent OnSheetTabClick;
  TQuadrivonVclHyperlinkEvent OnHyperlinkClick;
  TQuadrivonVclDocumentMessagesEvent OnDocumentMessages;

 protected:
  void Resize() override;
  void DoEnter() override;

 private:
  // IControlOptionTarget
  void ApplyGridReadOnly(bool AReadOnly) override;
  void ApplyBehavior(const Frontend::TQuadrivonBehaviorOptions& ABehavior, bool ACanDragFill,
                     bool ACanDragMove) override;
  void ApplyView(const Frontend::TQuadrivonViewOptions& AView) override;
  void ApplyAppearance(const TQuadrivonUiTheme& ATheme) override;
  void ApplyTabBar(const Frontend::TQuadrivonTabBarOptions& ATabBar) override;

  void Raise(const ::Vcl::TNotifyEvent& AEvent);
  void PublishDefaultFont(::Vcl::TPublishedList& AList, const std::u16string& APrefix);
  void ConnectChildren();
  Frontend::TChangeBridgeHost ChangeBridgeHost();
  void CellsChanged();  // a command changed cells: recalculated already, raised as the active cell
  bool NeedsRecalculation() const noexcept;
  void Paste(TQuadrivonPasteMode AMode);
  void TabStripMoved();
  void FollowWorkbookFont();
  void ShowError(const std::u16string& AText);

  TQuadrivonGridView* FGridView = nullptr;
  TQuadrivonFormulaBar* FFormulaBar = nullptr;
  ::Vcl::TPanel* FBottomBar = nullptr;
  TQuadrivonSheetTabs* FSheetTabs = nullptr;
  TQuadrivonTabSplitter* FTabSplitter = nullptr;
  ::Vcl::TTimer* FRtdTimer = nullptr;
  TInputTip* FTip = nullptr;
  ::Vcl::TPopupMenu* FValidationPopup = nullptr;
  ::Vcl::TPopupMenu* FAutoFilterPopup = nullptr;
  ::Vcl::TPopupMenu* FPivotFilterPopup = nullptr;
  int32_t FTabStripWidth = 0;
  bool FTabStripAuto = true;
  int32_t FLayoutLock = 0;
  bool FLayoutPosted = false;  // a document change recalculates once, after the history is cleared
  int32_t FFormulaBarHeight = 0;
  std::u16string FLastPrintError;
  Frontend::THostFont FDefaultFont;
  int32_t FPendingTopRow = 0, FPendingLeftCol = 0;  // from an older form file, for Loaded
  ::Vcl::TFont FFormulaBarFont;
  ::Vcl::TFont FSheetTabFont;
  std::vector<std::weak_ptr<TQuadrivonAIHost>> FAIHosts;
};

}  // namespace Quadrivon::Vcl
