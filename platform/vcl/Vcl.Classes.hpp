#pragma once
// Streaming of components in place of form files: a component's stored properties and children
// as a property bag (TComponentBag), read into components and written from them through a filer,
// and a text form of the bag:
//
//   object Composer: TFrame
//     Width = 360
//     Caption = 'Send  (Ctrl+Enter)'
//     Align = alClient
//     object BtnSend: TButton
//       Default = True
//     end
//   end
//
// A component states its published properties (GetPublishedProperties: a getter, a setter and the
// default, which is not written) and may define more through DefineProperties (names read from
// older files and never written, or values it stores its own way). Reading sets each property in
// the bag's order while the components are loading, creates the children it names through the
// class registry, and then calls Loaded on every component read.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace Vcl {

class TComponent;

// An identifier as a value: an enumeration's name such as alClient.
struct TPropertyIdent {
  std::u16string Name;
  friend bool operator==(const TPropertyIdent&, const TPropertyIdent&) = default;
};

using TPropertyValue = std::variant<bool, int64_t, double, std::u16string, TPropertyIdent>;

// Conversions for setters; EReadError when the value is of another kind (an integer is a number).
bool PropertyAsBool(const TPropertyValue& AValue);
int64_t PropertyAsInt(const TPropertyValue& AValue);
double PropertyAsDouble(const TPropertyValue& AValue);
std::u16string PropertyAsString(const TPropertyValue& AValue);
std::u16string PropertyAsIdent(const TPropertyValue& AValue);

class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How deep objects may nest in a form (the form itself is level 1). Forms nest their controls a
// few levels deep; reading and writing refuse deeper nesting rather than run out of stack.
constexpr int MaxObjectNesting = 256;

struct TComponentBag {
  std::u16string Name;
  std::u16string ClassName;
  std::vector<std::pair<std::u16string, TPropertyValue>> Properties;
  std::vector<TComponentBag> Children;
  // The value of a property (names compare without case), or null.
  const TPropertyValue* Find(std::u16string_view AName) const;
};

// The text form. Parsing raises EReadError naming the line of the first fault (also an object
// nested deeper than MaxObjectNesting); writing raises EWriteError for such nesting. Strings are
// quoted with '' for a quote inside and may hold #nnn character codes between quoted parts, as
// "'a'#13#10'b'"; the text is UTF-8.
TComponentBag ParseComponentText(std::string_view AText);
std::string ComponentBagToText(const TComponentBag& ABag);

using TReaderProc = std::function<void(const TPropertyValue& AValue)>;
using TWriterProc = std::function<TPropertyValue()>;

class TFiler {
 public:
  explicit TFiler(TComponent* ARoot) : FRoot(ARoot) {}
  virtual ~TFiler() = default;
  TComponent* Root() const noexcept { return FRoot; }
  // A property beside the published ones. Reading calls AReadData (when given) with the stored
  // value; writing stores AWriteData's value when AHasData and AWriteData is given.
  virtual void DefineProperty(std::u16string_view AName, TReaderProc AReadData, TWriterProc AWriteData,
                              bool AHasData) = 0;
  virtual bool Reading() const noexcept = 0;

 private:
  TComponent* FRoot;
};

struct TPublishedProperty {
  std::u16string Name;
  std::function<TPropertyValue()> Get;
  // Null for a read-only property, which is neither read nor written.
  std::function<void(const TPropertyValue&)> Set;
  // Not written while the property holds it.
  std::optional<TPropertyValue> Default;
  bool Stored = true;
};
using TPublishedList = std::vector<TPublishedProperty>;

// Helpers for GetPublishedProperties.
TPublishedProperty PublishBool(std::u16string AName, std::function<bool()> AGet, std::function<void(bool)> ASet,
                               std::optional<bool> ADefault = std::nullopt);
TPublishedProperty PublishInt(std::u16string AName, std::function<int64_t()> AGet, std::function<void(int64_t)> ASet,
                              std::optional<int64_t> ADefault = std::nullopt);
TPublishedProperty PublishDouble(std::u16string AName, std::function<double()> AGet, std::function<void(double)> ASet,
                                 std::optional<double> ADefault = std::nullopt);
TPublishedProperty PublishString(std::u16string AName, std::function<std::u16string()> AGet,
                                 std::function<void(const std::u16string&)> ASet,
                                 std::optional<std::u16string> ADefault = std::u16string());
// An enumeration written by the names of its values (ANames[i] names value i).
TPublishedProperty PublishEnum(std::u16string AName, std::vector<std::u16string> ANames, std::function<int32_t()> AGet,
                               std::function<void(int32_t)> ASet, std::optional<int32_t> ADefault = std::nullopt);
// A set written by the names of its members, "[fsBold, fsItalic]" (ANames[i] names bit i); the
// bits as an integer read too.
TPublishedProperty PublishSet(std::u16string AName, std::vector<std::u16string> ANames, std::function<uint32_t()> AGet,
                              std::function<void(uint32_t)> ASet, std::optional<uint32_t> ADefault = 0u);

// The classes the reader can create by name, and the names the writer gives components.
using TComponentFactory = std::function<TComponent*(TComponent* AOwner)>;
void RegisterComponentClass(const std::u16string& AClassName, const std::type_info& AType, TComponentFactory AFactory);
template <class T>
void RegisterComponentClass(const std::u16string& AClassName) {
  RegisterComponentClass(AClassName, typeid(T), [](TComponent* AOwner) -> TComponent* { return new T(AOwner); });
}
// Null for a name nobody registered (the platform's widgets are registered from the start).
TComponentFactory FindComponentClass(std::u16string_view AClassName);
// The registered name of the component's class; empty when the class was not registered.
std::u16string ComponentClassName(const TComponent& AComponent);

// What a read met that it could not use: unknown properties, values of the wrong kind, children
// of unknown classes. The read goes on past each.
struct TReadReport {
  std::vector<std::u16string> Errors;
};

// Reads the bag into AComponent (the root: children it names are found among, or created as,
// the components it owns) and calls Loaded on each component read, the root first.
TReadReport ReadComponent(TComponent& AComponent, const TComponentBag& ABag);
TComponentBag WriteComponent(TComponent& AComponent);

}  // namespace Vcl
