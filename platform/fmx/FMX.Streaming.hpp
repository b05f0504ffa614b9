#pragma once
// Property-bag streaming, in place of form files: a component's stored values are a bag of named
// values (booleans, integers, floats, strings and identifiers such as colour names). Reading a
// bag offers each value to the component's DefineProperties, through a TReader; writing asks
// DefineProperties for the values it has, through a TWriter. Identifiers become integers through
// the converters registered for the property's type (RegisterIdentToInt), as colour names do.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "FMX.Types.hpp"

namespace Fmx {

struct TIdent {
  std::u16string Name;
  friend bool operator==(const TIdent&, const TIdent&) = default;
};

using TPropertyValue = std::variant<bool, int64_t, double, std::u16string, TIdent>;
// Named values in the order they were written.
using TPropertyBag = std::vector<std::pair<std::u16string, TPropertyValue>>;

class TReader;
class TWriter;

class TFiler {
 public:
  using TReadProc = std::function<void(TReader& AReader)>;
  using TWriteProc = std::function<void(TWriter& AWriter)>;
  virtual ~TFiler() = default;
  // A property: AReadProc is called when the bag holds it; AWriteProc, when AHasData, writes it.
  // Either may be empty (a legacy property is read and never written).
  virtual void DefineProperty(std::u16string_view AName, const TReadProc& AReadProc, const TWriteProc& AWriteProc,
                              bool AHasData) = 0;
};

}  // namespace Fmx
