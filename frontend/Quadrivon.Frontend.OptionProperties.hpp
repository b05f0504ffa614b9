#pragma once
// The option objects' values as named properties ("Behavior.AutoCalculate", "Appearance.GridLine"),
// so that a control's form file stores them nested under the object's name. Each property has a
// getter, a setter that goes through the object's own setter (so a change runs the control's
// handler), and the value a fresh control holds, which is not stored.
//
// The appearance comes first: every change of it copies its grid and freeze line colours into the
// view options, so the view options' own colours must be read after it. Their defaults are the
// appearance's colours, and the theme's values default to those of its preset.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Quadrivon.Frontend.Options.hpp"

namespace Quadrivon::Frontend {

// Enumerations travel as the index of their value (okEnum names them).
using TOptionValue = std::variant<bool, int64_t, double, std::u16string>;

enum TOptionKind : uint8_t { okBool, okInt, okDouble, okString, okEnum };

struct TOptionProperty {
  std::u16string Name;
  TOptionKind Kind = okBool;
  std::vector<std::u16string> EnumNames;  // okEnum: value i is called EnumNames[i]
  // okInt holding a colour, 0x00BBGGRR (every colour of the objects is one).
  bool Color = false;
  std::function<TOptionValue()> Get;
  // Values out of range are clamped to what the option takes.
  std::function<void(const TOptionValue&)> Set;
  TOptionValue Default;
};

// The properties of the five option objects of AOptions, which must outlive the list.
std::vector<TOptionProperty> OptionProperties(TControlOptions& AOptions);

}  // namespace Quadrivon::Frontend
