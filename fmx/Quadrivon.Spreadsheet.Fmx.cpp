/*
 * Puts together a FireMonkey spreadsheet control from a formula bar, a grid view, a bottom bar
 * (sheet tabs, splitter, horizontal scroll bar) and an input tip, and keeps them in step with one
 * workbook and its settings. The constructor binds the command layer, then creates, links and
 * connects the children before applying the settings. Later changes to the settings come in
 * through the Apply methods, while LayoutChildren decides which bars show and how high they are.
 * Form files pass through DefineProperties; during ReadProperties the effects of font changes wait
 * for Loaded. User commands such as paste, filter and print check permissions or finish an open
 * edit before they act.
 */
#include "Quadrivon.Spreadsheet.Fmx.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "FMX.DialogService.Sync.hpp"
#include "FMX.TextLayout.hpp"
#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Frontend.AIHost.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.Frontend.ControlProperties.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"
#include "Quadrivon.Frontend.Hyperlinks.hpp"
#include "Quadrivon.Frontend.OptionProperties.hpp"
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
  // Held by reference, so the counter must outlive the guard. Nested guards add up, and zero means
  // that no guarded scope is open.
  int32_t& Count;
  explicit TCountGuard(int32_t& ACount) : Count(ACount) { ++Count; }
  ~TCountGuard() { --Count; }
};

// A name and its colour with red in the lowest byte: clRed is 0x0000FF and clBlue 0xFF0000.
struct TColorIdent {
  const char16_t* Name;
  int32_t Value;
};

// Some names share a number (clSilver and clLtGray, clGray and clDkGray), so a number does not
// always lead back to one name.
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
  // AInner is kept by reference and must outlive this object. APrefix has to bring its own dot,
  // because the names are simply joined.
  TPrefixFiler(::Fmx::TFiler& AInner, std::u16string APrefix, std::function<void()> AAfterRead)
      : FInner(AInner), FPrefix(std::move(APrefix)), FAfterRead(std::move(AAfterRead)) {}
  void DefineProperty(std::u16string_view AName, const TReadProc& AReadProc, const TWriteProc& AWriteProc,
                      bool AHasData) override {
    // Stays empty when the property cannot be read, so the inner filer gets no reader instead of
    // one that calls nothing.
    TReadProc read;
    // The wrapper holds copies of the reader and the callback and does not touch this object, so
    // it stays usable after a short-lived prefix filer is gone.
    if (AReadProc)
      read = [AReadProc, after = FAfterRead](::Fmx::TReader& AReader) {
        // The value is stored first and the callback runs second, so the callback sees the new
        // value; if the read throws, it does not run.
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

::Fmx::TAlphaColor OpaqueColor(uint32_t AColorRef) { return ColorRefToARGB(AColorRef, 0xFF); }

// Writes straight into the font without going through FontChanged, so the constructor can use it
// before any child exists. Style 0 clears all style flags.
void SetFontFace(::Fmx::TFont& AFont, const char16_t* AFamily, float ASize) {
  AFont.Family = AFamily;
  AFont.Size = ASize;
  AFont.SetStyle(0);
}

// An option object's value as a form file holds it: enumerations by the names of their values (an
// index reads too), colours as numbers or colour identifiers. A value of the wrong kind, a name or
// identifier nobody knows and a colour outside 0 to $FFFFFF are errors; other numbers out of
// range are held to what the option takes.
F::TOptionValue ReadFormOption(const F::TOptionProperty& AOption, const ::Fmx::TReader& AReader) {
  const auto invalid = [] { return ::Fmx::EReadError("Invalid property value"); };
  switch (AOption.Kind) {
    case F::okBool: return AReader.ReadBoolean();
    // NaN and infinity are refused here, because NaN compares false with both ends of a range and
    // could slip through a later limit.
    case F::okDouble: {
      const double value = AReader.ReadFloat();
      if (!std::isfinite(value)) throw invalid();
      return value;
    }
    case F::okString: return AReader.ReadString();
    // The value of an enumeration is the position of its name. With the names A, B and C, the
    // identifier B and the number 1 both give 1, while the number 3 is an error.
    case F::okEnum: {
      const auto count = static_cast<int64_t>(AOption.EnumNames.size());
      if (const auto* ident = std::get_if<::Fmx::TIdent>(&AReader.Value())) {
        for (int64_t i = 0; i < count; ++i)
          if (SameTextAscii(ident->Name, AOption.EnumNames[static_cast<size_t>(i)])) return i;
        throw invalid();
      }
      const int64_t index = AReader.ReadInteger();
      if (index < 0 || index >= count) throw invalid();
      return index;
    }
    // Colours arrive as okInt options with the Color flag set, so plain numbers and colours both
    // go on after the switch.
    case F::okInt: break;
  }
  // TColor is the type name under which RegisterColorIdents registers ColorIdentToInt, so the
  // identifier clRed can be read here and comes out as 255.
  const int64_t value = AReader.ReadInteger(AOption.Color ? u"TColor" : u"");
  if (AOption.Color && (value < 0 || value > 0xFFFFFF)) throw invalid();
  return value;
}

// A value as its kind is written.
void WriteFormValue(const F::TOptionValue& AValue, ::Fmx::TWriter& AWriter) {
  // The last branch takes whatever is not bool, int64_t or double. A new alternative in
  // TOptionValue would need its own branch here and in ReadFormValue.
  std::visit(
      [&AWriter](const auto& V) {
        using T = std::decay_t<decltype(V)>;
        if constexpr (std::is_same_v<T, bool>) AWriter.WriteBoolean(V);
        else if constexpr (std::is_same_v<T, int64_t>) AWriter.WriteInteger(V);
        else if constexpr (std::is_same_v<T, double>) AWriter.WriteFloat(V);
        else AWriter.WriteString(V);
      },
      AValue);
}

// A value read as the kind AKind holds.
F::TOptionValue ReadFormValue(const F::TOptionValue& AKind, const ::Fmx::TReader& AReader) {
  // Just the type held by AKind matters, not its value: DefineProperties passes a property's
  // default to say which reader to use.
  return std::visit(
      [&AReader](const auto& V) -> F::TOptionValue {
        using T = std::decay_t<decltype(V)>;
        if constexpr (std::is_same_v<T, bool>) return AReader.ReadBoolean();
        else if constexpr (std::is_same_v<T, int64_t>) return AReader.ReadInteger();
        else if constexpr (std::is_same_v<T, double>) return AReader.ReadFloat();
        else return AReader.ReadString();
      },
      AKind);
}

// Writes the form that ReadFormOption reads back: the name for an enumeration index within the
// list, otherwise the plain value. An enumeration's Get must yield an int64_t, or std::get throws.
void WriteFormOption(const F::TOptionProperty& AOption, ::Fmx::TWriter& AWriter) {
  const F::TOptionValue value = AOption.Get();
  if (AOption.Kind == F::okEnum) {
    const int64_t index = std::get<int64_t>(value);
    if (index >= 0 && index < static_cast<int64_t>(AOption.EnumNames.size()))
      return AWriter.WriteIdent(AOption.EnumNames[static_cast<size_t>(index)]);
  }
  WriteFormValue(value, AWriter);
}

}  // namespace

// ---- colour identifiers ----

bool ColorIdentToInt(std::u16string_view AIdent, int64_t& AValue) {
  // The table is searched first, so its entries win over the alpha colour names tried below.
  for (const TColorIdent& entry : ColorIdents)
    if (SameTextAscii(AIdent, entry.Name)) {
      AValue = entry.Value;
      return true;
    }
  ::Fmx::TAlphaColor color = 0;
  // The prefix test is case-sensitive and needs at least one character after it: claRed passes,
  // while clAqua does not match because of its capital A. The ARGB result is turned into a colour
  // reference, the form the table uses.
  if (AIdent.size() > 3 && AIdent.substr(0, 3) == u"cla" && ::Fmx::IdentToAlphaColor(AIdent, color)) {
    AValue = static_cast<int64_t>(F::ARGBToColorRef(color));
    return true;
  }
  // AValue keeps its old content here, so a caller must look at the result before using it.
  return false;
}

// Each control's constructor calls this. The local static does the work at the first call, later
// calls find it done, and its destructor unregisters when the program ends.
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
  // The last argument says whether the property is worth writing. A font that still holds what
  // MarkFresh recorded puts nothing into the form.
  AFiler.DefineProperty(
      u"Family",
      [this](TReader& R) {
        // An empty name is ignored, so the font keeps the family it had.
        if (std::u16string name = R.ReadString(); !name.empty()) Family = std::move(name);
      },
      [this](TWriter& W) { W.WriteString(Family); }, Family != FFreshFamily);
  AFiler.DefineProperty(
      u"Size",
      [this](TReader& R) {
        const double size = R.ReadFloat();
        // Thrown before Size is touched, so a bad value leaves the old size in place. Large sizes
        // are not errors; they are held to 1638.
        if (!std::isfinite(size) || size <= 0) throw ::Fmx::EReadError("Invalid property value");
        Size = static_cast<float>(std::min(size, 1638.0));
      },
      [this](TWriter& W) { W.WriteFloat(Size); }, Size != FFreshSize);
  // Just the four lowest bits are kept: a stored 19 (0x13) reads as 3.
  AFiler.DefineProperty(
      u"Style", [this](TReader& R) { SetStyle(static_cast<::Fmx::TFontStyles>(R.ReadInteger() & 0x0F)); },
      [this](TWriter& W) { W.WriteInteger(Style()); }, Style() != FFreshStyle);
  // A font written the VCL way.
  const auto skip = [](TReader& R) { (void)R.Value(); };
  // The value is read and dropped, so a form that holds it still loads. With no writer and no data
  // flag, these names are not written back.
  AFiler.DefineProperty(u"Charset", skip, nullptr, false);
  AFiler.DefineProperty(u"Color", skip, nullptr, false);
  AFiler.DefineProperty(
      u"Height",
      [this](TReader& R) {
        // The sign is dropped and pixels at 96 per inch become points at 72 per inch: -12 gives 12
        // * 72 / 96 = 9. Zero keeps the present size, and heights above 4096 are held there, which
        // is 3072 points.
        const int64_t height = R.ReadInteger();
        if (height != 0)
          Size = static_cast<float>(std::min<double>(std::fabs(static_cast<double>(height)), 4096.0) * 72.0 / 96.0);
      },
      nullptr, false);
  // Name and Family set the same field, so in a form that holds both, the one read last wins.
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

// Records the present values as the ones not worth writing. The constructor calls it after setting
// its default faces; called before that, the defaults themselves would count as changes.
void TFmxQuadrivonHostFont::MarkFresh() {
  FFreshFamily = Family;
  FFreshSize = Size;
  FFreshStyle = Style();
}

// ---- construction ----

TFmxQuadrivon::TFmxQuadrivon(::Fmx::TComponent* AOwner) : ::Fmx::TControl(AOwner) {
  // Has to be done before a form is read, since colour options look up their identifiers in this
  // registration.
  RegisterColorIdents();
  CanFocus = true;
  TabStop = true;
  SetFontFace(FFormulaBarFont, u"Segoe UI", 9);
  SetFontFace(FSheetTabFont, u"Segoe UI", 10);
  SetFontFace(FDefaultFont, u"Calibri", 11);
  for (TFmxQuadrivonHostFont* font : {&FFormulaBarFont, &FSheetTabFont, &FDefaultFont}) font->MarkFresh();
  // The hooks that capture this look up the grid view and the workbook when they are called, so
  // they can be set up here although the grid view does not exist yet.
  F::TControlViewHooks hooks;
  hooks.ShowError = [this](const std::u16string& AText) { ShowError(AText); };
  hooks.ShowInformation = [](const std::u16string& AText) {
    ::Fmx::TDialogServiceSync::MessageDialog(AText, ::Fmx::mtInformation, ::Fmx::mbOKOnly, ::Fmx::mbOK);
  };
  // The editor has no history of its own here: an open edit is committed (one step of its own)
  // and then undone with the rest; with nothing to undo the editor stays open.
  hooks.UndoInEditor = [this](bool ARedo) {
    // Tested before the commit, because the commit adds a step and would make CanUndo true by
    // itself. True stops here with the editor open; false lets the caller go on to the workbook's
    // own undo.
    if (!(ARedo ? CanRedo() : CanUndo())) return true;
    FGridView->EndInplaceEdit();
    return false;
  };
  // The new document's font goes to the host side. The other direction would put the previous host
  // font over the font the document came with.
  hooks.DocumentReplaced = [this] { AssignCellFontToHost(F::DefaultCellFont(*Workbook())); };
  hooks.ShowWarning = [](const std::u16string& AText) {
    ::Fmx::TDialogServiceSync::MessageDialog(AText, ::Fmx::mtWarning, ::Fmx::mbOKOnly, ::Fmx::mbOK);
  };
  hooks.Confirm = [](const std::u16string& AText) {
    // Anything other than OK, such as closing the dialog, counts as a refusal.
    return ::Fmx::TDialogServiceSync::MessageDialog(AText, ::Fmx::mtConfirmation, ::Fmx::mbOKCancel, ::Fmx::mbOK) ==
           ::Fmx::mrOk;
  };
  hooks.ChooseDocumentFile = [](bool ASave, std::u16string& AFileName) {
    Quadrivon::Platform::TUiFileDialog dialog;
    dialog.Save = ASave;
    dialog.Title = ASave ? u"Save As" : u"Open";
    dialog.FileName = AFileName;
    for (const F::TDocumentFileType& type : F::DocumentFileTypes())
      dialog.Filters.push_back({type.Name, type.Patterns});
    // When the dialog gives no file, AFileName stays as the caller passed it.
    if (!Quadrivon::Platform::UiBackend().FileDialog(dialog)) return false;
    AFileName = dialog.FileName;
    return true;
  };
  BindCommands(ChangeBridgeHost(), std::make_unique<F::TControlViewsOf<TFmxQuadrivon>>(*this, std::move(hooks)));

  FRtdTimer = new ::Fmx::TTimer(this);
  // The constructor creates the inner components itself, so they are kept out of form files;
  // stored as well, they would exist twice after loading.
  FRtdTimer->Stored = false;
  // Ticks once a second. RtdTimerTick decides whether there is anything to do, so the timer need
  // not follow the AutoCalculate option.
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
  // While this is true, LayoutChildren works out the strip's width from the control's width.
  // Dragging the splitter turns it off in TabStripMoved.
  FTabStripAuto = true;

  FBottomBarBg = new ::Fmx::TRectangle(FBottomBar);
  FBottomBarBg->Stored = false;
  FBottomBarBg->SetParent(FBottomBar);
  FBottomBarBg->SetAlign(TAlignLayout::Contents);
  FBottomBarBg->Stroke().Kind = ::Fmx::TBrushKind::None;
  FBottomBarBg->Fill().Color = 0xFFF0F0F0;
  // The rectangle fills the whole bottom bar, so it must neither take mouse input nor lie in front
  // of the tabs.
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
  FGridView->SetWorkbook(Workbook());
  // Commits from the bar pass the cell's validation, as the in-cell editor's do.
  FFormulaBar->SetGridView(FGridView);

  // The tip is a child of the grid view and is placed in that view's coordinates. With hit testing
  // off, the cells beneath it can still be clicked.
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
  // No text setting is taken from the style, so the colour, wrapping and alignment set in code
  // take effect.
  FTipLabel->StyledSettings = 0;
  FTipLabel->TextSettings().WordWrap = true;
  FTipLabel->TextSettings().VertAlign = ::Fmx::TTextAlign::Leading;
  // These margins add up to 16 across and 12 down; UpdateInputTip adds the same amounts to the
  // measured text, so change both together.
  FTipLabel->SetMargins(TBounds{8, 6, 8, 6});

  // The bar needs the grid view's controller, so this comes after the grid view has been created
  // and given its workbook.
  FFormulaBar->Link(Workbook(), FGridView->Controller());
  FSheetTabs->Link(Workbook());
  // Connected after the linking, so a sheet or viewport event set off by Link does not reach the
  // handlers while the control is half built.
  ConnectChildren();

  // The Apply methods skip children that are still null, so settings applied before this point
  // would have passed them by.
  Settings().ApplyAll();
  ApplyChromeFonts();
  Settings().ApplyEffectiveReadOnly();
  LayoutChildren();
}

TFmxQuadrivon::~TFmxQuadrivon() {
  // The links are weak, so the control does not keep a host alive. Locking holds a living host for
  // the length of its Detach call, and expired links are passed over.
  for (const std::weak_ptr<Frontend::TControlAIHost>& link : FAIHosts)
    if (const std::shared_ptr<Frontend::TControlAIHost> host = link.lock()) host->Detach();
  FAIHosts.clear();
  // The children go first, while the workbook, evaluator and settings they point at still exist;
  // TControlCommands frees those after them.
  if (FRtdTimer) FRtdTimer->SetEnabled(false);
  // The timer and the document events are stopped before the children go, so neither starts work
  // on a child that is being destroyed.
  StopDocumentEvents();
  // The formula bar holds a pointer to the grid view, which must not be left dangling if the grid
  // view is destroyed first.
  if (FFormulaBar) FFormulaBar->SetGridView(nullptr);
  DestroyComponents();
  // The objects are gone after DestroyComponents. With the pointers cleared, tests such as if
  // (FGridView) see null and not a freed object.
  FGridView = nullptr;
  FFormulaBar = nullptr;
  FSheetTabs = nullptr;
  FTabSplitter = nullptr;
  FBottomBar = nullptr;
  FBottomBarBg = nullptr;
  FTipPanel = nullptr;
  FTipLabel = nullptr;
  FRtdTimer = nullptr;
  FAutoFilterPopup = nullptr;
}

void TFmxQuadrivon::ConnectChildren() {
  // The tip is moved before the host's event is raised, so a handler finds the control already up
  // to date.
  FGridView->OnViewportChanged = [this](TObject*) {
    UpdateInputTip();
    Raise(OnViewportChanged);
  };
  FGridView->OnLayoutChanged = [this](TObject*) {
    UpdateInputTip();
    Raise(OnLayoutChanged);
  };
  FSheetTabs->OnSheetChanged = [this](TObject*) { SheetTabChanged(); };
  // Column and row are asked at the moment of the click, so one handler serves all filter buttons.
  FGridView->OnAutoFilterDropClick = [this](TObject*) {
    ShowAutoFilterMenu(FGridView->AutoFilterMenuCol(), FGridView->AutoFilterMenuRow());
  };
  F::ConnectChildEvents(*this, Changes());
}

// An unset event is skipped. The sender is the control itself, not the child whose event led here.
void TFmxQuadrivon::Raise(const ::Fmx::TNotifyEvent& AEvent) {
  if (AEvent) AEvent(this);
}

// ---- the settings' effects on the children ----

void TFmxQuadrivon::ApplyGridReadOnly(bool AReadOnly) {
  if (FGridView) FGridView->ReadOnly = AReadOnly;
}

// Fill and move rights come in as decided values and are not read from ABehavior, so the caller
// has to combine the option with any editing rights.
void TFmxQuadrivon::ApplyBehavior(const F::TQuadrivonBehaviorOptions& ABehavior, bool ACanDragFill, bool ACanDragMove) {
  if (!FGridView) return;
  FGridView->SetEnterMoves(ABehavior.EnterMoves());
  FGridView->TabKey = ABehavior.TabKey();
  FGridView->AllowCopy = ABehavior.AllowCopy();
  FGridView->AllowPaste = ABehavior.AllowPaste();
  FGridView->SetAllowRichTextEdit(ABehavior.AllowRichTextEdit());
  // Content first, format second, the same order in which Paste hands its rights to the clipboard.
  FGridView->PastePermissions = {CanModifyContent(), CanModifyFormat()};
  if (TGridController* controller = Controller()) {
    controller->SetAllowFillHandle(ACanDragFill);
    controller->SetAllowDragMove(ACanDragMove);
  }
}

// Where the horizontal scroll bar sits is not settled here: LayoutChildren moves it to the bottom
// bar when it is shown, so a change of that option also needs a layout.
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
    FTipPanel->Fill().Color = OpaqueColor(ATheme.TipBackground());
    FTipPanel->Stroke().Color = OpaqueColor(ATheme.TipBorder());
  }
  if (FTipLabel) {
    FTipLabel->StyledSettings = 0;
    FTipLabel->TextSettings().FontColor = OpaqueColor(ATheme.TipText());
  }
  // One test stands for three controls. The splitter and the background are used without checks of
  // their own, so they must be created and cleared together with the tabs.
  if (FSheetTabs) {
    FSheetTabs->ApplyTheme(&ATheme);
    FTabSplitter->ApplyTheme(OpaqueColor(ATheme.TabBarBackground()), OpaqueColor(ATheme.TabTextMuted()));
    FBottomBarBg->Fill().Color = OpaqueColor(ATheme.TabBarBackground());
  }
  if (FFormulaBar) FFormulaBar->ApplyTheme(&ATheme);
  // Comes after the themes of both bars, so the control's own fonts win over any font that a theme
  // has set.
  ApplyChromeFonts();
  if (FGridView) FGridView->ApplyTheme(&Settings().Appearance());
  Repaint();
}

// The tab bar's Visible option is not handled here; LayoutChildren reads it, together with
// ShowSheetTabs.
void TFmxQuadrivon::ApplyTabBar(const F::TQuadrivonTabBarOptions& ATabBar) {
  if (!FSheetTabs) return;
  FSheetTabs->SetShowNewButton(ATabBar.ShowNewButton());
  FSheetTabs->SetShowHiddenSheets(ATabBar.ShowHiddenSheets());
  FSheetTabs->RefreshTabs();
}

void TFmxQuadrivon::SetFormulaBarHeight(int32_t AValue) {
  // A negative height counts as 0, so setting -5 on a bar already at 0 returns without a new
  // layout.
  AValue = std::max(0, AValue);
  if (AValue == FFormulaBarHeight) return;
  FFormulaBarHeight = AValue;
  if (FFormulaBar) FFormulaBar->SetTargetHeight(static_cast<float>(AValue));
  if (!Destroying()) LayoutChildren();
}

void TFmxQuadrivon::SetOnGetHeaderText(TFmxGetHeaderTextEvent AEvent) {
  OnGetHeaderText = std::move(AEvent);
  // Headers already on screen may get other texts from the new handler, so the whole grid is
  // redrawn.
  if (FGridView) FGridView->InvalidateAll();
}

// The timer honours AutoCalculate: with it off, real-time-data cells keep their values.
void TFmxQuadrivon::RtdTimerTick() {
  if (Destroying() || !Evaluator() || !Behavior().AutoCalculate()) return;
  Evaluator()->NotifyRtdUpdateAll();
}

// Unlike the timer's tick, this does not ask for AutoCalculate: an explicit notice goes to the
// evaluator even when automatic calculation is off.
void TFmxQuadrivon::NotifyRtdUpdate(std::u16string_view AProgId, std::u16string_view AServer,
                                    const std::vector<std::u16string>& ATopics) {
  if (!Evaluator()) return;
  Evaluator()->NotifyRtdUpdate(AProgId, AServer, ATopics);
  if (FGridView) FGridView->InvalidateAll();
}

// ---- the input tip ----

void TFmxQuadrivon::HideTip() {
  if (!FTipPanel) return;
  FTipLabel->SetText({});
  FTipPanel->SetVisible(false);
}

// Measures the tip text off screen, then places the tip below the active cell, or above it where
// there is no room. It runs on viewport, layout and sheet changes, so the tip follows its cell
// while scrolling.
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
  // 264 is the greatest tip width of 280 less the label's side margins of 16. The text is wrapped
  // here at about the width it will have on screen.
  layout.MaxSize = {264, 10000};
  layout.WordWrap = true;
  layout.Text = text;
  // Text 100 wide gives 100 + 16 + 2 = 118. Text 40 wide gives 58, which is raised to 80, and long
  // text stops at 280.
  const float tipWidth = std::min(280.0f, std::max(80.0f, layout.TextWidth() + 16 + 2));
  const float tipHeight = std::max(22.0f, layout.TextHeight() + 12 + 2);
  // The controller cannot be null here: without one the text is empty and the method has already
  // returned.
  const TGridRect cell = controller->GetMergedCellRect(ActiveCol(), ActiveRow());
  const ::Fmx::TRectF client = FGridView->GridClientRect();
  const float gridWidth = FGridView->Width(), gridHeight = FGridView->Height();
  // The cell's rectangle is relative to the client area; adding the client origin gives the grid
  // view's coordinates, in which the panel is placed.
  const float left = client.Left + cell.Left, top = client.Top + cell.Top;
  const float right = client.Left + cell.Right, bottom = client.Top + cell.Bottom;
  // Hidden while the cell is out of view.
  if (right <= client.Left || bottom <= client.Top || left >= client.Right || top >= client.Bottom) {
    FTipPanel->SetVisible(false);
    return;
  }
  float x = left, y = bottom + 2;
  if (x + tipWidth > gridWidth - 4) x = std::max(4.0f, gridWidth - tipWidth - 4);
  // In a grid 400 high, a cell from 370 to 390 and a tip 30 high give 392 + 30 = 422, past 396, so
  // the tip goes above the cell at 370 - 30 - 2 = 338.
  if (y + tipHeight > gridHeight - 4) y = std::max(4.0f, top - tipHeight - 2);
  // Needed for cells partly scrolled out: a cell that starts at -30 gets its tip at 4. In a grid
  // too small for the tip, the top left corner stays in view.
  x = std::max(4.0f, x);
  y = std::max(4.0f, y);
  FTipLabel->SetText(text);
  FTipPanel->SetBounds(x, y, tipWidth, tipHeight);
  FTipPanel->SetVisible(true);
  FTipPanel->BringToFront();
}

// ---- fonts ----

F::THostFont TFmxQuadrivon::HostDefaultFont() const {
  // FDefaultFont has no colour of its own, so the workbook's default font is the starting point,
  // and family, size and styles are laid over it.
  F::THostFont host = F::HostFontOf(F::DefaultCellFont(*Workbook()), {}, F::fzExact);  // the workbook's colour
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
  // The grid is redrawn just when the call reports a change, so reapplying the same font costs no
  // repaint.
  if (F::ApplyHostDefaultFont(*Workbook(), HostDefaultFont()) && FGridView) FGridView->InvalidateAll();
}

TCellFontInfo TFmxQuadrivon::GetDefaultFont() const { return F::DefaultCellFont(*Workbook()); }

// Runs the opposite way to ApplyHostDefaultFont: the workbook is set first and the host font then
// mirrors it. FontChanged is not called, so the value does not travel back again.
void TFmxQuadrivon::SetDefaultFont(const TCellFontInfo& AFont) {
  if (F::ApplyDefaultCellFont(*Workbook(), AFont) && FGridView) FGridView->InvalidateAll();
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
  // The cast copies the TFont part alone. The values from MarkFresh survive, so a later write
  // still compares with the constructor's defaults.
  static_cast<::Fmx::TFont&>(FDefaultFont) = AFont;
  // A size that cannot be used falls back to the constructor's 11. NaN is not <= 0, hence the
  // second test.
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
  // The fonts are told apart by address, so callers must pass the member itself and not a copy.
  if (FLoading || Destroying()) return;
  if (AFont == &FDefaultFont) {
    ApplyHostDefaultFont();
    return;
  }
  if (AFont == &FFormulaBarFont && FFormulaBar) FFormulaBar->ApplyFont(&FFormulaBarFont);
  if (AFont == &FSheetTabFont && FSheetTabs) FSheetTabs->ApplyFont(&FSheetTabFont);
  // New fonts can change the height of the bars, which the layout takes up through FitToFont. The
  // default font concerns the cells and has returned above without a layout.
  LayoutChildren();
}

// Sets the fonts without a layout; the constructor and Loaded call LayoutChildren themselves
// afterwards.
void TFmxQuadrivon::ApplyChromeFonts() {
  if (FFormulaBar) FFormulaBar->ApplyFont(&FFormulaBarFont);
  if (FSheetTabs) FSheetTabs->ApplyFont(&FSheetTabFont);
}

void TFmxQuadrivon::ApplyLegacyFormulaBarFont() {
  std::u16string name;
  float size = 0;
  if (!Appearance().TakeLegacyFormulaBarFont(name, size)) return;
  // Name and size are judged separately: an empty name or an unusable size leaves that half of the
  // present font as it is.
  if (!name.empty()) FFormulaBarFont.Family = name;
  if (size > 0 && std::isfinite(size)) FFormulaBarFont.Size = size;
}

// ---- form files ----

void TFmxQuadrivon::DefineProperties(::Fmx::TFiler& AFiler) {
  using ::Fmx::TReader;
  using ::Fmx::TWriter;
  ::Fmx::TControl::DefineProperties(AFiler);
  const auto font = [this, &AFiler](const std::u16string& APrefix, TFmxQuadrivonHostFont& AFont) {
    // FontChanged runs after each font property read, but returns at once while FLoading is set,
    // so a form with many font values leads to one update in Loaded.
    TPrefixFiler filer(AFiler, APrefix + u".", [this, &AFont] { FontChanged(&AFont); });
    AFont.DefineProperties(filer);
  };
  // The controls' shared table: what a fresh control holds is not written; Version is read-only.
  for (F::TControlProperty& item : F::ControlProperties(*this, std::u16string(Version))) {
    switch (item.Kind) {
      case F::cpOptions:
        // The option objects' values, nested under the objects' names.
        for (F::TOptionProperty& entry : F::OptionProperties(Settings())) {
          // The list of entries is gone after the loop, while the reader and the writer may still
          // be called; both share this copy. The entry has been moved from, so just option may be
          // used below.
          auto option = std::make_shared<F::TOptionProperty>(std::move(entry));
          AFiler.DefineProperty(
              option->Name, [option](TReader& R) { option->Set(ReadFormOption(*option, R)); },
              [option](TWriter& W) { WriteFormOption(*option, W); }, option->Get() != option->Default);
        }
        break;
      case F::cpFont:
        font(item.Name, item.Font == F::cfFormulaBar ? FFormulaBarFont
                        : item.Font == F::cfSheetTab ? FSheetTabFont
                                                     : FDefaultFont);
        break;
      case F::cpValue: {
        // Without a setter a form could not restore the value, so the property is not offered to
        // the filer at all.
        if (!item.Set) break;
        auto entry = std::make_shared<F::TControlProperty>(std::move(item));
        AFiler.DefineProperty(
            entry->Name,
            [entry](TReader& R) {
              // The default's type picks the reader. A false result from Set means the value was
              // refused, and it becomes a read error.
              if (!entry->Set(ReadFormValue(entry->Default, R))) throw ::Fmx::EReadError("Invalid property value");
            },
            [entry](TWriter& W) { WriteFormValue(entry->Get(), W); },
            entry->Get() != entry->Default);
        break;
      }
    }
  }

  // The ten older names: read when a form holds them, never written.
  static constexpr const char16_t* legacy[] = {
      u"UiFontName",        u"UiFontSize",           u"DefaultFontName",  u"DefaultFontSize",  u"DefaultFontBold",
      u"DefaultFontItalic", u"DefaultFontUnderline", u"DefaultFontColor", u"ScrollableTopRow", u"ScrollableLeftCol"};
  for (const char16_t* name : legacy)
    AFiler.DefineProperty(
        name,
        [this, name](TReader& R) {
          // The pointer leads to a string literal, so the closure can keep it after the loop has
          // ended.
          const std::u16string_view key = name;
          F::TLegacyValue value;
          if (key == u"DefaultFontColor") {
            // Written into the workbook at once (see LegacyFontColorARGB for how values are read).
            const std::optional<uint32_t> argb = F::LegacyFontColorARGB(R.ReadInteger(u"TColor"));
            if (!argb) throw ::Fmx::EReadError("Invalid property value");
            // Starts from the present default font, so just the colour changes. It cannot wait for
            // Loaded in FDefaultFont, which has no place for a colour.
            TCellFontInfo cell = GetDefaultFont();
            cell.Color = TColorRef::FromARGB(*argb);
            if (F::ApplyDefaultCellFont(*Workbook(), cell) && FGridView) FGridView->InvalidateAll();
            return;
          }
          // The stored type is kept and not converted here. An identifier matches none of these
          // four and is an error; names such as clRed are taken by the colour branch alone.
          if (const auto* b = std::get_if<bool>(&R.Value())) value = *b;
          else if (const auto* i = std::get_if<int64_t>(&R.Value())) value = *i;
          else if (const auto* d = std::get_if<double>(&R.Value())) value = *d;
          else if (const auto* t = std::get_if<std::u16string>(&R.Value())) value = *t;
          else throw ::Fmx::EReadError("Invalid property value");
          // Both fonts are filled with their present values, so the ones the name does not concern
          // come back unchanged when all are stored below.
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
          // Kept until Loaded, which scrolls after the layout. Zero means this property named no
          // row, so a row read earlier stays pending.
          if (top > 0) FPendingTopRow = top;
          if (left > 0) FPendingLeftCol = left;
          // Outside ReadProperties nobody would call Loaded afterwards, so a single value read on
          // its own takes effect here.
          if (!FLoading) Loaded();
        },
        nullptr, false);
}

std::vector<std::u16string> TFmxQuadrivon::ReadProperties(const ::Fmx::TPropertyBag& ABag) {
  // While this is set, FontChanged does nothing; the work is done once by Loaded.
  FLoading = true;
  std::vector<std::u16string> unread;
  try {
    unread = ::Fmx::ReadComponentProperties(*this, ABag);
  } catch (...) {
    // A failed read must not leave the flag set, or later font changes would have no effect. What
    // was read before the error is still applied, and then the error goes on to the caller.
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
  // The order matters: the older font setting goes into FFormulaBarFont first, ApplyChromeFonts
  // passes it to the bar, and the layout then fits the bars to their fonts.
  ApplyLegacyFormulaBarFont();
  ApplyHostDefaultFont();
  ApplyChromeFonts();
  LayoutChildren();
  if (FGridView) FGridView->SyncViewSettings();
  // Scrolling comes last, when the grid view has its size and view settings.
  RestoreScroll(FPendingTopRow, FPendingLeftCol);
  // Cleared so that a later Loaded, for instance after another property is read, does not jump
  // back to the old position.
  FPendingTopRow = FPendingLeftCol = 0;
}

// ---- layout ----

void TFmxQuadrivon::Resize() {
  ::Fmx::TControl::Resize();
  // The automatic width of the tab strip depends on the control's width, so a resize needs the
  // full layout and not just a realignment.
  LayoutChildren();
  if (FGridView) FGridView->InvalidateAll();
}

void TFmxQuadrivon::DoEnter() {
  ::Fmx::TControl::DoEnter();
  // The control can be reached by Tab, but the keys belong to the grid, so it passes the focus on
  // when the grid view can take it.
  if (FGridView && FGridView->CanFocus && FGridView->Visible()) FGridView->SetFocus();
}

void TFmxQuadrivon::LayoutChildren() {
  // The first resizes can come from inside the constructor. The grid view is created after the
  // tabs, the splitter and the background, so testing it covers those too.
  if (!FGridView || !FFormulaBar || !FBottomBar) return;
  {
    // While the lock is held TabStripMoved returns at once, so a width set by this pass is not
    // taken for one the user chose.
    TCountGuard lock(FLayoutLock);
    if (Settings().ShowFormulaBar()) {
      FFormulaBar->SetAlign(TAlignLayout::Top);
      FFormulaBar->SetVisible(true);
      FFormulaBar->FitToFont();
    } else {
      // A hidden bar is also taken out of the alignment and given no height, so it leaves no gap
      // above the grid.
      FFormulaBar->SetVisible(false);
      FFormulaBar->SetAlign(TAlignLayout::None);
      FFormulaBar->SetHeight(0);
    }
    // Two separate settings can hide the tabs, and both must be on for them to show.
    const bool tabs = Settings().ShowSheetTabs() && Settings().TabBar().Visible();
    const bool scroll = Settings().ViewOptions().HorzScrollBar();
    // This is the grid view's own scroll bar. The layout just moves it between the grid view and
    // the bottom bar, and does without it when it is null.
    TFmxQuadrivonScrollBar* hbar = FGridView->HorzScrollBar();
    if (tabs || scroll) {
      FBottomBar->SetAlign(TAlignLayout::Bottom);
      FBottomBar->SetVisible(true);
      FBottomBarBg->Fill().Color = OpaqueColor(Settings().Appearance().TabBarBackground());
      if (FSheetTabs->Parent() != FBottomBar) FSheetTabs->SetParent(FBottomBar);
      if (tabs) {
        FSheetTabs->SetVisible(true);
        FSheetTabs->FitToFont();
        if (scroll) {
          FSheetTabs->SetAlign(TAlignLayout::Left);
          // The bar spans the control; its own width is realigned only after this pass.
          const float bar = Width() >= 1 ? Width() - Padding().Left - Padding().Right : FBottomBar->Width();
          // Leaves at least 80 for the scroll bar where possible. If the bar is 600 wider than
          // SplitterWidth, the automatic strip is 360 and the limit 520; if it is 100 wider, strip
          // and limit are both 80.
          const float upper = std::max(80.0f, bar - SplitterWidth - 80);
          if (FTabStripAuto) FTabStripWidth = std::max(80.0f, (bar - SplitterWidth) * 0.6f);
          // Just the shown width is limited. FTabStripWidth keeps what the user dragged, so the
          // strip regains that width when the control grows again.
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
      // The splitter shares out the room between tabs and scroll bar, so it has a purpose just
      // when both show.
      const bool splitter = tabs && scroll;
      FTabSplitter->SetVisible(splitter);
      FTabSplitter->SetAlign(splitter ? TAlignLayout::Left : TAlignLayout::None);
      FTabSplitter->SetWidth(splitter ? SplitterWidth : 0);
      float content = tabs ? FSheetTabs->PreferredHeight() : 0;
      if (scroll) content = std::max(content, BandHeight);
      TBounds padding = FBottomBar->Padding();
      padding.Top = padding.Bottom = 0;
      FBottomBar->SetPadding(padding);
      // The bar is as high as the tabs prefer, but not lower than BandHeight, which the scroll bar
      // needs.
      FBottomBar->SetHeight(std::max(content, BandHeight));
      if (hbar) {
        // This flag and the bar's parent change together: true with the bottom bar as parent,
        // false with the grid view.
        FGridView->SetExternalHorzScrollBar(scroll);
        if (scroll) {
          if (hbar->Parent() != FBottomBar) hbar->SetParent(FBottomBar);
          const float h = FBottomBar->Height() < 1 ? BandHeight : FBottomBar->Height();
          // Centres the scroll bar at its own thickness: in a bottom bar 10 higher than BandHeight
          // it gets a margin of 5 above and 5 below.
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
      // With neither tabs nor scroll bar wanted, the bar goes back to the grid view before the
      // bottom bar is hidden, so it does not stay behind in a hidden parent.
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
  // The alignments set above are carried out first; the grid view works out its own layout after
  // that, from its final size.
  Realign();
  FGridView->RefreshLayout();
  Repaint();
}

void TFmxQuadrivon::TabStripMoved() {
  if (FLayoutLock > 0 || !FSheetTabs || !FSheetTabs->Visible()) return;
  FTabStripAuto = false;
  // From now on LayoutChildren starts from this width instead of 60 percent of the room.
  FTabStripWidth = std::max(80.0f, FSheetTabs->Width());
}

void TFmxQuadrivon::BeginUpdate() { Changes().BeginUpdate(); }

void TFmxQuadrivon::EndUpdate() { Changes().EndUpdate(); }

// ---- the event bridge ----

// The rules live in the toolkit-free bridge; the control gives it its grid view, formula bar and
// events.
F::TChangeBridgeHost TFmxQuadrivon::ChangeBridgeHost() { return F::ChangeBridgeHostOf(*this); }

void TFmxQuadrivon::CellsChanged() { Changes().CellsChanged(); }

// ---- cell drop-down menus ----

void TFmxQuadrivon::ShowAutoFilterMenu(int32_t ACol, int32_t ARow) {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !FGridView) return;
  const std::vector<F::TDropItem> entries = F::AutoFilterDropItems(*Workbook(), *sheet, ACol, ARow);
  const ::Fmx::TRectF button = FGridView->AutoFilterDropRect(ACol, ARow);
  if (entries.empty() || button.IsEmpty()) return;
  // Created at first use and then used again. The control owns it, so DestroyComponents frees it
  // with the other children.
  if (!FAutoFilterPopup) FAutoFilterPopup = new ::Fmx::TPopupMenu(this);
  // A menu that is still open is closed before its items are taken away.
  FAutoFilterPopup->CloseMenu();
  FAutoFilterPopup->Clear();
  for (const F::TDropItem& entry : entries) {
    if (entry.Caption == u"-") {
      FAutoFilterPopup->AddItem(u"-");
      continue;
    }
    // Cell and tag are copied, because the entries are gone by the time the user chooses. The
    // workbook and the active sheet are asked at that moment instead.
    FAutoFilterPopup->AddItem(entry.Caption, [this, ACol, ARow, tag = entry.Tag](TObject*) {
      std::u16string refusal;
      if (!F::ChooseAutoFilterItem(*Workbook(), ActiveSheetIndex(), ACol, ARow, tag, EditPermissions(), &refusal)) {
        // A refusal without a text ends quietly, with no empty message box.
        if (!refusal.empty()) ShowError(refusal);
        return;
      }
      if (NeedsRecalculation() && Behavior().AutoCalculate()) Evaluator()->RecalculateAll();
      // A filter can hide or show rows, so the layout is worked out again before the grid is
      // redrawn.
      FGridView->RefreshLayout();
      FGridView->InvalidateAll();
      FFormulaBar->UpdateFromSelection();
    });
  }
  FAutoFilterPopup->PopupComponent = FGridView;
  // The menu opens at the lower left corner of the drop button, and Popup wants screen
  // coordinates.
  const ::Fmx::TPointF at = FGridView->LocalToScreen({button.Left, button.Bottom});
  FAutoFilterPopup->Popup(at.X, at.Y);
}

// A tab switch ends a formula-bar preview before the new sheet shows.
void TFmxQuadrivon::SheetTabChanged() {
  if (FGridView) FGridView->EndFormulaBarPreview();
  // The old sheet's tip goes at once; UpdateInputTip below shows a new one if the active cell of
  // the new sheet has a text.
  if (FTipPanel) FTipPanel->SetVisible(false);
  Settings().ApplyShowHeadersOption();
  FFormulaBar->UpdateFromSelection();
  UpdateInputTip();
  // Raised last, so the host's handler finds the formula bar and the tip already showing the new
  // sheet.
  Raise(OnSheetChanged);
}

bool TFmxQuadrivon::NeedsRecalculation() const noexcept { return Changes().NeedsRecalculation(); }

// ---- printing ----

bool TFmxQuadrivon::Print(const TPrintJobSettings& AJob, bool AShowDialog) {
  // Cleared first, so a text found here after a failure belongs to this call and not to an earlier
  // one.
  FLastPrintError.clear();
  if (!FinishEditingBeforePrint(FLastPrintError)) return false;
  // The print call works on a copy, so the caller's settings stay as they are whatever the dialog
  // does.
  TPrintJobSettings job = AJob;
  return TQuadrivonPrintFmx::ExecutePrint(this, Workbook(), job, PrintRange(), ActiveSheetIndex(), DocumentFileName(),
                                          AShowDialog, &FLastPrintError);
}

bool TFmxQuadrivon::Print(bool AShowDialog) { return Print(TPrintJobSettings::Default(), AShowDialog); }

bool TFmxQuadrivon::ShowPageSetup() {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet) return false;
  // The dialog gets a pointer to the sheet's own page setup. It runs as a callback inside
  // EditPageSetup, which therefore has control before and after the user's changes.
  return Frontend::EditPageSetup(*Workbook(), sheet->PageSetup(),
                                 [&] { return TQuadrivonPrintFmx::ShowPageSetup(this, &sheet->PageSetup()); });
}

bool TFmxQuadrivon::PrintPreview(const TPrintJobSettings& AJob) {
  // The preview shows what is being typed too: committed first, as Print does.
  FLastPrintError.clear();
  if (!FinishEditingBeforePrint(FLastPrintError)) return false;
  return TQuadrivonPrintFmx::ShowPrintPreview(this, Workbook(), AJob, PrintRange(), ActiveSheetIndex(),
                                              DocumentFileName());
}

bool TFmxQuadrivon::PrintPreview() { return PrintPreview(TPrintJobSettings::Default()); }

void TFmxQuadrivon::ShowError(const std::u16string& AText) { ::Fmx::TDialogServiceSync::ShowMessage(AText); }

// ---- the clipboard ----

void TFmxQuadrivon::CopySelection() {
  // Ends quietly when copying is not permitted or nothing is selected; there is no message.
  if (!F::EditCommandAllowed(F::ecCopy, EditPermissions()) || !Selection()) return;
  TQuadrivonClipboard::CopySelection(Workbook(), ActiveSheet(), Selection(), &Workbook()->StyleSheet());
}

void TFmxQuadrivon::CutSelection() {
  // Array formulas are checked before the copy, so a cut refused for that reason leaves the
  // clipboard as it was.
  if (!F::EditCommandAllowed(F::ecCut, EditPermissions()) || SelectionCutsArrayFormula()) return;
  // Copying has to come first, as clearing would leave nothing to copy.
  CopySelection();
  ClearContents();
}

void TFmxQuadrivon::Paste(TQuadrivonPasteMode AMode) {
  // Any mode other than formats, values and formulas is judged by the permission for a full paste.
  const F::TEditCommand command = AMode == pmFormats    ? F::ecPasteFormats
                                  : AMode == pmValues   ? F::ecPasteValues
                                  : AMode == pmFormulas ? F::ecPasteFormulas
                                                        : F::ecPasteAll;
  // Read once, so the check and the paste below go by the same rights.
  const F::TEditPermissions p = EditPermissions();
  if (!F::EditCommandAllowed(command, p) || !Selection()) return;
  // The pasted block, not the selection, decides whether part of an array would change.
  if (!TQuadrivonClipboard::PasteToSelection(Workbook(), ActiveSheet(), Selection(), AMode, {p.Content, p.Format}))
    return;  // a refusal has been reported
  // A paste of formats alone changes no values, so it does not start a recalculation even if one
  // is still due.
  RefreshAfterEdit(AMode != pmFormats && NeedsRecalculation());
  CellsChanged();
}

void TFmxQuadrivon::PasteAll() { Paste(pmAll); }
void TFmxQuadrivon::PasteValues() { Paste(pmValues); }
void TFmxQuadrivon::PasteFormulas() { Paste(pmFormulas); }
void TFmxQuadrivon::PasteFormats() { Paste(pmFormats); }

// ---- hyperlinks ----

bool TFmxQuadrivon::FollowHyperlinkTarget(const std::u16string& ATarget) {
  // Internal links end in this switch and do not reach the platform. The call after it is for
  // links that may open at once and those the user has agreed to.
  switch (F::ClassifyLink(ATarget)) {
    case F::TLinkAction::Internal: return F::GoToInternalLink(*this, *Workbook(), ATarget);
    case F::TLinkAction::Open: break;
    case F::TLinkAction::Ask:
      // No is the default button, so pressing Enter without reading does not open the link.
      if (::Fmx::TDialogServiceSync::MessageDialog(u"Open this link?\r\n" + ATarget, ::Fmx::mtConfirmation,
                                                   ::Fmx::mbYesNo, ::Fmx::mbNo) != ::Fmx::mrYes)
        return false;
      break;
    case F::TLinkAction::Refuse: return false;
  }
  return Quadrivon::Platform::UiBackend().OpenUrl(F::LinkAddress(ATarget));
}

void TFmxQuadrivon::AttachAIHost(const std::shared_ptr<Frontend::TControlAIHost>& AHost) {
  // Links to hosts that no longer exist are dropped at each attach, so the list does not grow as
  // hosts come and go. A null AHost does just this tidying.
  std::erase_if(FAIHosts, [](const std::weak_ptr<Frontend::TControlAIHost>& ALink) { return ALink.expired(); });
  if (AHost) FAIHosts.push_back(AHost);
}

}  // namespace Quadrivon::Fmx
