/*
 * Builds a flat list of named, typed accessors through which the option objects can be read,
 * written and compared with their defaults. The builder chooses kind, getter, conversion in the
 * setter and default at compile time from the value type, and two local macros turn each option
 * name into one call of it. Getters and setters work on the live objects, while defaults are
 * computed once, as the list is built, from a scratch theme and freshly constructed value records.
 * A list built before a change of preset therefore keeps the old preset's defaults.
 */
#include "Quadrivon.Frontend.OptionProperties.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace Quadrivon::Frontend {

namespace {

// Reads whatever alternative the value holds as an integer, so a stored number need not have the
// exact type. Text and non-finite doubles give 0.
int64_t AsInt(const TOptionValue& AValue) {
  if (const auto* i = std::get_if<int64_t>(&AValue)) return *i;
  // The clamp comes before llround because rounding a double beyond the int64_t range has no
  // defined result. Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  if (const auto* d = std::get_if<double>(&AValue); d && std::isfinite(*d))
    return static_cast<int64_t>(std::llround(std::clamp(*d, -9.0e15, 9.0e15)));
  if (const auto* b = std::get_if<bool>(&AValue)) return *b ? 1 : 0;
  return 0;
}

// Booleans and text give 0. An infinite or NaN double passes through unchanged, so the caller has
// to test for it.
double AsDouble(const TOptionValue& AValue) {
  if (const auto* d = std::get_if<double>(&AValue)) return *d;
  if (const auto* i = std::get_if<int64_t>(&AValue)) return static_cast<double>(*i);
  return 0;
}

// Appends to a list it does not own. The closures it stores copy the getter and setter and never
// refer to the builder, so the properties stay usable after it is gone.
class TBuilder {
 public:
  explicit TBuilder(std::vector<TOptionProperty>& AList) : FList(AList) {}

  // One property of type T; enumerations take the names of their values.
  template <class T, class TGet, class TSet>
  void Add(std::u16string AName, TGet AGet, TSet ASet, T ADefault, std::vector<std::u16string> AEnumNames = {}) {
    TOptionProperty p;
    p.Name = std::move(AName);
    // bool has to be tested before the integral branch, since std::is_integral_v is true for it as
    // well.
    if constexpr (std::is_same_v<T, bool>) {
      p.Kind = okBool;
      p.Get = [AGet]() -> TOptionValue { return static_cast<bool>(AGet()); };
      p.Set = [ASet](const TOptionValue& V) {
        // Other kinds go through AsInt, so rounding decides: 2 gives true, 0.4 rounds to 0 and
        // gives false, and text gives false.
        if (const auto* b = std::get_if<bool>(&V)) ASet(*b);
        else ASet(AsInt(V) != 0);
      };
      p.Default = ADefault;
    } else if constexpr (std::is_enum_v<T>) {
      // Taken before the names are moved into the property; afterwards the vector would be empty
      // and the setter would refuse every index.
      const auto count = static_cast<int64_t>(AEnumNames.size());
      p.Kind = okEnum;
      p.EnumNames = std::move(AEnumNames);
      p.Get = [AGet]() -> TOptionValue { return static_cast<int64_t>(AGet()); };
      p.Set = [ASet, count](const TOptionValue& V) {
        const int64_t value = AsInt(V);
        // An index without a name is ignored, not clamped: with four names 0 to 3 are accepted and
        // 4 leaves the option as it is. This relies on the enumerators running from 0 without
        // gaps, in the order of the names.
        if (value >= 0 && value < count) ASet(static_cast<T>(value));
      };
      p.Default = static_cast<int64_t>(ADefault);
    } else if constexpr (std::is_floating_point_v<T>) {
      p.Kind = okDouble;
      p.Get = [AGet]() -> TOptionValue { return static_cast<double>(AGet()); };
      p.Set = [ASet](const TOptionValue& V) {
        const double value = AsDouble(V);
        // NaN and infinities leave the option untouched; finite values are held to 0 to 4096, so
        // -1 becomes 0 and 5000 becomes 4096.
        if (std::isfinite(value)) ASet(static_cast<T>(std::clamp(value, 0.0, 4096.0)));
      };
      p.Default = static_cast<double>(ADefault);
    } else if constexpr (std::is_integral_v<T>) {
      // The objects' colours are their only unsigned 32-bit values: held to 0x00BBGGRR.
      p.Kind = okInt;
      p.Color = std::is_same_v<T, uint32_t>;
      p.Get = [AGet]() -> TOptionValue { return static_cast<int64_t>(AGet()); };
      // The colour flag is captured by value because p is moved into the list and ends with this
      // call.
      p.Set = [ASet, color = p.Color](const TOptionValue& V) {
        const auto low = static_cast<int64_t>(std::numeric_limits<T>::min());
        const auto high = color ? int64_t{0xFFFFFF} : static_cast<int64_t>(std::numeric_limits<T>::max());
        // The clamp runs in 64 bits before the narrowing cast, so nothing wraps round: 300 for a
        // uint8_t becomes 255, 0x1FFFFFF for a colour becomes 0xFFFFFF, and a negative number for
        // an unsigned type becomes 0.
        ASet(static_cast<T>(std::clamp(AsInt(V), low, high)));
      };
      p.Default = static_cast<int64_t>(ADefault);
    } else {
      p.Kind = okString;
      p.Get = [AGet]() -> TOptionValue { return std::u16string(AGet()); };
      p.Set = [ASet](const TOptionValue& V) {
        // A value that is not text is ignored; numbers are not turned into strings.
        if (const auto* s = std::get_if<std::u16string>(&V)) ASet(*s);
      };
      p.Default = std::u16string(ADefault);
    }
    FList.push_back(std::move(p));
  }

 private:
  std::vector<TOptionProperty>& FList;
};

}  // namespace

std::vector<TOptionProperty> OptionProperties(TControlOptions& AOptions) {
  std::vector<TOptionProperty> list;
  TBuilder b(list);

  // Capturing this reference by reference binds the closures to the theme object itself, not to
  // the local name, so they remain valid after the function returns.
  TQuadrivonUiTheme& theme = AOptions.Appearance();
  TQuadrivonUiTheme fresh;
  // The preset is applied to the scratch theme only, which leaves the live one alone and makes a
  // default differ from the live value just where the theme departs from its preset.
  fresh.ApplyPreset(theme.Preset());
  // The default is a fixed preset, not the current one, or a chosen preset would always equal its
  // default. Being first in the list, it is set before the single theme values when a caller goes
  // through the list in order.
  b.Add<TQuadrivonUiThemePreset>(
      u"Appearance.Preset", [&theme] { return theme.Preset(); },
      [&theme](TQuadrivonUiThemePreset V) { theme.SetPreset(V); }, utpExcelLight,
      {u"utpExcelLight", u"utpExcelDark", u"utpQuadrivonBrand", u"utpExcelDarkGray"});
// The name serves three times: GridLine gives the text "Appearance.GridLine", the getter GridLine
// and the setter SetGridLine. The type picks the branch of Add, so uint32_t is what marks an entry
// as a colour.
#define QDV_THEME(Type, Name)                                                                                      \
  b.Add<Type>(                                                                                                     \
      u"Appearance." #Name, [&theme]() -> Type { return theme.Name(); }, [&theme](Type V) { theme.Set##Name(V); }, \
      fresh.Name())
  QDV_THEME(uint32_t, SheetBackground);
  QDV_THEME(uint32_t, GridLine);
  QDV_THEME(uint32_t, FreezeLine);
  QDV_THEME(uint32_t, HeaderBackground);
  QDV_THEME(uint32_t, HeaderLine);
  QDV_THEME(uint32_t, HeaderText);
  QDV_THEME(uint32_t, HeaderSelectedBg);
  QDV_THEME(uint32_t, HeaderEntireSelectedBg);
  QDV_THEME(uint32_t, SelectionBorder);
  QDV_THEME(uint32_t, SelectionOverlay);
  // An opacity, not a colour: uint8_t keeps the colour flag off and the range at 0 to 255.
  QDV_THEME(uint8_t, SelectionOverlayAlpha);
  QDV_THEME(float, SelectionBorderWidth);
  QDV_THEME(uint32_t, ActiveCellBorder);
  QDV_THEME(float, ActiveCellBorderWidth);
  QDV_THEME(uint32_t, FillHandle);
  // Signed on purpose of the type test in Add: as uint32_t this size would be flagged as a colour.
  QDV_THEME(int32_t, FillHandleSize);
  QDV_THEME(uint32_t, FillHandleHalo);
  QDV_THEME(uint32_t, CommentMarker);
  QDV_THEME(uint32_t, DrawingSelection);
  QDV_THEME(uint32_t, DrawingHandleFace);
  QDV_THEME(uint32_t, OutlineLine);
  QDV_THEME(uint32_t, GroupButtonFace);
  QDV_THEME(uint32_t, GroupButtonBorder);
  QDV_THEME(uint32_t, TableHeaderText);
  QDV_THEME(uint32_t, AutoFilterIdle);
  QDV_THEME(uint32_t, AutoFilterActive);
  QDV_THEME(uint32_t, AutoFilterBorder);
  QDV_THEME(uint32_t, AutoFilterGlyph);
  QDV_THEME(uint32_t, TabBarBackground);
  QDV_THEME(uint32_t, TabInactive);
  QDV_THEME(uint32_t, TabActive);
  QDV_THEME(uint32_t, TabAccent);
  QDV_THEME(uint32_t, TabText);
  QDV_THEME(uint32_t, TabTextMuted);
  QDV_THEME(uint32_t, TabScrollEnabled);
  QDV_THEME(uint32_t, TabScrollDisabled);
  QDV_THEME(uint32_t, ScrollBarTrack);
  QDV_THEME(uint32_t, ScrollBarThumb);
  QDV_THEME(uint32_t, ScrollBarThumbHot);
  QDV_THEME(uint32_t, ScrollBarThumbPressed);
  QDV_THEME(uint32_t, ScrollBarButton);
  QDV_THEME(uint32_t, ScrollBarArrow);
  QDV_THEME(uint32_t, FormulaBarBackground);
  QDV_THEME(uint32_t, FormulaBarText);
  QDV_THEME(uint32_t, FormulaBarEditBackground);
  QDV_THEME(uint32_t, MiniBarBackground);
  QDV_THEME(uint32_t, MiniBarBorder);
  QDV_THEME(uint32_t, TipBackground);
  QDV_THEME(uint32_t, TipBorder);
  QDV_THEME(uint32_t, TipText);
  QDV_THEME(uint32_t, HostBackground);
  QDV_THEME(uint32_t, EditorBackground);
  QDV_THEME(uint32_t, EditorText);
  QDV_THEME(uint32_t, EditorSelection);
  QDV_THEME(uint32_t, EditorFocusRing);
  QDV_THEME(uint32_t, EditorCaret);
  QDV_THEME(std::u16string, HeaderFontName);
  QDV_THEME(float, HeaderFontSize);
  QDV_THEME(std::u16string, CodeFontName);
  QDV_THEME(float, CodeFontSize);
  QDV_THEME(std::u16string, ChartFontName);
  QDV_THEME(float, ChartTitleSize);
  QDV_THEME(float, ChartLabelSize);
  QDV_THEME(uint32_t, ChartSeries1);
  QDV_THEME(uint32_t, ChartSeries2);
  QDV_THEME(uint32_t, ChartSeries3);
  QDV_THEME(uint32_t, ChartSeries4);
  QDV_THEME(uint32_t, ChartSeries5);
  QDV_THEME(uint32_t, ChartSeries6);
  QDV_THEME(uint32_t, ChartAxis);
  QDV_THEME(uint32_t, ChartGrid);
  QDV_THEME(uint32_t, ChartLabel);
  QDV_THEME(uint32_t, ChartPlotBackground);
  QDV_THEME(uint32_t, ChartPlaceholderBg);
  QDV_THEME(uint32_t, ChartPlaceholderBorder);
  QDV_THEME(uint32_t, ChartSelectionOuter);
  QDV_THEME(uint32_t, ChartSelectionInner);
#undef QDV_THEME

  // The option objects' defaults are those of their value records.
#define QDV_OPTION(Object, Type, Name, Defaults, ...)                                    \
  b.Add<Type>(                                                                           \
      u"" #Object "." #Name, [&AOptions]() -> Type { return AOptions.Object().Name(); }, \
      [&AOptions](Type V) { AOptions.Object().Set##Name(V); }, Defaults.Name __VA_OPT__(, ) __VA_ARGS__)
  // Each record supplies the defaults through fields named like the options: AllowEdit reads
  // behavior.AllowEdit, and its accessors are Behavior().AllowEdit() and
  // Behavior().SetAllowEdit().
  const TQuadrivonBehaviorValues behavior;
  QDV_OPTION(Behavior, bool, AllowEdit, behavior);
  QDV_OPTION(Behavior, bool, AllowDelete, behavior);
  QDV_OPTION(Behavior, bool, AllowInsert, behavior);
  QDV_OPTION(Behavior, bool, AllowFormat, behavior);
  QDV_OPTION(Behavior, bool, AllowCopy, behavior);
  QDV_OPTION(Behavior, bool, AllowPaste, behavior);
  QDV_OPTION(Behavior, bool, AllowRichTextEdit, behavior);
  QDV_OPTION(Behavior, bool, AllowDragFill, behavior);
  QDV_OPTION(Behavior, bool, AllowDragMove, behavior);
  QDV_OPTION(Behavior, bool, FormulaAutoComplete, behavior);
  QDV_OPTION(Behavior, bool, AutoCalculate, behavior);
  QDV_OPTION(Behavior, bool, HistoryEnabled, behavior);
  QDV_OPTION(Behavior, int32_t, HistoryLimit, behavior);
  // The commas inside the braces split the list into several macro arguments; __VA_ARGS__ joins
  // them again into one initializer. The names must follow the order of the enumerators.
  QDV_OPTION(Behavior, TQuadrivonEnterMoves, EnterMoves, behavior, {u"emDown", u"emRight", u"emNone"});
  QDV_OPTION(Behavior, TQuadrivonTabKey, TabKey, behavior, {u"tkNextCell", u"tkNextControl"});

  // Not const like the other records, because two of its colours are replaced before the defaults
  // are read.
  TQuadrivonViewValues view;
  // A fresh control's view options hold the appearance's line colours, and reading the
  // appearance puts them there again.
  view.GridLineColor = theme.GridLine();
  view.FreezeLineColor = theme.FreezeLine();
  QDV_OPTION(ViewOptions, bool, GridLines, view);
  QDV_OPTION(ViewOptions, bool, Headers, view);
  QDV_OPTION(ViewOptions, bool, ShowFormulas, view);
  QDV_OPTION(ViewOptions, bool, ShowZeros, view);
  QDV_OPTION(ViewOptions, bool, R1C1, view);
  QDV_OPTION(ViewOptions, bool, HorzScrollBar, view);
  QDV_OPTION(ViewOptions, bool, VertScrollBar, view);
  QDV_OPTION(ViewOptions, bool, CapsuleScrollBar, view);
  QDV_OPTION(ViewOptions, uint32_t, GridLineColor, view);
  QDV_OPTION(ViewOptions, bool, AutoRowHeight, view);
  QDV_OPTION(ViewOptions, uint32_t, FreezeLineColor, view);
  QDV_OPTION(ViewOptions, bool, SmoothDrawing, view);
  QDV_OPTION(ViewOptions, bool, LiveRowColResize, view);
  QDV_OPTION(ViewOptions, int32_t, RowHeaderWidth, view);
  QDV_OPTION(ViewOptions, bool, AutoRowHeaderWidth, view);
  QDV_OPTION(ViewOptions, int32_t, ColHeaderHeight, view);

  const TQuadrivonProtectionValues protection;
  QDV_OPTION(Protection, bool, ProtectStructure, protection);
  QDV_OPTION(Protection, bool, AllowSelectLocked, protection);
  QDV_OPTION(Protection, bool, AllowSelectUnlocked, protection);
  QDV_OPTION(Protection, bool, AllowFormatCells, protection);

  const TQuadrivonTabBarValues tabBar;
  QDV_OPTION(TabBar, bool, Visible, tabBar);
  QDV_OPTION(TabBar, bool, ShowNewButton, tabBar);
  QDV_OPTION(TabBar, bool, ShowHiddenSheets, tabBar);
#undef QDV_OPTION
  return list;
}

}  // namespace Quadrivon::Frontend
