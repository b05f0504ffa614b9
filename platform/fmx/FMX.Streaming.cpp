/*
 * Moves component properties to and from a bag of named values. A component's DefineProperties
 * runs against a filer that only records the declared names and procedures; reading then matches
 * bag entries to those records, and writing calls the ones that have data. Values pass through
 * TReader and TWriter, which check the kind of value held and translate between identifiers and
 * integers through a process-wide registry of converters, keyed by type name.
 */
#include "FMX.Streaming.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

namespace Fmx {

namespace {

// Folds ASCII letters only, so names that differ in the case of other letters do not match.
char16_t Lower(char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; }

bool SameName(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) { return Lower(X) == Lower(Y); });
}

struct TConverters {
  TIdentToInt ToInt;
  TIntToIdent ToIdent;
};

std::map<std::u16string, TConverters> DefaultConverters() {
  std::map<std::u16string, TConverters> registry;
  registry[u"TAlphaColor"] = {[](std::u16string_view AIdent, int64_t& AValue) {
                                TAlphaColor color = 0;
                                if (!IdentToAlphaColor(AIdent, color)) return false;
                                AValue = color;
                                return true;
                              },
                              [](int64_t AValue, std::u16string& AIdent) {
                                // The range is checked before the cast, which keeps only the low
                                // 32 bits: 0x1FF000000 would otherwise be named as 0xFF000000.
                                return AValue >= 0 && AValue <= 0xFFFFFFFFLL &&
                                       AlphaColorToIdent(static_cast<TAlphaColor>(AValue), AIdent);
                              }};
  return registry;
}

// Built on first use, so types can be registered from static initialisers elsewhere. Type names
// must match exactly, unlike property names.
std::map<std::u16string, TConverters>& Registry() {
  static std::map<std::u16string, TConverters> registry = DefaultConverters();
  return registry;
}

[[noreturn]] void Invalid() { throw EReadError("Invalid property value"); }

// Collects what DefineProperties declares.
class TDefinitionFiler final : public TFiler {
 public:
  struct TDefinition {
    std::u16string Name;
    TReadProc Read;
    TWriteProc Write;
    bool HasData;
  };
  void DefineProperty(std::u16string_view AName, const TReadProc& AReadProc, const TWriteProc& AWriteProc,
                      bool AHasData) override {
    Definitions.push_back({std::u16string(AName), AReadProc, AWriteProc, AHasData});
  }
  std::vector<TDefinition> Definitions;
};

}  // namespace

void RegisterIdentToInt(const std::u16string& ATypeName, TIdentToInt AIdentToInt, TIntToIdent AIntToIdent) {
  Registry()[ATypeName] = {std::move(AIdentToInt), std::move(AIntToIdent)};
}

void UnregisterIdentToInt(const std::u16string& ATypeName) { Registry().erase(ATypeName); }

// Hands out copies, which stay usable after the type is unregistered. Either pointer may be null
// when that direction is not wanted.
bool FindIdentToInt(std::u16string_view ATypeName, TIdentToInt* AIdentToInt, TIntToIdent* AIntToIdent) {
  const auto it = Registry().find(std::u16string(ATypeName));
  if (it == Registry().end()) return false;
  if (AIdentToInt) *AIdentToInt = it->second.ToInt;
  if (AIntToIdent) *AIntToIdent = it->second.ToIdent;
  return true;
}

bool IdentToInt(std::u16string_view ATypeName, std::u16string_view AIdent, int64_t& AValue) {
  TIdentToInt convert;
  // A type may be registered with an empty converter for one direction; that counts as a failed
  // conversion.
  return FindIdentToInt(ATypeName, &convert, nullptr) && convert && convert(AIdent, AValue);
}

bool IntToIdent(std::u16string_view ATypeName, int64_t AValue, std::u16string& AIdent) {
  TIntToIdent convert;
  return FindIdentToInt(ATypeName, nullptr, &convert) && convert && convert(AValue, AIdent);
}

// --- TReader ---

bool TReader::ReadBoolean() const {
  if (const bool* b = std::get_if<bool>(&FValue)) return *b;
  if (const TIdent* ident = std::get_if<TIdent>(&FValue)) {
    if (SameName(ident->Name, u"True")) return true;
    if (SameName(ident->Name, u"False")) return false;
  }
  Invalid();
}

// An integer is returned as it is, whatever the type name. An identifier needs a type name whose
// converter accepts it; everything else raises EReadError.
int64_t TReader::ReadInteger(std::u16string_view ATypeName) const {
  if (const int64_t* i = std::get_if<int64_t>(&FValue)) return *i;
  if (const TIdent* ident = std::get_if<TIdent>(&FValue)) {
    int64_t value = 0;
    if (!ATypeName.empty() && IdentToInt(ATypeName, ident->Name, value)) return value;
  }
  Invalid();
}

double TReader::ReadFloat() const {
  if (const double* d = std::get_if<double>(&FValue)) return *d;
  if (const int64_t* i = std::get_if<int64_t>(&FValue)) return static_cast<double>(*i);
  Invalid();
}

std::u16string TReader::ReadString() const {
  if (const std::u16string* s = std::get_if<std::u16string>(&FValue)) return *s;
  Invalid();
}

std::u16string TReader::ReadIdent() const {
  if (const TIdent* ident = std::get_if<TIdent>(&FValue)) return ident->Name;
  Invalid();
}

// --- TWriter ---

void TWriter::WriteInteger(int64_t AValue, std::u16string_view ATypeName) {
  std::u16string ident;
  // Without a type name, or when the converter has no identifier for the value, the plain number
  // is written. ReadInteger takes either form back, given the same type name.
  if (!ATypeName.empty() && IntToIdent(ATypeName, AValue, ident)) FValue = TIdent{ident};
  else FValue = AValue;
}

// --- component properties ---

std::vector<std::u16string> ReadComponentProperties(TComponent& AComponent, const TPropertyBag& ABag) {
  TDefinitionFiler filer;
  AComponent.DefineProperties(filer);
  std::vector<std::u16string> unread;
  std::exception_ptr refused;
  for (const auto& [name, value] : ABag) {
    // The first definition that matches wins. Entries with no match or no read procedure go back
    // to the caller by name.
    const auto it = std::find_if(filer.Definitions.begin(), filer.Definitions.end(),
                                 [&key = name](const auto& D) { return SameName(D.Name, key); });
    if (it == filer.Definitions.end() || !it->Read) {
      unread.push_back(name);
      continue;
    }
    TReader reader(value);
    try {
      it->Read(reader);
    } catch (...) {
      // One refused value does not stop the rest: later entries are still read, and the first
      // exception is rethrown after the loop. The caller then gets that exception instead of the
      // unread names.
      if (!refused) refused = std::current_exception();
    }
  }
  if (refused) std::rethrow_exception(refused);
  return unread;
}

TPropertyBag WriteComponentProperties(TComponent& AComponent) {
  TDefinitionFiler filer;
  AComponent.DefineProperties(filer);
  TPropertyBag bag;
  for (const auto& definition : filer.Definitions) {
    // Properties without data, or declared without a write procedure, are left out of the bag.
    if (!definition.HasData || !definition.Write) continue;
    TWriter writer;
    definition.Write(writer);
    bag.emplace_back(definition.Name, writer.Value());
  }
  return bag;
}

}  // namespace Fmx
