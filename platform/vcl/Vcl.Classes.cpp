/*
 * Saves component trees as text and loads them back, with a tree of bags (class, name, properties,
 * children) between the text and the live objects. Loading parses text into a bag, then applies
 * the bag through the setters each component publishes, making missing children through the class
 * registry; saving collects a bag from the getters and prints it. Faults in the text throw with a
 * line number, whereas faults met while applying a bag are gathered in a report and reading goes
 * on. The registry is one table for the whole process, used by both directions.
 */
#include "Vcl.Classes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <typeindex>

#include "Quadrivon.Platform.Unicode.hpp"
#include "Vcl.ComCtrls.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.ExtCtrls.hpp"
#include "Vcl.Forms.hpp"
#include "Vcl.Menus.hpp"
#include "Vcl.StdCtrls.hpp"

namespace Vcl {

namespace {

char16_t FoldAscii(char16_t AChar) { return AChar >= u'A' && AChar <= u'Z' ? AChar + 32 : AChar; }

// Property, class, component and enum names are matched through this: ASCII case is ignored, other
// letters must be equal unit for unit.
bool SameName(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (FoldAscii(A[i]) != FoldAscii(B[i])) return false;
  return true;
}

std::string Narrow(std::u16string_view AText) { return Quadrivon::Platform::ToUtf8(AText); }

// UTF-8 to UTF-16; a malformed sequence gives U+FFFD.
std::u16string Widen(std::string_view AText) {
  std::u16string out;
  for (size_t i = 0; i < AText.size();) {
    const auto b = static_cast<uint8_t>(AText[i]);
    // The lead byte gives the length; a stray continuation byte (80 to BF) or F8 and above gives
    // 0, which counts as malformed.
    const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t code = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool valid = length > 0 && i + static_cast<size_t>(length) <= AText.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto c = static_cast<uint8_t>(AText[i + static_cast<size_t>(k)]);
      valid = (c & 0xC0) == 0x80;
      code = code << 6 | (c & 0x3F);
    }
    // A bad sequence costs one byte, not its supposed length, so a good character after a cut-off
    // one survives: E2 41 gives U+FFFD and then A.
    if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // Above U+FFFF two units are needed: 1F600 less 10000 is F600, which splits into D83D and
    // DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += static_cast<size_t>(length);
  }
  return out;
}

[[noreturn]] void WrongKind(const char* AWanted) {
  throw EReadError(std::string("Invalid property value: ") + AWanted + " expected");
}

// --- the class registry ---

struct TRegistry {
  // Searched by name from the front; registering a name again replaces its factory, so a name
  // stands here once.
  std::vector<std::pair<std::u16string, TComponentFactory>> Factories;
  std::map<std::type_index, std::u16string> Names;
};

TRegistry& Registry() {
  // Made on first use, so a registration that runs during static initialization already finds the
  // standard classes; not deleted, so it is still there while static objects are destroyed.
  static TRegistry* registry = [] {
    auto* r = new TRegistry;
    const auto add = [r](std::u16string AName, const std::type_info& AType, TComponentFactory AFactory) {
      // The name is copied here before the next line moves it away.
      r->Names[std::type_index(AType)] = AName;
      r->Factories.emplace_back(std::move(AName), std::move(AFactory));
    };
#define QDV_STANDARD_CLASS(T) add(u## #T, typeid(T), [](TComponent* AOwner) -> TComponent* { return new T(AOwner); })
    QDV_STANDARD_CLASS(TPanel);
    QDV_STANDARD_CLASS(TListBox);
    QDV_STANDARD_CLASS(TComboBox);
    QDV_STANDARD_CLASS(TSpeedButton);
    QDV_STANDARD_CLASS(TLabel);
    QDV_STANDARD_CLASS(TButton);
    QDV_STANDARD_CLASS(TEdit);
    QDV_STANDARD_CLASS(TMemo);
    QDV_STANDARD_CLASS(TCheckBox);
    QDV_STANDARD_CLASS(TRadioGroup);
    QDV_STANDARD_CLASS(TPaintBox);
    QDV_STANDARD_CLASS(TImage);
    QDV_STANDARD_CLASS(TProgressBar);
    QDV_STANDARD_CLASS(TPageControl);
    QDV_STANDARD_CLASS(TTabSheet);
    QDV_STANDARD_CLASS(TScrollBox);
    QDV_STANDARD_CLASS(TFrame);
    QDV_STANDARD_CLASS(TTimer);
    QDV_STANDARD_CLASS(TPopupMenu);
#undef QDV_STANDARD_CLASS
    return r;
  }();
  return *registry;
}

// --- the text form ---

class TTextReader {
 public:
  explicit TTextReader(std::string_view AText) : FText(AText) {}

  // Reads one block from its opening keyword to its "end" line, calling itself for nested blocks.
  // "object Button1: TButton" gives a name and a class, "object TButton" a class alone, so the
  // first identifier is held until it is known whether a colon follows. The three opening keywords
  // are read alike, and the bag does not record which one stood there.
  TComponentBag ReadObject(int ADepth = 1) {
    SkipBlank();
    if (!TakeWord("object") && !TakeWord("inherited") && !TakeWord("inline")) Fail("\"object\" expected");
    // Tested before any deeper call, so the depth of the text cannot use up the stack; the
    // outermost object is level 1.
    if (ADepth > MaxObjectNesting) Fail("objects nested deeper than " + std::to_string(MaxObjectNesting) + " levels");
    TComponentBag bag;
    std::string first = Identifier();
    SkipSpaces();
    if (Peek() == ':') {
      ++FAt;
      bag.Name = Widen(first);
      bag.ClassName = Widen(Identifier());
    } else {
      bag.ClassName = Widen(first);
    }
    EndOfLine();
    while (true) {
      SkipBlank();
      if (AtEnd()) Fail("\"end\" expected");
      // The keywords are tried before a property name, so none of them can name a property;
      // EndColor can, because LooksAt wants the whole word.
      if (TakeWord("end")) {
        EndOfLine();
        return bag;
      }
      // Only looked at, not taken: the nested call expects to find the keyword itself.
      if (LooksAt("object") || LooksAt("inherited") || LooksAt("inline")) {
        bag.Children.push_back(ReadObject(ADepth + 1));
        continue;
      }
      std::string name = Identifier();
      // Font.Name becomes one property name with its dot; no nested structure is built for it.
      while (Peek() == '.') {
        ++FAt;
        name += '.' + Identifier();
      }
      SkipSpaces();
      if (Peek() != '=') Fail("\"=\" expected");
      ++FAt;
      SkipSpaces();
      bag.Properties.emplace_back(Widen(name), Value());
      EndOfLine();
    }
  }

  void ExpectEnd() {
    SkipBlank();
    if (!AtEnd()) Fail("end of text expected");
  }

 private:
  // The line is counted from the cursor only on failure, so the parsing methods need not track it.
  [[noreturn]] void Fail(const std::string& AWhat) const {
    int line = 1;
    for (size_t i = 0; i < FAt && i < FText.size(); ++i) line += FText[i] == '\n';
    throw EReadError("Line " + std::to_string(line) + ": " + AWhat);
  }
  bool AtEnd() const { return FAt >= FText.size(); }
  // Gives a NUL at the end of the text, so callers can compare the result without testing AtEnd
  // first.
  char Peek() const { return AtEnd() ? '\0' : FText[FAt]; }
  static bool IsIdentChar(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_';
  }
  // A carriage return counts as a space, which lets lines ending in CR LF parse like lines ending
  // in LF.
  void SkipSpaces() {
    while (!AtEnd() && (FText[FAt] == ' ' || FText[FAt] == '\t' || FText[FAt] == '\r')) ++FAt;
  }
  void SkipBlank() {
    while (!AtEnd() && (FText[FAt] == ' ' || FText[FAt] == '\t' || FText[FAt] == '\r' || FText[FAt] == '\n')) ++FAt;
  }
  // Leaves the line break unread for the next SkipBlank. The end of the text also ends a line, so
  // the last "end" needs no break after it.
  void EndOfLine() {
    SkipSpaces();
    if (!AtEnd() && FText[FAt] != '\n') Fail("end of line expected");
  }
  // AWord must be in lower case, since only the text is folded. The subtraction cannot wrap
  // because FAt never passes the end of the text.
  bool LooksAt(std::string_view AWord) const {
    if (FText.size() - FAt < AWord.size()) return false;
    for (size_t i = 0; i < AWord.size(); ++i)
      if (FoldAscii(static_cast<char16_t>(FText[FAt + i])) != static_cast<char16_t>(AWord[i])) return false;
    return FAt + AWord.size() == FText.size() || !IsIdentChar(FText[FAt + AWord.size()]);
  }
  bool TakeWord(std::string_view AWord) {
    if (!LooksAt(AWord)) return false;
    FAt += AWord.size();
    SkipSpaces();
    return true;
  }
  std::string Identifier() {
    SkipSpaces();
    const size_t start = FAt;
    while (!AtEnd() && IsIdentChar(FText[FAt])) ++FAt;
    if (start == FAt || (FText[start] >= '0' && FText[start] <= '9')) Fail("name expected");
    return std::string(FText.substr(start, FAt - start));
  }
  // The first character decides the kind: a quote or # starts a string, a sign or digit a number,
  // a bracket a set. Anything else must be a word, of which True and False become Booleans and the
  // others stay identifiers.
  TPropertyValue Value() {
    const char c = Peek();
    if (c == '\'' || c == '#') return StringValue();
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) return NumberValue();
    if (c == '[') {
      // A set: kept as its text, "[fsBold, fsItalic]".
      const size_t close = FText.find(']', FAt);
      // The bracket must close on the same line; otherwise a forgotten one would swallow the lines
      // up to the next set.
      if (close == std::string_view::npos || FText.substr(FAt, close - FAt).find('\n') != std::string_view::npos)
        Fail("\"]\" expected");
      std::string text(FText.substr(FAt, close + 1 - FAt));
      FAt = close + 1;
      return TPropertyIdent{Widen(text)};
    }
    const std::string word = Identifier();
    if (SameName(Widen(word), u"True")) return true;
    if (SameName(Widen(word), u"False")) return false;
    return TPropertyIdent{Widen(word)};
  }
  // A dot or an exponent makes the value a double, otherwise it is an int64, so 5 and 5.0 come
  // back as different kinds. The scan is loose, and from_chars has the last word: 1.2.3 is scanned
  // whole, but only 1.2 converts, so the leftover is refused.
  TPropertyValue NumberValue() {
    const size_t start = FAt;
    if (Peek() == '-' || Peek() == '+') ++FAt;
    bool real = false;
    while (!AtEnd()) {
      const char c = FText[FAt];
      // Once this is set the scan also accepts signs, as 1e-5 needs.
      if (c == '.' || c == 'e' || c == 'E') real = true;
      else if (!(c >= '0' && c <= '9') && !((c == '-' || c == '+') && real)) break;
      ++FAt;
    }
    std::string text(FText.substr(start, FAt - start));
    // from_chars accepts a leading minus but not a plus.
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    if (real) {
      double value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) Fail("number expected");
      return value;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) Fail("integer expected");
    return value;
  }
  // Quoted parts and # codes that touch each other form one string: 'It''s'#13#10'ok' gives It's,
  // CR, LF, ok. The first character that starts neither, even a space, ends the value, and the
  // caller then insists on the end of the line.
  TPropertyValue StringValue() {
    std::u16string out;
    while (true) {
      if (Peek() == '\'') {
        ++FAt;
        const size_t start = FAt;
        std::string part;
        while (true) {
          if (AtEnd() || FText[FAt] == '\n') Fail("unterminated string");
          if (FText[FAt] == '\'') {
            if (FAt + 1 < FText.size() && FText[FAt + 1] == '\'') {
              part += '\'';
              FAt += 2;
              continue;
            }
            ++FAt;
            break;
          }
          part += FText[FAt++];
        }
        (void)start;
        // Widened once the quote has closed, because a character of several bytes must be decoded
        // as a whole.
        out += Widen(part);
      } else if (Peek() == '#') {
        ++FAt;
        const size_t start = FAt;
        while (!AtEnd() && FText[FAt] >= '0' && FText[FAt] <= '9') ++FAt;
        uint32_t code = 0;
        const auto [end, error] = std::from_chars(FText.data() + start, FText.data() + FAt, code);
        // Each code is one UTF-16 unit, so a character above U+FFFF takes two: #55357#56832 is
        // U+1F600.
        if (start == FAt || error != std::errc() || code > 0xFFFF) Fail("character code expected");
        (void)end;
        out += static_cast<char16_t>(code);
      } else {
        return out;
      }
    }
  }

  // A view: the text must outlive the reader.
  std::string_view FText;
  // Offset in bytes of the next unread character; it only moves forward.
  size_t FAt = 0;
};

// The counterpart of StringValue. Control characters are put outside the quotes as codes, which
// keeps the value on one line: a, LF, b becomes 'a'#10'b'. The flag open tells whether a quote
// still has to be closed.
std::string QuoteString(std::u16string_view AText) {
  if (AText.empty()) return "''";
  std::string out;
  bool open = false;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (c < 0x20 || c == 0x7F) {
      if (open) out += '\'';
      open = false;
      out += '#' + std::to_string(static_cast<unsigned>(c));
      continue;
    }
    if (!open) out += '\'';
    open = true;
    if (c == u'\'') {
      out += "''";
    } else {
      size_t end = i + 1;
      // A high surrogate goes to Narrow together with the unit after it, since the pair makes a
      // single UTF-8 character.
      if (c >= 0xD800 && c <= 0xDBFF && end < AText.size()) ++end;
      out += Narrow(AText.substr(i, end - i));
      i = end - 1;
    }
  }
  if (open) out += '\'';
  return out;
}

std::string ValueText(const TPropertyValue& AValue) {
  struct TVisitor {
    std::string operator()(bool A) const { return A ? "True" : "False"; }
    std::string operator()(int64_t A) const { return std::to_string(A); }
    std::string operator()(double A) const {
      char buffer[64];
      // Without a precision, to_chars gives the shortest digits that read back as the same double.
      // 5.0 comes out as 5 and gains its fraction below, while 1e+20 already shows what it is.
      const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, A);
      std::string text(buffer, error == std::errc() ? end : buffer);
      // A whole number still reads back as a number with a fraction.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    }
    std::string operator()(const std::u16string& A) const { return QuoteString(A); }
    std::string operator()(const TPropertyIdent& A) const { return Narrow(A.Name); }
  };
  return std::visit(TVisitor{}, AValue);
}

[[noreturn]] void RefuseNesting(std::u16string_view AWho) {
  throw EWriteError("Error writing " + Narrow(AWho) + ": objects nested deeper than " +
                    std::to_string(MaxObjectNesting) + " levels");
}

void WriteBag(const TComponentBag& ABag, int ADepth, std::string& AOut) {
  // Depth counts from 0 here and from 1 in ReadObject, so both allow the same number of levels and
  // no text is written that the reader would refuse as too deep.
  if (ADepth >= MaxObjectNesting) RefuseNesting(ABag.Name.empty() ? ABag.ClassName : ABag.Name);
  const std::string indent(static_cast<size_t>(ADepth) * 2, ' ');
  AOut += indent + "object ";
  if (!ABag.Name.empty()) AOut += Narrow(ABag.Name) + ": ";
  // A component of an unregistered class has an empty class name, but the reader needs an
  // identifier in this place.
  AOut += Narrow(ABag.ClassName.empty() ? u"TComponent" : ABag.ClassName) + "\n";
  for (const auto& [name, value] : ABag.Properties)
    AOut += indent + "  " + Narrow(name) + " = " + ValueText(value) + "\n";
  for (const TComponentBag& child : ABag.Children) WriteBag(child, ADepth + 1, AOut);
  AOut += indent + "end\n";
}

// --- the filers ---

class TBagReader final : public TFiler {
 public:
  using TFiler::TFiler;
  // Only collects the read procedures; ReadInto looks them up by name afterwards and calls those
  // its bag has a value for.
  void DefineProperty(std::u16string_view AName, TReaderProc AReadData, TWriterProc, bool) override {
    if (AReadData) Defined.emplace_back(std::u16string(AName), std::move(AReadData));
  }
  bool Reading() const noexcept override { return true; }
  std::vector<std::pair<std::u16string, TReaderProc>> Defined;
};

class TBagWriter final : public TFiler {
 public:
  TBagWriter(TComponent* ARoot, TComponentBag& ABag) : TFiler(ARoot), FBag(ABag) {}
  // Runs the write procedure at once, so defined properties follow the published ones already in
  // the bag. Without data the procedure is not called and no entry appears.
  void DefineProperty(std::u16string_view AName, TReaderProc, TWriterProc AWriteData, bool AHasData) override {
    if (AHasData && AWriteData) FBag.Properties.emplace_back(std::u16string(AName), AWriteData());
  }
  bool Reading() const noexcept override { return false; }

 private:
  TComponentBag& FBag;
};

// Applies a bag to a component, then to its children, depth first. Each component enters the
// loading state and joins ARead before its properties are set, so ARead lists parents ahead of
// their children for the second pass in ReadComponent. ARoot stays the same at every level: it
// owns what is made and is searched for what exists.
void ReadInto(TComponent& AComponent, const TComponentBag& ABag, TComponent& ARoot, std::vector<TComponent*>& ARead,
              TReadReport& AReport, int ADepth = 1) {
  AComponent.SetLoading(true);
  ARead.push_back(&AComponent);
  if (!ABag.Name.empty()) AComponent.Name = ABag.Name;
  TPublishedList published;
  AComponent.GetPublishedProperties(published);
  TBagReader reader(&ARoot);
  AComponent.DefineProperties(reader);
  // Taken after the name was assigned, so messages show the name from the bag; a nameless
  // component is reported by its class.
  const std::u16string who = AComponent.Name.empty() ? ABag.ClassName : AComponent.Name;
  for (const auto& [name, value] : ABag.Properties) {
    // One try per property: a value of the wrong kind, or a setter that throws, costs only that
    // property and adds one line to the report.
    try {
      // Published properties come before defined ones. One without a setter is passed over here,
      // so its name can still match a defined property.
      const auto it = std::find_if(published.begin(), published.end(),
                                   [&key = name](const TPublishedProperty& P) { return P.Set && SameName(P.Name, key); });
      if (it != published.end()) {
        it->Set(value);
        continue;
      }
      const auto def = std::find_if(reader.Defined.begin(), reader.Defined.end(),
                                    [&key = name](const auto& D) { return SameName(D.first, key); });
      if (def != reader.Defined.end()) def->second(value);
      else AReport.Errors.push_back(u"Error reading " + who + u"." + name + u": Property " + name + u" does not exist");
    } catch (const std::exception& e) {
      AReport.Errors.push_back(u"Error reading " + who + u"." + name + u": " + Widen(e.what()));
    }
  }
  // At the limit the component keeps the properties just read, and only its children are left out.
  if (!ABag.Children.empty() && ADepth >= MaxObjectNesting) {
    // Their children are not made: deeper nesting would run out of stack.
    AReport.Errors.push_back(u"Error reading " + who + u": objects nested deeper than " +
                             Widen(std::to_string(MaxObjectNesting)) + u" levels");
    return;
  }
  for (const TComponentBag& childBag : ABag.Children) {
    TComponent* child = nullptr;
    // A named child the root already has is filled in place instead of made again, so a bag can be
    // applied to components that exist. The search covers the root's list, not just the children
    // of this parent; a child without a name is made new.
    for (int32_t i = 0; i < ARoot.ComponentCount() && !child && !childBag.Name.empty(); ++i)
      if (SameName(ARoot.Components(i)->Name, childBag.Name)) child = ARoot.Components(i);
    if (!child) {
      const TComponentFactory factory = FindComponentClass(childBag.ClassName);
      // With no factory the whole branch is skipped, its children included, and reading goes on
      // with the next sibling.
      if (!factory) {
        AReport.Errors.push_back(u"Class " + childBag.ClassName + u" not found");
        continue;
      }
      child = factory(&ARoot);
    }
    auto* control = dynamic_cast<TControl*>(child);
    // The parent is set before the child's own properties are read, so its setters run with the
    // parent in place. A child that is no TControl, or lies under something that is no
    // TWinControl, gets no parent.
    if (auto* parent = dynamic_cast<TWinControl*>(&AComponent); control && parent && control->Parent() != parent)
      control->SetParent(parent);
    ReadInto(*child, childBag, ARoot, ARead, AReport, ADepth + 1);
  }
}

// Collects what ReadInto needs to restore a component. The component itself chooses, through
// GetChildren, which children are saved and in which order.
TComponentBag WriteFrom(TComponent& AComponent, TComponent& ARoot, int ADepth = 1) {
  // Needed besides the test in WriteBag, because this recursion has finished before WriteBag sees
  // the bag.
  if (ADepth > MaxObjectNesting) RefuseNesting(AComponent.Name);
  TComponentBag bag;
  bag.Name = AComponent.Name;
  bag.ClassName = ComponentClassName(AComponent);
  TPublishedList published;
  AComponent.GetPublishedProperties(published);
  for (const TPublishedProperty& property : published) {
    // A property without a setter could not be read back, so it is not saved.
    if (!property.Set || !property.Stored || !property.Get) continue;
    TPropertyValue value = property.Get();
    // Values of different kinds are unequal, so a default must be of the kind Get returns: an
    // integer 5 would not match a double 5.0, and the property would be written.
    if (property.Default && *property.Default == value) continue;
    bag.Properties.emplace_back(property.Name, std::move(value));
  }
  TBagWriter writer(&ARoot, bag);
  AComponent.DefineProperties(writer);
  AComponent.GetChildren([&](TComponent* AChild) { bag.Children.push_back(WriteFrom(*AChild, ARoot, ADepth + 1)); },
                         &ARoot);
  return bag;
}

}  // namespace

bool PropertyAsBool(const TPropertyValue& AValue) {
  if (const bool* value = std::get_if<bool>(&AValue)) return *value;
  WrongKind("Boolean");
}

int64_t PropertyAsInt(const TPropertyValue& AValue) {
  if (const int64_t* value = std::get_if<int64_t>(&AValue)) return *value;
  WrongKind("integer");
}

// The one accessor that converts: a whole number is stored as an integer, so "5" in the text must
// also suit a property of type double.
double PropertyAsDouble(const TPropertyValue& AValue) {
  if (const double* value = std::get_if<double>(&AValue)) return *value;
  if (const int64_t* value = std::get_if<int64_t>(&AValue)) return static_cast<double>(*value);
  WrongKind("number");
}

std::u16string PropertyAsString(const TPropertyValue& AValue) {
  if (const std::u16string* value = std::get_if<std::u16string>(&AValue)) return *value;
  WrongKind("string");
}

// A set passes as well, because its bracketed text is kept as an identifier; PublishSet relies on
// this.
std::u16string PropertyAsIdent(const TPropertyValue& AValue) {
  if (const TPropertyIdent* value = std::get_if<TPropertyIdent>(&AValue)) return value->Name;
  WrongKind("identifier");
}

// The first match wins. The pointer leads into Properties and is stale once that list changes;
// null means no such property.
const TPropertyValue* TComponentBag::Find(std::u16string_view AName) const {
  for (const auto& [name, value] : Properties)
    if (SameName(name, AName)) return &value;
  return nullptr;
}

// A byte order mark is dropped first, since the opening keyword could not match behind it. The
// text must hold exactly one outermost object with nothing but blanks after it.
TComponentBag ParseComponentText(std::string_view AText) {
  if (AText.substr(0, 3) == "\xEF\xBB\xBF") AText.remove_prefix(3);
  TTextReader reader(AText);
  TComponentBag bag = reader.ReadObject();
  reader.ExpectEnd();
  return bag;
}

std::string ComponentBagToText(const TComponentBag& ABag) {
  std::string out;
  WriteBag(ABag, 0, out);
  return out;
}

// PublishInt, PublishDouble and PublishString follow the same pattern: Get wraps the value, Set
// unwraps it and throws on a wrong kind. Without ASet the property stays read-only, so ReadInto
// does not match it and WriteFrom does not save it.
TPublishedProperty PublishBool(std::u16string AName, std::function<bool()> AGet, std::function<void(bool)> ASet,
                               std::optional<bool> ADefault) {
  TPublishedProperty property{std::move(AName), [AGet] { return TPropertyValue(AGet()); }, nullptr, std::nullopt};
  if (ASet) property.Set = [ASet](const TPropertyValue& AValue) { ASet(PropertyAsBool(AValue)); };
  if (ADefault) property.Default = TPropertyValue(*ADefault);
  return property;
}

TPublishedProperty PublishInt(std::u16string AName, std::function<int64_t()> AGet, std::function<void(int64_t)> ASet,
                              std::optional<int64_t> ADefault) {
  TPublishedProperty property{std::move(AName), [AGet] { return TPropertyValue(AGet()); }, nullptr, std::nullopt};
  if (ASet) property.Set = [ASet](const TPropertyValue& AValue) { ASet(PropertyAsInt(AValue)); };
  if (ADefault) property.Default = TPropertyValue(*ADefault);
  return property;
}

TPublishedProperty PublishDouble(std::u16string AName, std::function<double()> AGet, std::function<void(double)> ASet,
                                 std::optional<double> ADefault) {
  TPublishedProperty property{std::move(AName), [AGet] { return TPropertyValue(AGet()); }, nullptr, std::nullopt};
  if (ASet) property.Set = [ASet](const TPropertyValue& AValue) { ASet(PropertyAsDouble(AValue)); };
  if (ADefault) property.Default = TPropertyValue(*ADefault);
  return property;
}

TPublishedProperty PublishString(std::u16string AName, std::function<std::u16string()> AGet,
                                 std::function<void(const std::u16string&)> ASet,
                                 std::optional<std::u16string> ADefault) {
  TPublishedProperty property{std::move(AName), [AGet] { return TPropertyValue(AGet()); }, nullptr, std::nullopt};
  if (ASet) property.Set = [ASet](const TPropertyValue& AValue) { ASet(PropertyAsString(AValue)); };
  if (ADefault) property.Default = TPropertyValue(*ADefault);
  return property;
}

// Values are indexes into ANames: with the names alNone and alTop, a getter returning 1 is written
// as alTop, and reading alTop calls ASet(1). An unknown name throws before ASet is called.
TPublishedProperty PublishEnum(std::u16string AName, std::vector<std::u16string> ANames, std::function<int32_t()> AGet,
                               std::function<void(int32_t)> ASet, std::optional<int32_t> ADefault) {
  // Get and Set share one list, so copying the property does not copy the names.
  auto names = std::make_shared<std::vector<std::u16string>>(std::move(ANames));
  TPublishedProperty property{std::move(AName), nullptr, nullptr, std::nullopt};
  property.Get = [names, AGet]() -> TPropertyValue {
    const int32_t value = AGet();
    if (value >= 0 && value < static_cast<int32_t>(names->size()))
      return TPropertyIdent{(*names)[static_cast<size_t>(value)]};
    return int64_t{value};
  };
  if (ASet)
    property.Set = [names, ASet](const TPropertyValue& AValue) {
      const std::u16string name = PropertyAsIdent(AValue);
      for (size_t i = 0; i < names->size(); ++i)
        if (SameName((*names)[i], name)) return ASet(static_cast<int32_t>(i));
      throw EReadError("Invalid property value: " + Narrow(name));
    };
  // A default outside the list is dropped; WriteFrom then has nothing to compare with and writes
  // the property at any value.
  if (ADefault && *ADefault >= 0 && *ADefault < static_cast<int32_t>(names->size()))
    property.Default = TPropertyIdent{(*names)[static_cast<size_t>(*ADefault)]};
  return property;
}

// Bit i stands for ANames[i]: with fsBold, fsItalic and fsUnderline, the bits 5 are written as
// [fsBold, fsUnderline] and read back as 5; no bits give []. Names beyond the first 32 have no bit
// and are ignored.
TPublishedProperty PublishSet(std::u16string AName, std::vector<std::u16string> ANames, std::function<uint32_t()> AGet,
                              std::function<void(uint32_t)> ASet, std::optional<uint32_t> ADefault) {
  auto names = std::make_shared<std::vector<std::u16string>>(std::move(ANames));
  const auto text = [names](uint32_t ABits) -> TPropertyValue {
    std::u16string out = u"[";
    for (size_t i = 0; i < names->size() && i < 32; ++i) {
      if (!(ABits >> i & 1u)) continue;
      if (out.size() > 1) out += u", ";
      out += (*names)[i];
    }
    return TPropertyIdent{out + u"]"};
  };
  TPublishedProperty property{std::move(AName), [AGet, text] { return text(AGet()); }, nullptr, std::nullopt};
  if (ASet)
    property.Set = [names, ASet](const TPropertyValue& AValue) {
      if (const int64_t* bits = std::get_if<int64_t>(&AValue)) {
        // A plain number is taken as the bits, cut to those that have a name: three names give the
        // mask 7, so 9 becomes 1.
        const uint64_t mask = names->size() >= 32 ? 0xFFFFFFFFu : (uint64_t{1} << names->size()) - 1;
        return ASet(static_cast<uint32_t>(static_cast<uint64_t>(*bits) & mask));
      }
      const std::u16string list = PropertyAsIdent(AValue);
      if (list.size() < 2 || list.front() != u'[' || list.back() != u']')
        throw EReadError("Invalid property value: " + Narrow(list));
      uint32_t result = 0;
      size_t at = 1;
      while (at < list.size() - 1) {
        size_t end = list.find(u',', at);
        // The last item has no comma after it and ends at the closing bracket. In [fsBold,
        // fsItalic] the items run from 1 to 7 and from 8 to 17.
        if (end == std::u16string::npos || end > list.size() - 1) end = list.size() - 1;
        std::u16string_view item(list.data() + at, end - at);
        while (!item.empty() && item.front() == u' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == u' ') item.remove_suffix(1);
        at = end + 1;
        // Empty items are passed over, so [] gives 0 and a trailing comma does no harm.
        if (item.empty()) continue;
        size_t i = 0;
        while (i < names->size() && i < 32 && !SameName((*names)[i], item)) ++i;
        if (i == names->size() || i == 32) throw EReadError("Invalid property value: " + Narrow(item));
        result |= 1u << i;
      }
      // Reached only when each name was known, so a bad list leaves the property as it was.
      ASet(result);
    };
  // Built by the same function as Get, so equal bits give equal text when WriteFrom compares the
  // two.
  if (ADefault) property.Default = text(*ADefault);
  return property;
}

// Registering a name again swaps its factory, so later reads make the new class. The earlier type
// keeps its entry in Names, and its instances are still written under that name.
void RegisterComponentClass(const std::u16string& AClassName, const std::type_info& AType, TComponentFactory AFactory) {
  TRegistry& registry = Registry();
  registry.Names[std::type_index(AType)] = AClassName;
  for (auto& [name, factory] : registry.Factories)
    if (SameName(name, AClassName)) {
      factory = std::move(AFactory);
      return;
    }
  registry.Factories.emplace_back(AClassName, std::move(AFactory));
}

// Returns a copy, empty when the class is unknown; callers must test it before calling.
TComponentFactory FindComponentClass(std::u16string_view AClassName) {
  for (const auto& [name, factory] : Registry().Factories)
    if (SameName(name, AClassName)) return factory;
  return nullptr;
}

std::u16string ComponentClassName(const TComponent& AComponent) {
  const TRegistry& registry = Registry();
  // typeid looks at the object's own class, so an instance of an unregistered class derived from
  // TButton gives an empty name, not TButton.
  const auto it = registry.Names.find(std::type_index(typeid(AComponent)));
  return it == registry.Names.end() ? std::u16string() : it->second;
}

// Works in two passes: first the whole tree gets its properties, then Loaded runs on the
// components in reading order, so a Loaded can count on values set anywhere in the tree.
// AComponent is both the target and the root.
TReadReport ReadComponent(TComponent& AComponent, const TComponentBag& ABag) {
  TReadReport report;
  std::vector<TComponent*> read;
  std::vector<std::shared_ptr<const bool>> alive;
  ReadInto(AComponent, ABag, AComponent, read, report);
  for (TComponent* component : read) {
    // The tokens are gathered before the first Loaded runs, because a Loaded may destroy a control
    // further down the list; its token then reads false and the loop passes it by.
    if (auto* control = dynamic_cast<TControl*>(component)) alive.push_back(control->AliveToken());
    else alive.push_back(nullptr);
  }
  for (size_t i = 0; i < read.size(); ++i) {
    if (alive[i] && !*alive[i]) continue;
    read[i]->Loaded();
    read[i]->SetLoading(false);
  }
  return report;
}

TComponentBag WriteComponent(TComponent& AComponent) { return WriteFrom(AComponent, AComponent); }

}  // namespace Vcl
