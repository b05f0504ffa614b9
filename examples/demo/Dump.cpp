/*
 * Writes a workbook as tab-separated text, counts its cells, and escapes text for the dump and the
 * terminal. DumpWorkbook walks the sheets and their cells; ValueText turns each shown value into
 * UTF-8, and texts pass through EscapeDumpText, which cuts them and hands them to
 * EscapeUnsafeUnits. Because tabs and line feeds are escaped there, a cell's text cannot break the
 * columns or lines. EscapeTerminalText takes another path, through the assistant's own display
 * rule.
 */
#include "Dump.hpp"

#include "Quadrivon.AI.Consent.hpp"

using namespace Quadrivon;

namespace Demo {

namespace {

// Judges one UTF-16 unit by itself, so every surrogate counts as unsafe. The caller must take
// whole pairs out first, or each character beyond the first plane would be escaped as two halves.
bool IsTerminalUnsafe(char16_t AUnit) noexcept {
  return AUnit < 0x20 || (AUnit >= 0x7F && AUnit <= 0x9F) || AUnit == 0x061C || AUnit == 0x200E || AUnit == 0x200F ||
         (AUnit >= 0x202A && AUnit <= 0x202E) || (AUnit >= 0x2066 && AUnit <= 0x2069) ||
         (AUnit >= 0xD800 && AUnit <= 0xDFFF);
}

}  // namespace

std::u16string EscapeTerminalText(std::u16string_view AText, bool AKeepLineBreaks) {
  return QuadrivonAIEscapeForDisplay(AText, AKeepLineBreaks);
}

std::u16string EscapeUnsafeUnits(std::u16string_view AText, bool ADumpEscapes) {
  static constexpr char16_t Hex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(AText.size());
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    // U+1F600 arrives as D83D DE00: both units are copied and the index steps over the second. A
    // D83D without its partner falls through to the escape below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF) {
      out += c;
      out += AText[++i];
    } else if (ADumpEscapes && (c == u'\t' || c == u'\n' || c == u'\r' || c == u'\\' || c == 0)) {
      // The backslash is escaped too, so a typed backslash followed by n comes out with two
      // backslashes and differs from a real line feed.
      out += u'\\';
      out += c == u'\t' ? u't' : c == u'\n' ? u'n' : c == u'\r' ? u'r' : c == 0 ? u'0' : u'\\';
    } else if (IsTerminalUnsafe(c) && (ADumpEscapes || (c != u'\n' && c != u'\t'))) {
      out += u"\\u";
      // Highest four bits first, always four digits: 0x202E gives 2, 0, 2, E.
      for (int shift = 12; shift >= 0; shift -= 4) out += Hex[(c >> shift) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The cut counts units before escaping, so the result can be longer than the limit.
std::string EscapeDumpText(std::u16string_view AText) {
  if (AText.size() > MaxDumpTextLength) {
    AText = AText.substr(0, MaxDumpTextLength);
    // Never half a surrogate pair.
    if (AText.back() >= 0xD800 && AText.back() <= 0xDBFF) AText.remove_suffix(1);
  }
  return Utf16ToUtf8(EscapeUnsafeUnits(AText, true));
}

namespace {

const char* KindName(TCellValueKind AKind) {
  switch (AKind) {
    case cvkNumber: return "number";
    case cvkText: return "text";
    case cvkBoolean: return "boolean";
    case cvkError: return "error";
    default: return "empty";
  }
}

// Cells often share one text (a shared string): the last long text escaped is kept and handed
// out again while the next cells hold the same characters.
class TEscapedTextCache {
 public:
  // Compares address and length, not characters, so a hit costs no scan of the text; equal
  // characters stored elsewhere are escaped anew. The reference returned holds only until the next
  // miss overwrites FEscaped.
  const std::string& Get(const TSharedText& AText) {
    if (AText.data() != FData || AText.size() != FSize) {
      FEscaped = EscapeDumpText(AText.View());
      FData = AText.data();
      FSize = AText.size();
      FText = AText;  // keeps the characters, so the address cannot be reused by another text
    }
    return FEscaped;
  }

 private:
  TSharedText FText;
  const char16_t* FData = nullptr;
  std::size_t FSize = 0;
  std::string FEscaped;
};

std::string ValueText(const TCellValue& AValue, TEscapedTextCache& ACache) {
  switch (AValue.Kind) {
    case cvkNumber: return DoubleToShortest(AValue.Number);
    case cvkBoolean: return AValue.BooleanValue ? "TRUE" : "FALSE";
    case cvkError: return Utf16ToUtf8(ErrorCodeToString(AValue.ErrorCode));
    // Only texts above 256 units use the cache, so short ones in between do not push out the long
    // text it keeps.
    case cvkText: return AValue.Text.size() > 256 ? ACache.Get(AValue.Text) : EscapeDumpText(AValue.Text);
    default: return "";
  }
}

// A text shown under the General or text format shows as it stands: its escaped value serves as
// the display column too, so a long text is neither formatted nor escaped twice.
bool ShowsTextAsIs(const TWorksheet& ASheet, const TCellAddress& AAddress, const TCellValue& AShown,
                   const TQuadrivonStyleSheet* AStyles) {
  if (AShown.Kind != cvkText) return false;
  const std::u16string format = ASheet.ResolveFormat(AAddress, AStyles).NumberFormat;
  return format.empty() || format == u"@" || SameTextAscii(format, u"General");
}

}  // namespace

void DumpWorkbook(const TWorkbook& AWorkbook, std::FILE* AOut) {
  const TQuadrivonStyleSheet* styles = &AWorkbook.StyleSheet();
  TEscapedTextCache cache;
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
    const TWorksheet* sheet = AWorkbook.GetSheet(i);
    const std::string name = EscapeDumpText(sheet->Name());
    sheet->ForEachCell([&](const TCellAddress& AAddress, const TCell& ACell) {
      const bool isFormula = ACell.Value.Kind == cvkFormula;
      // A formula is shown by its cached result; without one it still gets a line, with kind
      // "empty" and a blank value.
      const TCellValue shown =
          isFormula ? (ACell.HasCachedValue ? ACell.CachedValue : TCellValue::Empty()) : ACell.Value;
      if (!isFormula && shown.IsEmpty()) return;  // a cell holding only a format
      const std::string value = ValueText(shown, cache);
      const bool asIs = ShowsTextAsIs(*sheet, AAddress, shown, styles);
      const std::string display = asIs ? std::string() : EscapeDumpText(sheet->GetDisplayText(AAddress, styles));
      // The kind is that of the shown value: a formula whose cached result is a number reads
      // "number", and its formula follows in the fifth column.
      const std::string head = name + '\t' + Utf16ToUtf8(AAddress.ToA1()) + '\t' + KindName(shown.Kind) + '\t';
      const std::string formula = isFormula ? EscapeDumpText(ACell.Value.Formula) : std::string();
      std::fwrite(head.data(), 1, head.size(), AOut);
      std::fwrite(value.data(), 1, value.size(), AOut);
      std::fputc('\t', AOut);
      std::fwrite(formula.data(), 1, formula.size(), AOut);
      std::fputc('\t', AOut);
      const std::string& shownText = asIs ? value : display;
      std::fwrite(shownText.data(), 1, shownText.size(), AOut);
      std::fputc('\n', AOut);
    });
  }
}

TWorkbookCounts CountWorkbook(const TWorkbook& AWorkbook) {
  TWorkbookCounts counts;
  counts.Sheets = AWorkbook.SheetCount();
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
    // Straight from the store: counting needs no copy of each cell.
    for (const TCellStore::TEntry& e : AWorkbook.GetSheet(i)->Cells()) {
      // Every stored entry counts, without the dump's test for empty values.
      ++counts.Cells;
      if (e.IsFormula()) ++counts.Formulas;
    }
  }
  return counts;
}

}  // namespace Demo
