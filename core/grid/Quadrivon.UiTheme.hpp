/*
 * Keeps the look of a control in one plain block of values and tells a single handler when that
 * block changes. A caller picks a preset and then adjusts single values; the value setters go
 * through SetValue, which stores only a differing value and then calls Changed. BeginUpdate and
 * EndUpdate bracket a run of changes so that the handler hears of them once. Painters read the
 * getters on a theme they hold or on the one ActiveUiTheme returns. Colours stay in red-low order
 * until ColorRefToARGB turns them into the alpha-high form.
 */
#pragma once
// The colours, widths and fonts with which the controls paint everything that is not cell
// content, with four built-in presets; a process-wide default theme; and the per-thread active
// theme that painters without a control at hand read.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// The numbers are written out, so reordering the names does not renumber a value kept elsewhere; a
// new preset needs a number of its own. Because the underlying type is fixed, a cast from any
// uint8_t, say 7, is a valid value of this type without being a named preset, which is the case
// ApplyPreset has to catch. The enum is unscoped, so its names land directly in the namespace and
// rely on their prefix to stay distinct.
enum TQuadrivonUiThemePreset : uint8_t {
  utpExcelLight = 0,
  utpExcelDark = 1,
  utpQuadrivonBrand = 2,
  utpExcelDarkGray = 3
};

// Every published value of a theme, in published order. Colours are 0x00BBGGRR (red in the low
// byte), widths are pixels, font sizes points; FillHandleSize is pixels at 96 DPI and
// SelectionOverlayAlpha the opacity (0 to 255) of the selection tint.
struct TQuadrivonUiThemeValues {
  // Names the preset the values started from, not a promise that they still match it: after a
  // setter has changed GridLine this still reads utpExcelLight.
  TQuadrivonUiThemePreset Preset = utpExcelLight;
  // The zeros from here on only make a fresh struct well defined; they are not a usable look. A
  // zero colour is black, a zero alpha is fully transparent and the font names are empty, although
  // Preset already reads utpExcelLight. Code that fills a fresh struct for a preset therefore has
  // to set every field.
  uint32_t SheetBackground = 0;
  uint32_t GridLine = 0;
  uint32_t FreezeLine = 0;
  uint32_t HeaderBackground = 0;
  uint32_t HeaderLine = 0;
  uint32_t HeaderText = 0;
  uint32_t HeaderSelectedBg = 0;
  uint32_t HeaderEntireSelectedBg = 0;
  uint32_t SelectionBorder = 0;
  uint32_t SelectionOverlay = 0;
  // Kept apart from SelectionOverlay because the top byte of a 0x00BBGGRR colour holds no opacity.
  // A value of 64 lets the tint cover about a quarter (64 / 255) of what lies below it.
  uint8_t SelectionOverlayAlpha = 0;
  float SelectionBorderWidth = 0.0f;
  uint32_t ActiveCellBorder = 0;
  float ActiveCellBorderWidth = 0.0f;
  uint32_t FillHandle = 0;
  // Has to be scaled by the painter for other resolutions: a size of 6 comes to 9 pixels at 144
  // DPI, since 6 * 144 / 96 = 9.
  int32_t FillHandleSize = 0;
  uint32_t FillHandleHalo = 0;
  uint32_t CommentMarker = 0;
  uint32_t DrawingSelection = 0;
  uint32_t DrawingHandleFace = 0;
  uint32_t OutlineLine = 0;
  uint32_t GroupButtonFace = 0;
  uint32_t GroupButtonBorder = 0;
  uint32_t TableHeaderText = 0;
  uint32_t AutoFilterIdle = 0;
  uint32_t AutoFilterActive = 0;
  uint32_t AutoFilterBorder = 0;
  uint32_t AutoFilterGlyph = 0;
  uint32_t TabBarBackground = 0;
  uint32_t TabInactive = 0;
  uint32_t TabActive = 0;
  uint32_t TabAccent = 0;
  uint32_t TabText = 0;
  uint32_t TabTextMuted = 0;
  uint32_t TabScrollEnabled = 0;
  uint32_t TabScrollDisabled = 0;
  uint32_t ScrollBarTrack = 0;
  uint32_t ScrollBarThumb = 0;
  uint32_t ScrollBarThumbHot = 0;
  uint32_t ScrollBarThumbPressed = 0;
  uint32_t ScrollBarButton = 0;
  uint32_t ScrollBarArrow = 0;
  uint32_t FormulaBarBackground = 0;
  uint32_t FormulaBarText = 0;
  uint32_t FormulaBarEditBackground = 0;
  uint32_t MiniBarBackground = 0;
  uint32_t MiniBarBorder = 0;
  uint32_t TipBackground = 0;
  uint32_t TipBorder = 0;
  uint32_t TipText = 0;
  uint32_t HostBackground = 0;
  uint32_t EditorBackground = 0;
  uint32_t EditorText = 0;
  uint32_t EditorSelection = 0;
  uint32_t EditorFocusRing = 0;
  uint32_t EditorCaret = 0;
  // The font names are the only members that own memory; the rest are plain numbers. Copying the
  // struct copies the names too, so two themes never share a string.
  std::u16string HeaderFontName;
  float HeaderFontSize = 0.0f;
  std::u16string CodeFontName;
  float CodeFontSize = 0.0f;
  std::u16string ChartFontName;
  float ChartTitleSize = 0.0f;
  float ChartLabelSize = 0.0f;
  // These six are separate fields rather than an array, so that each is a published value with its
  // own getter and setter. ChartSeriesColor repeats them, which gives a seventh series the same
  // colour as the first.
  uint32_t ChartSeries1 = 0;
  uint32_t ChartSeries2 = 0;
  uint32_t ChartSeries3 = 0;
  uint32_t ChartSeries4 = 0;
  uint32_t ChartSeries5 = 0;
  uint32_t ChartSeries6 = 0;
  uint32_t ChartAxis = 0;
  uint32_t ChartGrid = 0;
  uint32_t ChartLabel = 0;
  uint32_t ChartPlotBackground = 0;
  uint32_t ChartPlaceholderBg = 0;
  uint32_t ChartPlaceholderBorder = 0;
  uint32_t ChartSelectionOuter = 0;
  uint32_t ChartSelectionInner = 0;
};

// Every setter notifies through OnChanged only when the value actually changes, and never
// touches Preset. Applying a preset or assigning another theme notifies once.
class TQuadrivonUiTheme : public TObject {
 public:
  // The owner is only kept. Starts as utpExcelLight.
  explicit TQuadrivonUiTheme(TObject* AOwner = nullptr);
  // A copy would also duplicate the owner, the handler, an open update bracket and an untaken
  // legacy font, which belong to one object. Assign carries over just the values. Declaring these
  // also suppresses the implicit moves, so themes are passed by pointer or reference.
  TQuadrivonUiTheme(const TQuadrivonUiTheme&) = delete;
  TQuadrivonUiTheme& operator=(const TQuadrivonUiTheme&) = delete;

  // Fixed at construction, as there is no setter; null when the theme was created without an
  // owner.
  TObject* Owner() const noexcept { return FOwner; }
  const TNotifyEvent& OnChanged() const noexcept { return FOnChanged; }
  // There is one handler slot, so a new handler replaces the earlier one, and code that wants both
  // has to chain them itself. Setting it does not notify, so a control that has just attached
  // itself must read the current values on its own.
  void SetOnChanged(TNotifyEvent AHandler) { FOnChanged = std::move(AHandler); }

  // Copies the preset and every published value with one notification; the owner, the
  // handler and a legacy formula-bar font of this theme stay.
  void Assign(const TQuadrivonUiTheme& ASource);

  // An unknown preset value applies utpExcelLight.
  void ApplyPreset(TQuadrivonUiThemePreset APreset);
  // These replace values changed by hand, also when the theme already carries the same preset.
  // With utpExcelLight current and GridLine altered, SetPreset(utpExcelLight) keeps the altered
  // line, while ApplyExcelLight brings the preset's own back.
  void ApplyExcelLight();
  void ApplyExcelDark();
  void ApplyQuadrivonBrand();
  void ApplyExcelDarkGray();

  // Brackets nest by counting: after two BeginUpdate calls the first EndUpdate only lowers the
  // count, and the second one notifies. Every call needs its EndUpdate on each way out, early
  // returns and exceptions included, because a count left above zero keeps Changed silent from
  // then on. The setters still store at once inside a bracket, so getters return the new values
  // before the handler runs.
  void BeginUpdate() noexcept { ++FUpdateCount; }
  // The outermost EndUpdate always notifies, whether or not anything changed.
  void EndUpdate();
  // Notifies unless inside an update bracket.
  void Changed();

  // ChartSeries1 to ChartSeries6 cycling with AIndex; negative indexes not divisible by 6 give
  // ChartSeries6.
  uint32_t ChartSeriesColor(int32_t AIndex) const noexcept;

  // Older form files carried a UI font, a formula-bar font and AI colours on the theme. These
  // read such a property and return whether the name was one of them; the AI colours are
  // recognised and dropped. Names compare ignoring ASCII case.
  bool ReadLegacyProperty(std::u16string_view AName, std::u16string_view AText);
  // Serves properties stored as numbers, while the overload above serves those stored as text.
  // Name and size of a font may thus arrive in separate calls, and the theme gathers them until
  // TakeLegacyFormulaBarFont is called. A false return leaves the property to the caller.
  bool ReadLegacyProperty(std::u16string_view AName, float AValue);
  // Hands out a legacy formula-bar font once: false when none was read or it was taken before.
  bool TakeLegacyFormulaBarFont(std::u16string& AName, float& ASize);

  // Tells which preset was taken last, directly or through Assign; it cannot be used to test
  // whether values were changed by hand since.
  TQuadrivonUiThemePreset Preset() const noexcept { return FValues.Preset; }
  // Applies the preset only when it differs from the current one, so setting the current
  // preset again keeps values changed by hand since.
  void SetPreset(TQuadrivonUiThemePreset AValue);

  // From here on each value has a getter that reads FValues and a setter that hands the field to
  // SetValue. A new value needs a field in TQuadrivonUiThemeValues, such a pair, and a setting in
  // each preset; a setter that wrote the field directly would leave the handler unaware.
  uint32_t SheetBackground() const noexcept { return FValues.SheetBackground; }
  // Outside an update bracket each setter that changes something notifies by itself, so five
  // changed colours mean five notifications. Bracket them with BeginUpdate and EndUpdate to get
  // one.
  void SetSheetBackground(uint32_t AValue) { SetValue(FValues.SheetBackground, AValue); }
  uint32_t GridLine() const noexcept { return FValues.GridLine; }
  void SetGridLine(uint32_t AValue) { SetValue(FValues.GridLine, AValue); }
  uint32_t FreezeLine() const noexcept { return FValues.FreezeLine; }
  void SetFreezeLine(uint32_t AValue) { SetValue(FValues.FreezeLine, AValue); }
  uint32_t HeaderBackground() const noexcept { return FValues.HeaderBackground; }
  void SetHeaderBackground(uint32_t AValue) { SetValue(FValues.HeaderBackground, AValue); }
  uint32_t HeaderLine() const noexcept { return FValues.HeaderLine; }
  void SetHeaderLine(uint32_t AValue) { SetValue(FValues.HeaderLine, AValue); }
  uint32_t HeaderText() const noexcept { return FValues.HeaderText; }
  void SetHeaderText(uint32_t AValue) { SetValue(FValues.HeaderText, AValue); }
  uint32_t HeaderSelectedBg() const noexcept { return FValues.HeaderSelectedBg; }
  void SetHeaderSelectedBg(uint32_t AValue) { SetValue(FValues.HeaderSelectedBg, AValue); }
  uint32_t HeaderEntireSelectedBg() const noexcept { return FValues.HeaderEntireSelectedBg; }
  void SetHeaderEntireSelectedBg(uint32_t AValue) { SetValue(FValues.HeaderEntireSelectedBg, AValue); }
  uint32_t SelectionBorder() const noexcept { return FValues.SelectionBorder; }
  void SetSelectionBorder(uint32_t AValue) { SetValue(FValues.SelectionBorder, AValue); }
  uint32_t SelectionOverlay() const noexcept { return FValues.SelectionOverlay; }
  void SetSelectionOverlay(uint32_t AValue) { SetValue(FValues.SelectionOverlay, AValue); }
  uint8_t SelectionOverlayAlpha() const noexcept { return FValues.SelectionOverlayAlpha; }
  // Bring a computed opacity into 0 to 255 before the call: the conversion to uint8_t keeps only
  // the low eight bits, so 256 would arrive as 0 and make the tint invisible.
  void SetSelectionOverlayAlpha(uint8_t AValue) { SetValue(FValues.SelectionOverlayAlpha, AValue); }
  float SelectionBorderWidth() const noexcept { return FValues.SelectionBorderWidth; }
  // Fractions are kept, so 1.5f and 2.0f are different widths and changing from one to the other
  // notifies.
  void SetSelectionBorderWidth(float AValue) { SetValue(FValues.SelectionBorderWidth, AValue); }
  uint32_t ActiveCellBorder() const noexcept { return FValues.ActiveCellBorder; }
  void SetActiveCellBorder(uint32_t AValue) { SetValue(FValues.ActiveCellBorder, AValue); }
  float ActiveCellBorderWidth() const noexcept { return FValues.ActiveCellBorderWidth; }
  void SetActiveCellBorderWidth(float AValue) { SetValue(FValues.ActiveCellBorderWidth, AValue); }
  uint32_t FillHandle() const noexcept { return FValues.FillHandle; }
  void SetFillHandle(uint32_t AValue) { SetValue(FValues.FillHandle, AValue); }
  int32_t FillHandleSize() const noexcept { return FValues.FillHandleSize; }
  // Takes the size at 96 DPI; a size already scaled for the screen would be scaled a second time
  // when painted.
  void SetFillHandleSize(int32_t AValue) { SetValue(FValues.FillHandleSize, AValue); }
  uint32_t FillHandleHalo() const noexcept { return FValues.FillHandleHalo; }
  void SetFillHandleHalo(uint32_t AValue) { SetValue(FValues.FillHandleHalo, AValue); }
  uint32_t CommentMarker() const noexcept { return FValues.CommentMarker; }
  void SetCommentMarker(uint32_t AValue) { SetValue(FValues.CommentMarker, AValue); }
  uint32_t DrawingSelection() const noexcept { return FValues.DrawingSelection; }
  void SetDrawingSelection(uint32_t AValue) { SetValue(FValues.DrawingSelection, AValue); }
  uint32_t DrawingHandleFace() const noexcept { return FValues.DrawingHandleFace; }
  void SetDrawingHandleFace(uint32_t AValue) { SetValue(FValues.DrawingHandleFace, AValue); }
  uint32_t OutlineLine() const noexcept { return FValues.OutlineLine; }
  void SetOutlineLine(uint32_t AValue) { SetValue(FValues.OutlineLine, AValue); }
  uint32_t GroupButtonFace() const noexcept { return FValues.GroupButtonFace; }
  void SetGroupButtonFace(uint32_t AValue) { SetValue(FValues.GroupButtonFace, AValue); }
  uint32_t GroupButtonBorder() const noexcept { return FValues.GroupButtonBorder; }
  void SetGroupButtonBorder(uint32_t AValue) { SetValue(FValues.GroupButtonBorder, AValue); }
  uint32_t TableHeaderText() const noexcept { return FValues.TableHeaderText; }
  void SetTableHeaderText(uint32_t AValue) { SetValue(FValues.TableHeaderText, AValue); }
  uint32_t AutoFilterIdle() const noexcept { return FValues.AutoFilterIdle; }
  void SetAutoFilterIdle(uint32_t AValue) { SetValue(FValues.AutoFilterIdle, AValue); }
  uint32_t AutoFilterActive() const noexcept { return FValues.AutoFilterActive; }
  void SetAutoFilterActive(uint32_t AValue) { SetValue(FValues.AutoFilterActive, AValue); }
  uint32_t AutoFilterBorder() const noexcept { return FValues.AutoFilterBorder; }
  void SetAutoFilterBorder(uint32_t AValue) { SetValue(FValues.AutoFilterBorder, AValue); }
  uint32_t AutoFilterGlyph() const noexcept { return FValues.AutoFilterGlyph; }
  void SetAutoFilterGlyph(uint32_t AValue) { SetValue(FValues.AutoFilterGlyph, AValue); }
  uint32_t TabBarBackground() const noexcept { return FValues.TabBarBackground; }
  void SetTabBarBackground(uint32_t AValue) { SetValue(FValues.TabBarBackground, AValue); }
  uint32_t TabInactive() const noexcept { return FValues.TabInactive; }
  void SetTabInactive(uint32_t AValue) { SetValue(FValues.TabInactive, AValue); }
  uint32_t TabActive() const noexcept { return FValues.TabActive; }
  void SetTabActive(uint32_t AValue) { SetValue(FValues.TabActive, AValue); }
  uint32_t TabAccent() const noexcept { return FValues.TabAccent; }
  void SetTabAccent(uint32_t AValue) { SetValue(FValues.TabAccent, AValue); }
  uint32_t TabText() const noexcept { return FValues.TabText; }
  void SetTabText(uint32_t AValue) { SetValue(FValues.TabText, AValue); }
  uint32_t TabTextMuted() const noexcept { return FValues.TabTextMuted; }
  void SetTabTextMuted(uint32_t AValue) { SetValue(FValues.TabTextMuted, AValue); }
  uint32_t TabScrollEnabled() const noexcept { return FValues.TabScrollEnabled; }
  void SetTabScrollEnabled(uint32_t AValue) { SetValue(FValues.TabScrollEnabled, AValue); }
  uint32_t TabScrollDisabled() const noexcept { return FValues.TabScrollDisabled; }
  void SetTabScrollDisabled(uint32_t AValue) { SetValue(FValues.TabScrollDisabled, AValue); }
  uint32_t ScrollBarTrack() const noexcept { return FValues.ScrollBarTrack; }
  void SetScrollBarTrack(uint32_t AValue) { SetValue(FValues.ScrollBarTrack, AValue); }
  uint32_t ScrollBarThumb() const noexcept { return FValues.ScrollBarThumb; }
  void SetScrollBarThumb(uint32_t AValue) { SetValue(FValues.ScrollBarThumb, AValue); }
  uint32_t ScrollBarThumbHot() const noexcept { return FValues.ScrollBarThumbHot; }
  void SetScrollBarThumbHot(uint32_t AValue) { SetValue(FValues.ScrollBarThumbHot, AValue); }
  uint32_t ScrollBarThumbPressed() const noexcept { return FValues.ScrollBarThumbPressed; }
  void SetScrollBarThumbPressed(uint32_t AValue) { SetValue(FValues.ScrollBarThumbPressed, AValue); }
  uint32_t ScrollBarButton() const noexcept { return FValues.ScrollBarButton; }
  void SetScrollBarButton(uint32_t AValue) { SetValue(FValues.ScrollBarButton, AValue); }
  uint32_t ScrollBarArrow() const noexcept { return FValues.ScrollBarArrow; }
  void SetScrollBarArrow(uint32_t AValue) { SetValue(FValues.ScrollBarArrow, AValue); }
  uint32_t FormulaBarBackground() const noexcept { return FValues.FormulaBarBackground; }
  void SetFormulaBarBackground(uint32_t AValue) { SetValue(FValues.FormulaBarBackground, AValue); }
  uint32_t FormulaBarText() const noexcept { return FValues.FormulaBarText; }
  void SetFormulaBarText(uint32_t AValue) { SetValue(FValues.FormulaBarText, AValue); }
  uint32_t FormulaBarEditBackground() const noexcept { return FValues.FormulaBarEditBackground; }
  void SetFormulaBarEditBackground(uint32_t AValue) { SetValue(FValues.FormulaBarEditBackground, AValue); }
  uint32_t MiniBarBackground() const noexcept { return FValues.MiniBarBackground; }
  void SetMiniBarBackground(uint32_t AValue) { SetValue(FValues.MiniBarBackground, AValue); }
  uint32_t MiniBarBorder() const noexcept { return FValues.MiniBarBorder; }
  void SetMiniBarBorder(uint32_t AValue) { SetValue(FValues.MiniBarBorder, AValue); }
  uint32_t TipBackground() const noexcept { return FValues.TipBackground; }
  void SetTipBackground(uint32_t AValue) { SetValue(FValues.TipBackground, AValue); }
  uint32_t TipBorder() const noexcept { return FValues.TipBorder; }
  void SetTipBorder(uint32_t AValue) { SetValue(FValues.TipBorder, AValue); }
  uint32_t TipText() const noexcept { return FValues.TipText; }
  void SetTipText(uint32_t AValue) { SetValue(FValues.TipText, AValue); }
  uint32_t HostBackground() const noexcept { return FValues.HostBackground; }
  void SetHostBackground(uint32_t AValue) { SetValue(FValues.HostBackground, AValue); }
  uint32_t EditorBackground() const noexcept { return FValues.EditorBackground; }
  void SetEditorBackground(uint32_t AValue) { SetValue(FValues.EditorBackground, AValue); }
  uint32_t EditorText() const noexcept { return FValues.EditorText; }
  void SetEditorText(uint32_t AValue) { SetValue(FValues.EditorText, AValue); }
  uint32_t EditorSelection() const noexcept { return FValues.EditorSelection; }
  void SetEditorSelection(uint32_t AValue) { SetValue(FValues.EditorSelection, AValue); }
  uint32_t EditorFocusRing() const noexcept { return FValues.EditorFocusRing; }
  void SetEditorFocusRing(uint32_t AValue) { SetValue(FValues.EditorFocusRing, AValue); }
  uint32_t EditorCaret() const noexcept { return FValues.EditorCaret; }
  void SetEditorCaret(uint32_t AValue) { SetValue(FValues.EditorCaret, AValue); }
  // Returns a reference to the live field, not a snapshot. It shows the new name after a later
  // change and ends with the theme, so copy the string to keep the old name.
  const std::u16string& HeaderFontName() const noexcept { return FValues.HeaderFontName; }
  // Passing the theme's own HeaderFontName() back in does no harm: the argument is then the field
  // itself, compares equal and is left alone.
  void SetHeaderFontName(const std::u16string& AValue) { SetValue(FValues.HeaderFontName, AValue); }
  float HeaderFontSize() const noexcept { return FValues.HeaderFontSize; }
  // Sizes are points, not pixels: 9 points are 12 pixels at 96 DPI, since 9 * 96 / 72 = 12.
  void SetHeaderFontSize(float AValue) { SetValue(FValues.HeaderFontSize, AValue); }
  const std::u16string& CodeFontName() const noexcept { return FValues.CodeFontName; }
  void SetCodeFontName(const std::u16string& AValue) { SetValue(FValues.CodeFontName, AValue); }
  float CodeFontSize() const noexcept { return FValues.CodeFontSize; }
  void SetCodeFontSize(float AValue) { SetValue(FValues.CodeFontSize, AValue); }
  const std::u16string& ChartFontName() const noexcept { return FValues.ChartFontName; }
  void SetChartFontName(const std::u16string& AValue) { SetValue(FValues.ChartFontName, AValue); }
  float ChartTitleSize() const noexcept { return FValues.ChartTitleSize; }
  void SetChartTitleSize(float AValue) { SetValue(FValues.ChartTitleSize, AValue); }
  float ChartLabelSize() const noexcept { return FValues.ChartLabelSize; }
  void SetChartLabelSize(float AValue) { SetValue(FValues.ChartLabelSize, AValue); }
  uint32_t ChartSeries1() const noexcept { return FValues.ChartSeries1; }
  // Also changes what ChartSeriesColor returns for each index that cycles onto this entry, not
  // just for one series.
  void SetChartSeries1(uint32_t AValue) { SetValue(FValues.ChartSeries1, AValue); }
  uint32_t ChartSeries2() const noexcept { return FValues.ChartSeries2; }
  void SetChartSeries2(uint32_t AValue) { SetValue(FValues.ChartSeries2, AValue); }
  uint32_t ChartSeries3() const noexcept { return FValues.ChartSeries3; }
  void SetChartSeries3(uint32_t AValue) { SetValue(FValues.ChartSeries3, AValue); }
  uint32_t ChartSeries4() const noexcept { return FValues.ChartSeries4; }
  void SetChartSeries4(uint32_t AValue) { SetValue(FValues.ChartSeries4, AValue); }
  uint32_t ChartSeries5() const noexcept { return FValues.ChartSeries5; }
  void SetChartSeries5(uint32_t AValue) { SetValue(FValues.ChartSeries5, AValue); }
  uint32_t ChartSeries6() const noexcept { return FValues.ChartSeries6; }
  void SetChartSeries6(uint32_t AValue) { SetValue(FValues.ChartSeries6, AValue); }
  uint32_t ChartAxis() const noexcept { return FValues.ChartAxis; }
  void SetChartAxis(uint32_t AValue) { SetValue(FValues.ChartAxis, AValue); }
  uint32_t ChartGrid() const noexcept { return FValues.ChartGrid; }
  void SetChartGrid(uint32_t AValue) { SetValue(FValues.ChartGrid, AValue); }
  uint32_t ChartLabel() const noexcept { return FValues.ChartLabel; }
  void SetChartLabel(uint32_t AValue) { SetValue(FValues.ChartLabel, AValue); }
  uint32_t ChartPlotBackground() const noexcept { return FValues.ChartPlotBackground; }
  void SetChartPlotBackground(uint32_t AValue) { SetValue(FValues.ChartPlotBackground, AValue); }
  uint32_t ChartPlaceholderBg() const noexcept { return FValues.ChartPlaceholderBg; }
  void SetChartPlaceholderBg(uint32_t AValue) { SetValue(FValues.ChartPlaceholderBg, AValue); }
  uint32_t ChartPlaceholderBorder() const noexcept { return FValues.ChartPlaceholderBorder; }
  void SetChartPlaceholderBorder(uint32_t AValue) { SetValue(FValues.ChartPlaceholderBorder, AValue); }
  uint32_t ChartSelectionOuter() const noexcept { return FValues.ChartSelectionOuter; }
  void SetChartSelectionOuter(uint32_t AValue) { SetValue(FValues.ChartSelectionOuter, AValue); }
  uint32_t ChartSelectionInner() const noexcept { return FValues.ChartSelectionInner; }
  void SetChartSelectionInner(uint32_t AValue) { SetValue(FValues.ChartSelectionInner, AValue); }

 private:
  // The common path of the value setters. T is deduced from both arguments, so field and value
  // must have exactly the same type; a setter whose parameter differed from its field would not
  // compile rather than convert silently.
  template <class T>
  void SetValue(T& AField, const T& AValue) {
    // Writing the current value back ends here, which spares a repaint and also stops a handler
    // that sets the same value again from notifying itself without end. The comparison is exact
    // for floats too: 2.0f and 2.01f differ.
    if (AField == AValue) return;
    AField = AValue;
    // Comes after the store, so a handler that reads the theme already sees the new value.
    Changed();
  }
  // Takes a complete set, its Preset included, in one step; going through the single setters would
  // call Changed for each value that differs.
  void ApplyValues(const TQuadrivonUiThemeValues& AValues);

  // A plain pointer that this class does not free, as it declares no destructor.
  TObject* FOwner = nullptr;
  TNotifyEvent FOnChanged;
  // Depth of the open update brackets; 0 means that changes are announced at once.
  int32_t FUpdateCount = 0;
  // Holds all that Assign and the presets replace. Fields outside it, such as the handler, belong
  // to this object alone and are meant to outlive a change of preset.
  TQuadrivonUiThemeValues FValues;
  // Kept out of FValues because it is not part of the look: it only waits here to be fetched by
  // whoever now holds the formula-bar font.
  std::u16string FLegacyFormulaBarFontName;
  float FLegacyFormulaBarFontSize = 0.0f;
  // Tells a font that was read and not yet taken from none at all. The name and size cannot do so
  // themselves, as empty and 0 are also their starting values.
  bool FHasLegacyFormulaBarFont = false;
};

// Created with utpExcelLight on first use and owned by this module.
TQuadrivonUiTheme* QuadrivonDefaultUiTheme();
// The calling thread's active theme, or the default theme when the thread has none.
TQuadrivonUiTheme* ActiveUiTheme();
// Not owned: the caller keeps the theme alive while it is active. Null returns the calling
// thread to the default theme.
void SetActiveUiTheme(TQuadrivonUiTheme* ATheme) noexcept;

// A 0x00BBGGRR colour (top byte ignored) as 0xAARRGGBB with the given alpha.
constexpr uint32_t ColorRefToARGB(uint32_t AColor, uint8_t AAlpha) noexcept {
  // Masking each byte drops whatever the top byte holds. For 0x00112233 this gives red 0x33, green
  // 0x22 and blue 0x11.
  const uint32_t red = AColor & 0xFF, green = (AColor >> 8) & 0xFF, blue = (AColor >> 16) & 0xFF;
  // Red and blue change places while green stays: 0x00112233 with alpha 0x80 becomes 0x80332211.
  // The alpha is widened before the shift because a uint8_t would be promoted to signed int, where
  // 0x80 shifted by 24 no longer fits.
  return (static_cast<uint32_t>(AAlpha) << 24) | (red << 16) | (green << 8) | blue;
}

}  // namespace Quadrivon
