/*
 * Turns the shared-strings XML of a workbook into a table of texts addressed by index, and finds
 * the index of a given text. LoadFromXml streams the part and passes each "si" element to
 * ReadScannedItem, which stores a simple text directly or has the element parsed and given to
 * AddItem. Either way one "si" adds one entry, even when it holds no text, so later indexes do not
 * shift. Formatted runs live in a map beside the texts, under the same index.
 */
#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"

#include <algorithm>
#include <stdexcept>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"

namespace Quadrivon {

namespace {

bool HasChild(TXmlNode ANode, std::u16string_view AName) { return static_cast<bool>(XlsxFindChild(ANode, AName)); }

TRichStringRun ReadRun(TXmlNode ARun, TXlsxPalette APalette) {
  TRichStringRun run;
  if (TXmlNode props = XlsxFindChild(ARun, u"rPr")) {
    // Set even for an empty "rPr"; AddItem uses it to keep a single run as rich.
    run.HasFont = true;
    run.HasName = HasChild(props, u"rFont") || HasChild(props, u"name");
    run.HasSize = HasChild(props, u"sz");
    run.HasBold = HasChild(props, u"b");
    run.HasItalic = HasChild(props, u"i");
    run.HasUnderline = HasChild(props, u"u");
    run.HasStrike = HasChild(props, u"strike");
    run.HasColor = HasChild(props, u"color");
    run.HasScript = HasChild(props, u"vertAlign");
    run.HasOutline = HasChild(props, u"outline");
    run.HasShadow = HasChild(props, u"shadow");
    run.HasCondense = HasChild(props, u"condense");
    run.HasExtend = HasChild(props, u"extend");
    // Properties the run leaves out keep the default font's values here, so only the flags tell
    // them from values the run sets.
    run.Font = XlsxParseFontNode(props, TCellFontInfo::Default(), APalette);
  }
  const TXmlNode t = XlsxFindChild(ARun, u"t");
  run.Text = t ? XlsxNodeText(t, true) : XlsxCollectLocalText(ARun, u"t", true);
  return run;
}

}  // namespace

void TSharedStringTable::Clear() {
  FTexts.clear();
  FRuns.clear();
  FIndexByText.clear();
  // Must return to 0 with the texts, or EnsureIndex would pass over the first entries added
  // afterwards.
  FIndexedCount = 0;
}

int32_t TSharedStringTable::AddShared(TSharedText AText) {
  FTexts.push_back(std::move(AText));
  return Count() - 1;
}

int32_t TSharedStringTable::Add(std::u16string_view AText) { return AddShared(TSharedText(AText)); }

void TSharedStringTable::EnsureIndex() {
  // Resumes where the last call stopped. try_emplace keeps the first index of a repeated text:
  // plain entries "a", "b", "a" map "a" to 0.
  for (; FIndexedCount < FTexts.size(); ++FIndexedCount) {
    // The views point into the items' shared texts, which never move.
    if (!FRuns.contains(static_cast<int32_t>(FIndexedCount)))
      FIndexByText.try_emplace(FTexts[FIndexedCount].View(), static_cast<int32_t>(FIndexedCount));
  }
}

int32_t TSharedStringTable::FindOrAdd(std::u16string_view AText) {
  // Catches up with entries appended since the last call; without it a text already loaded could
  // be stored again.
  EnsureIndex();
  if (const auto it = FIndexByText.find(AText); it != FIndexByText.end()) return it->second;
  const int32_t index = Add(AText);
  EnsureIndex();
  return index;
}

int32_t TSharedStringTable::AddRich(std::vector<TRichStringRun> ARuns, std::u16string_view APlain) {
  FTexts.emplace_back(APlain);
  try {
    FRuns.emplace(Count() - 1, std::move(ARuns));
  } catch (...) {
    // A text left without its runs would pass for a plain entry.
    FTexts.pop_back();
    throw;
  }
  return Count() - 1;
}

TSharedStringItem TSharedStringTable::GetItem(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw std::out_of_range("Shared string index out of range (" + std::to_string(AIndex) + ")");
  const std::vector<TRichStringRun>* runs = RichRuns(AIndex);
  return {FTexts[static_cast<std::size_t>(AIndex)], runs ? *runs : std::vector<TRichStringRun>{}, runs != nullptr};
}

void TSharedStringTable::AddItem(TXmlNode AItem) {
  std::vector<TRichStringRun> runs;
  std::u16string plain;
  for (TXmlNode child : AItem.children()) {
    if (child.type() != pugi::node_element) continue;
    if (XmlLocalNameIs(child, "t")) {
      plain = XlsxNodeText(child, true);
      break;
    }
    if (!XmlLocalNameIs(child, "r")) continue;  // phonetic runs and properties
    TRichStringRun run = ReadRun(child, FPalette);
    if (run.Text.empty()) continue;
    plain += run.Text;
    runs.push_back(std::move(run));
  }
  // A lone run without properties is stored as plain, so FindOrAdd can find it; two unformatted
  // runs stay rich.
  if (runs.size() >= 2 || (runs.size() == 1 && runs[0].HasFont)) AddRich(std::move(runs), plain);
  else Add(std::u16string_view(plain));
}

// Nearly every item is "<si><t>text</t></si>": its text is taken as it streams past. An item
// whose first child is anything else is gathered as written and read as a document.
void TSharedStringTable::ReadScannedItem(TXmlScanner& AScanner, std::string& ARaw, std::string& AText) {
  enum { undecided, plain, other } kind = undecided;
  bool textDone = false;
  ARaw.assign(AScanner.Raw());
  AText.clear();
  const int32_t itemDepth = AScanner.Depth();
  for (;;) {
    const TXmlScanEvent event = AScanner.Next();
    if (kind == other) ARaw.append(AScanner.Raw());
    // The depth has already dropped at an end tag: for an "si" at depth 2, its own end reports 1
    // and that of its "t" reports 2.
    if (event == xseEndElement && AScanner.Depth() == itemDepth - 1) break;
    if (kind == undecided && event == xseStartElement) {
      kind = AScanner.LocalNameIs("t") ? plain : other;
      // This start tag arrived while the kind was undecided, so the append above missed it.
      if (kind == other) ARaw.append(AScanner.Raw());
    } else if (kind == plain && !textDone) {
      if (event == xseText && AScanner.Depth() > itemDepth) AText += AScanner.Text();
      // Text after the first "t", such as a phonetic run's, is not added to the entry.
      if (event == xseEndElement && AScanner.Depth() == itemDepth) textDone = true;
    }
  }
  if (kind == other) {
    const TXmlDocument doc = LoadXmlDocument(std::string_view(ARaw));
    AddItem(doc->document_element());
    return;
  }
  bool ascii = true;
  for (char c : AText) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // ASCII bytes equal their UTF-16 units, so widening replaces the conversion.
  if (ascii) FWide.assign(AText.begin(), AText.end());
  else FWide = Utf8ToUtf16(AText);
  AddShared(FWide.find_first_of(u"_\r") == std::u16string::npos ? TSharedText(FWide)
                                                                : TSharedText(XlsxUnescapeText(FWide, true)));
}

// The count the part announces, believed only up to a few million entries.
void TSharedStringTable::ReserveFor(const TXmlScanner& AScanner) {
  const TXmlScanAttribute* count = AScanner.FindAttribute("uniqueCount");
  if (!count) count = AScanner.FindAttribute("count");
  // Without a positive, readable count nothing is reserved and the vector just grows as entries
  // come. A count of 5,000,000 is cut to 4,194,304.
  int64_t n = 0;
  if (count && TryParseInt64(Utf8ToUtf16(count->RawValue), n) && n > 0)
    FTexts.reserve(FTexts.size() + static_cast<std::size_t>(std::min<int64_t>(n, int64_t(1) << 22)));
}

void TSharedStringTable::LoadFromXml(const TXmlScanner::TSource& ASource) {
  TXmlScanner scanner(ASource);
  std::string raw, text;
  for (;;) {
    const TXmlScanEvent event = scanner.Next();
    if (event == xseEnd) return;
    if (event == xseStartElement && scanner.Depth() == 1) ReserveFor(scanner);
    if (event != xseStartElement || scanner.Depth() != 2) continue;
    if (!scanner.LocalNameIs("si")) {
      SkipXmlElement(scanner, nullptr);
      continue;
    }
    // Tested before the entry is read, so exactly 16,777,216 entries still load; entries already
    // in the table count too.
    if (Count() >= MaxLoadedItems)
      throw EXlsxPackageError("The shared-string table of the XLSX package holds more than " +
                              std::to_string(MaxLoadedItems) + " entries, more than its sheets can use");
    // Consumes everything up to the closing "si" tag, so the loop goes on at the next sibling.
    ReadScannedItem(scanner, raw, text);
  }
}

void TSharedStringTable::LoadFromXml(std::span<const uint8_t> ABytes) {
  if (!ABytes.empty()) LoadFromXml(XmlMemorySource(ABytes));
}

}  // namespace Quadrivon
