#include "Quadrivon.Formula.Compat.hpp"

#include <array>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr std::array<std::u16string_view, 8> UnwrappedFunctions{
    u"SPARKLINE(",  u"QUERY(",      u"GOOGLEFINANCE(", u"IMPORTXML(",
    u"IMPORTHTML(", u"IMPORTDATA(", u"IMPORTFEED(",    u"IMPORTRANGE(",
};

// The content of the string literal that starts at AText[AQuote] (a double quote), with doubled
// quotes made single; false when the literal is not terminated.
bool ReadStringLiteral(std::u16string_view AText, size_t AQuote, std::u16string& AContent) {
  AContent.clear();
  for (size_t i = AQuote + 1; i < AText.size(); ++i) {
    if (AText[i] != u'"') {
      AContent.push_back(AText[i]);
    } else if (i + 1 < AText.size() && AText[i + 1] == u'"') {
      AContent.push_back(u'"');
      ++i;
    } else {
      return true;
    }
  }
  return false;
}

// The text of the first argument of the dummy function when it is a string literal.
bool ExtractWrappedText(std::u16string_view AFormula, std::u16string& AWrapped) {
  std::u16string_view text = TrimBlanks(AFormula);
  if (!text.empty() && text.front() == u'=') text.remove_prefix(1);
  const std::u16string lower = AsciiLowerCase(text);
  size_t at = lower.find(u"__xludf.dummyfunction(");
  size_t open = at == std::u16string::npos ? std::u16string::npos : at + 21;
  if (open == std::u16string::npos) {
    at = lower.find(u"_xludf.dummyfunction(");
    if (at == std::u16string::npos) return false;
    open = at + 20;
  }
  size_t i = open + 1;
  while (i < text.size() && text[i] <= u' ') ++i;
  if (i >= text.size() || text[i] != u'"') return false;
  return ReadStringLiteral(text, i, AWrapped) && !TrimBlanks(AWrapped).empty();
}

}  // namespace

std::u16string UnwrapXlUdfDummyFunction(std::u16string_view AFormula) {
  std::u16string wrapped;
  if (!ExtractWrappedText(AFormula, wrapped)) return std::u16string(AFormula);
  const std::u16string_view inner = TrimBlanks(wrapped);
  for (std::u16string_view name : UnwrappedFunctions)
    if (StartsWithAscii(inner, name)) return u"=" + std::u16string(inner);
  return std::u16string(AFormula);
}

std::u16string OdsSeparatorsToExcel(std::u16string_view AFormula) {
  std::u16string out(AFormula);
  bool inString = false;
  int depth = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (inString) {
      if (c == u'"') {
        if (i + 1 < out.size() && out[i + 1] == u'"')
          ++i;
        else
          inString = false;
      }
    } else if (c == u'"') {
      inString = true;
    } else if (c == u'{') {
      ++depth;
    } else if (c == u'}') {
      if (depth > 0) --depth;
    } else if (c == u';' && depth == 0) {
      out[i] = u',';
    }
  }
  return out;
}

}  // namespace Quadrivon
