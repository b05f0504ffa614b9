#pragma once
// Property-bag streaming, in place of form files: a component's stored values are a bag of named
// values (booleans, integers, floats, strings and identifiers such as colour names). Reading a
// bag offers each value to the component's DefineProperties, through a TReader; writing asks
// DefineProperties for the values it has, through a TWriter. Identifiers become integers through
// the converters registered for the property's type (RegisterIdentToInt), as colour names do.

#include <functional>
#include <stdexcept>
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

// A value of the wrong kind, or an identifier no converter knows.
class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Converters between identifiers and integers for one type name ("TColor", "TAlphaColor" ...):
// identifiers in a bag become integers through them, integers go out as identifiers where one
// is known (a converter may decline by returning false).
using TIdentToInt = std::function<bool(std::u16string_view AIdent, int64_t& AValue)>;
using TIntToIdent = std::function<bool(int64_t AValue, std::u16string& AIdent)>;
// "TAlphaColor" is registered from the start with the named alpha colours (FMX.Types.hpp).
void RegisterIdentToInt(const std::u16string& ATypeName, TIdentToInt AIdentToInt, TIntToIdent AIntToIdent);
void UnregisterIdentToInt(const std::u16string& ATypeName);
bool FindIdentToInt(std::u16string_view ATypeName, TIdentToInt* AIdentToInt = nullptr,
                    TIntToIdent* AIntToIdent = nullptr);
// Through the converters of a type; false when none is registered or it declines.
bool IdentToInt(std::u16string_view ATypeName, std::u16string_view AIdent, int64_t& AValue);
bool IntToIdent(std::u16string_view ATypeName, int64_t AValue, std::u16string& AIdent);

class TReader {
 public:
  explicit TReader(const TPropertyValue& AValue) : FValue(AValue) {}
  const TPropertyValue& Value() const noexcept { return FValue; }
  // Each raises EReadError("Invalid property value") for a value of another kind. Integers read
  // as floats; identifiers read as integers through the converters of ATypeName, and True and
  // False as booleans.
  bool ReadBoolean() const;
  int64_t ReadInteger(std::u16string_view ATypeName = {}) const;
  double ReadFloat() const;
  std::u16string ReadString() const;
  std::u16string ReadIdent() const;

 private:
  const TPropertyValue& FValue;
};

class TWriter {
 public:
  void WriteBoolean(bool AValue) { FValue = AValue; }
  // With a type name that has a converter, the identifier is written where one is known.
  void WriteInteger(int64_t AValue, std::u16string_view ATypeName = {});
  void WriteFloat(double AValue) { FValue = AValue; }
  void WriteString(std::u16string AValue) { FValue = std::move(AValue); }
  void WriteIdent(std::u16string AValue) { FValue = TIdent{std::move(AValue)}; }
  const TPropertyValue& Value() const noexcept { return FValue; }

 private:
  TPropertyValue FValue;
};

// Offers every value of the bag whose name the component defines (case-insensitive) to its
// reader; the names nobody defined come back, in bag order (a newer form's properties are
// skipped, not an error). A reader that raises refuses its own value only: the rest are read,
// and the first such exception is raised at the end.
std::vector<std::u16string> ReadComponentProperties(TComponent& AComponent, const TPropertyBag& ABag);
// The values the component's DefineProperties writes (those with data and a writer), in the
// order it defines them.
TPropertyBag WriteComponentProperties(TComponent& AComponent);

}  // namespace Fmx
