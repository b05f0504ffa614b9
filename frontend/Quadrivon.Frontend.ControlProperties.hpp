#pragma once
// The spreadsheet control's own form-file properties, listed once for both controls: name, what a
// fresh control holds, how to read and set the value. A control streams them with its toolkit's
// filer; a value equal to the fresh control's is not written, so a fresh control writes none.
//
// Two kinds of entry stand for groups the control expands itself: the option objects' values
// (OptionProperties, at the place of the entry) and a font, whose members differ between the
// toolkits (the slot says which of the control's fonts).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Quadrivon.Frontend.OptionProperties.hpp"

namespace Quadrivon::Frontend {

// The values of a form file, as the option objects' properties hold them.
using TControlValue = TOptionValue;

enum TControlPropertyKind : uint8_t {
  cpValue,    // one value
  cpOptions,  // the option objects' values go here
  cpFont,     // one of the control's fonts, by Font
};

enum TControlFont : uint8_t { cfNone, cfFormulaBar, cfSheetTab, cfDefault };

struct TControlProperty {
  std::u16string Name;
  TControlPropertyKind Kind = cpValue;
  TControlFont Font = cfNone;
  TControlValue Default;
  std::function<TControlValue()> Get;
  // False when the value is refused (of the wrong kind, or not a finite number); the form reader
  // then reports the property. Empty for a read-only property, which is never stored.
  std::function<bool(const TControlValue&)> Set;
};

namespace ControlPropertyDetail {

inline int32_t Held(int64_t AValue) { return static_cast<int32_t>(std::clamp<int64_t>(AValue, INT32_MIN, INT32_MAX)); }

// An entry the control expands itself (the option objects, a font).
inline TControlProperty Group(std::u16string AName, TControlPropertyKind AKind, TControlFont AFont = cfNone) {
  TControlProperty entry;
  entry.Name = std::move(AName);
  entry.Kind = AKind;
  entry.Font = AFont;
  return entry;
}

// A property of one kind; a value of another kind is refused.
template <class T, class TSetter>
TControlProperty Typed(std::u16string AName, T ADefault, std::function<T()> AGet, TSetter ASet) {
  return {std::move(AName), cpValue, cfNone, ADefault, [AGet] { return TControlValue(AGet()); },
          [ASet](const TControlValue& AValue) {
            const T* value = std::get_if<T>(&AValue);
            if (!value) return false;
            ASet(*value);
            return true;
          }};
}

template <class TSetter>
TControlProperty Bool(std::u16string AName, bool ADefault, std::function<bool()> AGet, TSetter ASet) {
  return Typed<bool>(std::move(AName), ADefault, std::move(AGet), std::move(ASet));
}

template <class TSetter>
TControlProperty Int(std::u16string AName, int64_t ADefault, std::function<int64_t()> AGet, TSetter ASet) {
  return Typed<int64_t>(std::move(AName), ADefault, std::move(AGet), std::move(ASet));
}

// A number of a form file: an integer is taken as well; NaN and the infinities are refused.
template <class TSetter>
TControlProperty Number(std::u16string AName, double ADefault, std::function<double()> AGet, TSetter ASet) {
  return {std::move(AName), cpValue, cfNone, ADefault, [AGet] { return TControlValue(AGet()); },
          [ASet](const TControlValue& AValue) {
            double value = 0;
            if (const double* d = std::get_if<double>(&AValue)) value = *d;
            else if (const int64_t* i = std::get_if<int64_t>(&AValue)) value = static_cast<double>(*i);
            else return false;
            if (!std::isfinite(value)) return false;
            ASet(value);
            return true;
          }};
}

}  // namespace ControlPropertyDetail

// AControl: either spreadsheet control (the command surface and FormulaBarHeight). AVersion is the
// read-only "Version" entry's value.
template <class TControl>
std::vector<TControlProperty> ControlProperties(TControl& AControl, std::u16string AVersion) {
  using namespace ControlPropertyDetail;
  TControl* c = &AControl;
  std::vector<TControlProperty> list;
  list.push_back({u"Version", cpValue, cfNone, AVersion, [AVersion] { return TControlValue(AVersion); }, nullptr});
  list.push_back(Bool(u"ShowFormulaBar", true, [c] { return c->ShowFormulaBar(); },
                      [c](bool V) { c->SetShowFormulaBar(V); }));
  list.push_back(Bool(u"ShowSheetTabs", true, [c] { return c->ShowSheetTabs(); },
                      [c](bool V) { c->SetShowSheetTabs(V); }));
  list.push_back(Group(u"", cpOptions));
  list.push_back(Int(u"FormulaBarHeight", 0, [c] { return int64_t{c->FormulaBarHeight()}; },
                     [c](int64_t V) { c->SetFormulaBarHeight(static_cast<int32_t>(std::clamp<int64_t>(V, 0, 10000))); }));
  list.push_back(Group(u"FormulaBarFont", cpFont, cfFormulaBar));
  list.push_back(Group(u"SheetTabFont", cpFont, cfSheetTab));
  list.push_back(Bool(u"ReadOnly", false, [c] { return c->ReadOnly(); }, [c](bool V) { c->SetReadOnly(V); }));
  // The active sheet and its place (the frozen panes and the direction at the end).
  list.push_back(Int(u"ActiveSheetIndex", 0, [c] { return int64_t{c->ActiveSheetIndex()}; },
                     [c](int64_t V) { c->SetActiveSheetIndex(Held(V)); }));
  list.push_back(Int(u"ActiveCol", 1, [c] { return int64_t{c->ActiveCol()}; },
                     [c](int64_t V) { c->SetActiveCol(Held(V)); }));
  list.push_back(Int(u"ActiveRow", 1, [c] { return int64_t{c->ActiveRow()}; },
                     [c](int64_t V) { c->SetActiveRow(Held(V)); }));
  list.push_back(Int(u"Zoom", 100, [c] { return int64_t{c->Zoom()}; },
                     [c](int64_t V) { c->SetZoom(static_cast<int32_t>(std::clamp<int64_t>(V, 0, 10000))); }));
  list.push_back(Bool(u"ShowHeaders", true, [c] { return c->ShowHeaders(); }, [c](bool V) { c->SetShowHeaders(V); }));
  list.push_back(Bool(u"ShowGridLines", true, [c] { return c->ShowGridLines(); },
                      [c](bool V) { c->SetShowGridLines(V); }));
  list.push_back(Bool(u"ShowFormulas", false, [c] { return c->ShowFormulas(); },
                      [c](bool V) { c->SetShowFormulas(V); }));
  list.push_back(Bool(u"ShowZeros", true, [c] { return c->ShowZeros(); }, [c](bool V) { c->SetShowZeros(V); }));
  list.push_back(Number(u"DefaultColWidth", 8.43, [c] { return c->DefaultColWidth(); },
                        [c](double V) { c->SetDefaultColWidth(V); }));
  list.push_back(Number(u"DefaultRowHeight", 15.0, [c] { return c->DefaultRowHeight(); },
                        [c](double V) { c->SetDefaultRowHeight(V); }));
  list.push_back(Group(u"DefaultFont", cpFont, cfDefault));
  list.push_back(Int(u"FrozenRows", 0, [c] { return int64_t{c->FrozenRows()}; },
                     [c](int64_t V) { c->SetFrozenRows(Held(V)); }));
  list.push_back(Int(u"FrozenCols", 0, [c] { return int64_t{c->FrozenCols()}; },
                     [c](int64_t V) { c->SetFrozenCols(Held(V)); }));
  list.push_back(Bool(u"SheetRightToLeft", false, [c] { return c->SheetRightToLeft(); },
                      [c](bool V) { c->SetSheetRightToLeft(V); }));
  return list;
}

}  // namespace Quadrivon::Frontend
