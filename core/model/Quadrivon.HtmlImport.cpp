/*
 * Picks the n-th table or list out of HTML text by scanning for tags, without building a document
 * tree. One search finds an opening tag, a second counts nested tags of the same name to find
 * where that element ends, and the scan then resumes behind it. A chosen list is copied out and
 * its items are cut from the copy in the same way, then reduced to plain text.
 */
#include "Quadrivon.HtmlImport.hpp"

#include <initializer_list>

#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Positions are 0-based here.
constexpr std::size_t NoPos = std::u16string_view::npos;

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// AName must be in lower case, since only the HTML side is folded. The character after the name
// may not be a letter or digit, so "table" does not match "<tablet>".
bool NameAt(std::u16string_view AHtml, std::size_t AAt, std::u16string_view AName) {
  if (AAt + AName.size() >= AHtml.size()) return false;  // the character after the name must exist
  for (std::size_t i = 0; i < AName.size(); ++i) {
    char16_t c = AHtml[AAt + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != AName[i]) return false;
  }
  return !IsAsciiAlnum(AHtml[AAt + AName.size()]);
}

bool IsOpenTagAt(std::u16string_view AHtml, std::size_t AAt, std::u16string_view AName) {
  return AHtml[AAt] == u'<' && NameAt(AHtml, AAt + 1, AName);
}

bool IsCloseTagAt(std::u16string_view AHtml, std::size_t AAt, std::u16string_view AName) {
  return AHtml[AAt] == u'<' && AAt + 1 < AHtml.size() && AHtml[AAt + 1] == u'/' && NameAt(AHtml, AAt + 2, AName);
}

bool IsSelfClosing(std::u16string_view AHtml, std::size_t AStart, std::size_t AGt) {
  return AGt > AStart && AHtml[AGt - 1] == u'/';
}

// The position of the ">" that ends the element opened at AAt.
bool FindElementEnd(std::u16string_view AHtml, std::size_t AAt, std::u16string_view AName, std::size_t& AEnd) {
  std::size_t gt = AHtml.find(u'>', AAt);
  if (gt == NoPos) return false;
  if (IsSelfClosing(AHtml, AAt, gt)) {
    AEnd = gt;
    return true;
  }
  // Only tags called AName change the depth. For "li" in "<li>a<ul><li>b</li></ul></li>" it goes
  // 1, 2, 1, 0, so the last "</li>" is the end.
  std::size_t depth = 1;
  std::size_t q = gt + 1;
  while (q < AHtml.size()) {
    // Only a "<" can start a tag: jump to the next one.
    q = AHtml.find(u'<', q);
    if (q == NoPos) return false;
    if (IsOpenTagAt(AHtml, q, AName)) {
      gt = AHtml.find(u'>', q);
      if (gt == NoPos) return false;
      if (!IsSelfClosing(AHtml, q, gt)) ++depth;
      q = gt + 1;
    } else if (IsCloseTagAt(AHtml, q, AName)) {
      gt = AHtml.find(u'>', q);
      if (gt == NoPos) return false;
      if (--depth == 0) {
        AEnd = gt;
        return true;
      }
      q = gt + 1;
    } else {
      ++q;
    }
  }
  return false;
}

bool FindNthElement(std::u16string_view AHtml, int32_t AN, std::initializer_list<std::u16string_view> ANames,
                    std::u16string& AText) {
  if (AN < 1) return false;
  int32_t count = 0;
  std::size_t p = 0;
  while (p < AHtml.size()) {
    p = AHtml.find(u'<', p);
    if (p == NoPos) return false;
    bool opened = false;
    for (std::u16string_view name : ANames) {
      if (!IsOpenTagAt(AHtml, p, name)) continue;
      opened = true;
      std::size_t end = 0;
      // An element that is never closed ends the whole search, even if complete ones follow.
      if (!FindElementEnd(AHtml, p, name, end)) return false;
      if (++count == AN) {
        AText.assign(AHtml.substr(p, end - p + 1));
        return true;
      }
      // Continuing behind the element leaves nested ones uncounted: after a table that holds
      // another, number 2 is the next table outside it.
      p = end + 1;
      break;
    }
    if (!opened) ++p;
  }
  return false;
}

}  // namespace

bool TryExtractNthHtmlTable(std::u16string_view AHtml, int32_t AN, std::u16string& ATableHtml) {
  ATableHtml.clear();
  return FindNthElement(AHtml, AN, {u"table"}, ATableHtml);
}

bool TryExtractNthHtmlList(std::u16string_view AHtml, int32_t AN, std::vector<std::u16string>& AItems) {
  AItems.clear();
  std::u16string list;
  // Both kinds of list share one count, in document order.
  if (!FindNthElement(AHtml, AN, {u"ul", u"ol"}, list)) return false;
  std::size_t p = 0;
  while (p < list.size()) {
    p = list.find(u'<', p);
    if (p == NoPos) break;
    if (!IsOpenTagAt(list, p, u"li")) {
      ++p;
      continue;
    }
    std::size_t end = 0;
    // An item without its end tag stops the loop; the items already read are kept.
    if (!FindElementEnd(list, p, u"li", end)) break;
    // A list nested in an item stays part of that item's text.
    AItems.emplace_back(TrimBlanks(HtmlToPlain(std::u16string_view(list).substr(p, end - p + 1))));
    p = end + 1;
  }
  return !AItems.empty();
}

bool TryParseImportHtmlTable(std::u16string_view ATableHtml, THtmlPastedRows& ARows) {
  ARows.clear();
  return TryParseHtmlTable(ATableHtml, ARows) && !ARows.empty();
}

}  // namespace Quadrivon
