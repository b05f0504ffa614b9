// The content part of an ODS package: tables, their rows and cells, read as the part inflates,
// and plain rows read ahead on helpers.
#include "Quadrivon.IO.Ods.Reader.Internal.hpp"

#include "Quadrivon.Formula.Builtins.hpp"

namespace Quadrivon::OdsReaderDetail {

namespace {

// "PT12H30M00S", "P1DT2H", "-PT0.5S" as days.
bool ParseDuration(std::string_view A, double& ADays) {
  bool negative = false;
  if (!A.empty() && A.front() == '-') {
    negative = true;
    A.remove_prefix(1);
  }
  if (A.empty() || (A.front() != 'P' && A.front() != 'p')) return false;
  A.remove_prefix(1);
  double seconds = 0;
  bool inTime = false, any = false;
  while (!A.empty()) {
    if (A.front() == 'T' || A.front() == 't') {
      inTime = true;
      A.remove_prefix(1);
      continue;
    }
    size_t n = 0;
    while (n < A.size() && ((A[n] >= '0' && A[n] <= '9') || A[n] == '.' || A[n] == ',')) ++n;
    if (n == 0 || n >= A.size()) return false;
    std::string number(A.substr(0, n));
    std::replace(number.begin(), number.end(), ',', '.');
    double v = 0;
    if (!TryParseDouble(number, v)) return false;
    const char unit = static_cast<char>(A[n] & ~0x20);
    if (unit == 'D' && !inTime) seconds += v * 86400;
    else if (unit == 'H' && inTime) seconds += v * 3600;
    else if (unit == 'M' && inTime) seconds += v * 60;
    else if (unit == 'S' && inTime) seconds += v;
    else if (unit == 'Y' && !inTime) seconds += v * 365 * 86400;
    else if (unit == 'M' && !inTime) seconds += v * 30 * 86400;
    else return false;
    any = true;
    A.remove_prefix(n + 1);
  }
  if (!any || !std::isfinite(seconds)) return false;
  ADays = (negative ? -seconds : seconds) / 86400.0;
  return true;
}

bool ParseErrorText(std::u16string_view AText, TCellErrorCode& ACode) {
  for (int c = ceDiv0; c <= ceLastError; ++c)
    if (SameTextAscii(AText, ErrorCodeToString(static_cast<TCellErrorCode>(c)))) {
      ACode = static_cast<TCellErrorCode>(c);
      return true;
    }
  return false;
}

// ---- one load ----

// Appends UTF-8 text as UTF-16; runs of ASCII are widened in place.
void AppendWide(std::u16string& AOut, std::string_view AText) {
  size_t i = 0;
  while (i < AText.size() && static_cast<unsigned char>(AText[i]) < 0x80) ++i;
  const size_t at = AOut.size();
  AOut.resize(at + i);
  for (size_t k = 0; k < i; ++k) AOut[at + k] = static_cast<char16_t>(AText[k]);
  if (i < AText.size()) AOut += Utf8ToUtf16(AText.substr(i));
}

// The value types a cell's office:value-type names.
enum TOdsValueKind { vkOther, vkFloat, vkCurrency, vkPercentage, vkDate, vkTime, vkBoolean, vkString };

TOdsValueKind OdsValueKind(std::string_view AValueType) {
  switch (AValueType.size()) {
    case 4: return OdsSameText(AValueType, "date") ? vkDate : OdsSameText(AValueType, "time") ? vkTime : vkOther;
    case 5: return OdsSameText(AValueType, "float") ? vkFloat : vkOther;
    case 6: return OdsSameText(AValueType, "string") ? vkString : vkOther;
    case 7: return OdsSameText(AValueType, "boolean") ? vkBoolean : vkOther;
    case 8: return OdsSameText(AValueType, "currency") ? vkCurrency : vkOther;
    case 10: return OdsSameText(AValueType, "percentage") ? vkPercentage : vkOther;
    default: return vkOther;
  }
}

bool IsNumericKind(TOdsValueKind AKind) {
  return AKind == vkFloat || AKind == vkCurrency || AKind == vkPercentage || AKind == vkDate || AKind == vkTime;
}

// The number a cell of a numeric kind holds (a date or a time as its serial number); false when
// its value does not read as one. AWide is scratch.
bool OdsCellNumber(TOdsValueKind AKind, std::string_view AValue, std::string_view ADateValue,
                   std::string_view ATimeValue, TDateSystem ADateSystem, std::u16string& AWide, double& AResult) {
  if (AKind == vkDate) {
    AWide.clear();
    AppendWide(AWide, ADateValue.empty() ? AValue : ADateValue);
    return OdsParseDateValue(AWide, AResult, ADateSystem);
  }
  if (AKind == vkTime) {
    const std::string_view text = ATimeValue.empty() ? AValue : ATimeValue;
    if (ParseDuration(text, AResult)) return true;
    AWide.clear();
    AppendWide(AWide, text);
    return OdsParseDateValue(AWide, AResult, ADateSystem);
  }
  return OdsParseNumber(AValue, AResult);
}

// The number format a number of AKind takes when its style's own is General: percentages, dates
// and times whose style names no data style; null for other kinds.
const char16_t* DefaultFormatOf(TOdsValueKind AKind, std::string_view ADateValue) {
  switch (AKind) {
    case vkPercentage: return u"0%";
    case vkDate: return ADateValue.find('T') != std::string_view::npos ? u"m/d/yyyy h:mm" : u"m/d/yyyy";
    case vkTime: return u"[h]:mm:ss";
    default: return nullptr;
  }
}

// What the loading thread knows of the styles when it cuts a stretch of rows, so that a helper
// can read the stretch's values as the loading thread would without touching the workbook. A
// stretch that names a style not known here goes back to the loading thread, which resolves it;
// the stretches cut after that know it.
// The local part of a qualified name, found in one pass.
const char* LocalPart(const char* AName) {
  const char* local = AName;
  for (const char* p = AName; *p; ++p)
    if (*p == ':') local = p + 1;
  return local;
}

// ---- paragraph text and rich runs ----

void CollectText(TXmlNode ANode, std::u16string& AOut) {
  XmlWalkDescendants(ANode, [&](TXmlNode n) {
    const pugi::xml_node_type type = n.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) {
      AOut += Utf8ToUtf16(n.value());
      return xwsSkipChildren;
    }
    if (type != pugi::node_element) return xwsSkipChildren;
    const std::string_view local = XmlLocalName(n.name());
    if (OdsSameText(local, "s")) {
      AOut.append(static_cast<size_t>(std::clamp<int64_t>(OdsParseInt(Attr(n, "c"), 1), 1, 32767)), u' ');
    } else if (OdsSameText(local, "tab")) {
      AOut += u'\t';
    } else if (OdsSameText(local, "line-break")) {
      AOut += u'\n';
    } else if (OdsSameText(local, "annotation") || OdsSameText(local, "frame") || OdsSameText(local, "note")) {
      return xwsSkipChildren;
    } else {
      return xwsEnterChildren;
    }
    return xwsSkipChildren;
  });
}

// The paragraphs of a cell joined by line feeds; whether any paragraph has a styled span.
}  // namespace

TTextPiece CellText(TXmlNode ACell) {
  TTextPiece piece;
  bool first = true;
  for (TXmlNode p : ACell.children()) {
    if (!ElementIs(p, "p")) continue;
    if (!first) piece.Text += u'\n';
    first = false;
    // The common case: one text node.
    const TXmlNode only = p.first_child();
    if (only && !only.next_sibling() && only.type() == pugi::node_pcdata) {
      piece.Text += Utf8ToUtf16(only.value());
      continue;
    }
    CollectText(p, piece.Text);
    XmlWalkDescendants(p, [&](TXmlNode n) {
      if (ElementIs(n, "span") && !Attr(n, "style-name").empty()) {
        piece.HasSpans = true;
        return xwsStop;
      }
      return n.type() == pugi::node_element ? xwsEnterChildren : xwsSkipChildren;
    });
  }
  return piece;
}

namespace {

void CollectRuns(TXmlNode ANode, const TCellFontInfo& AFont, const TOdsStyleRegistry& AStyles, TRichTextRuns& ARuns,
                 int ADepth) {
  auto add = [&](std::u16string AText, const TCellFontInfo& AFontOf) {
    if (AText.empty()) return;
    if (!ARuns.empty() && ARuns.back().Font == AFontOf) ARuns.back().Text += AText;
    else ARuns.push_back({std::move(AText), AFontOf});
  };
  for (TXmlNode c : ANode.children()) {
    const pugi::xml_node_type type = c.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) {
      add(Utf8ToUtf16(c.value()), AFont);
      continue;
    }
    if (type != pugi::node_element) continue;
    const std::string_view local = XmlLocalName(c.name());
    if (OdsSameText(local, "s")) {
      add(std::u16string(static_cast<size_t>(std::clamp<int64_t>(OdsParseInt(Attr(c, "c"), 1), 1, 32767)), u' '),
          AFont);
    } else if (OdsSameText(local, "tab")) {
      add(u"\t", AFont);
    } else if (OdsSameText(local, "line-break")) {
      add(u"\n", AFont);
    } else if (OdsSameText(local, "annotation")) {
      continue;
    } else if (ADepth > 64) {
      std::u16string text;
      CollectText(c, text);
      add(std::move(text), AFont);
    } else if (OdsSameText(local, "span")) {
      const std::string_view style = Attr(c, "style-name");
      if (style.empty()) {
        CollectRuns(c, AFont, AStyles, ARuns, ADepth + 1);
      } else {
        TCellFontInfo font = AFont;
        AStyles.ApplyTextStyle(style, font);
        CollectRuns(c, font, AStyles, ARuns, ADepth + 1);
      }
    } else {
      CollectRuns(c, AFont, AStyles, ARuns, ADepth + 1);
    }
  }
}

// ---- the content part ----

// "<table:table a="1">" as a document of its own (the tag closed at once).
TXmlDocument StartTagDocument(std::string_view ATag) {
  if (ATag.size() < 2 || ATag[ATag.size() - 2] == '/') return LoadXmlDocument(ATag);
  std::string tag;
  tag.reserve(ATag.size() + 1);
  tag.append(ATag.substr(0, ATag.size() - 1));
  tag.append("/>");
  return LoadXmlDocument(tag);
}

// A value the scanner hands over that reads the same decoded: no reference, and no line break
// or tab that the document parser would turn into a blank.
// Consumes the row whose start event the scanner stands on, as SkipXmlElement does, and tells
// whether any of its cells holds a value, a formula or text.
bool ScannedRowHoldsValues(TXmlScanner& AScanner) {
  const int32_t parent = AScanner.Depth() - 1;
  bool values = false;
  for (;;) {
    const TXmlScanEvent event = AScanner.Next();
    if (event == xseEndElement && AScanner.Depth() == parent) return values;
    if (event == xseEnd) return values;
    if (values) continue;
    if (event == xseStartElement) values = AScanner.FindAttribute("value-type") || AScanner.FindAttribute("formula");
    else if (event == xseText) values = AScanner.Text().find_first_not_of(" \t\r\n") != std::string_view::npos;
  }
}

bool PlainValue(std::string_view ARaw) {
  const char* p = ARaw.data();
  const char* const end = p + ARaw.size();
  // Eight bytes at a time while none of them is below '\'' (so none is one of those four).
  constexpr uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (((word - Ones * '\'') & ~word & Highs) != 0) break;
  }
  for (; p < end; ++p) {
    const char c = *p;
    if (static_cast<unsigned char>(c) <= '&' && (c == '&' || c == '\n' || c == '\r' || c == '\t')) return false;
  }
  return true;
}

// Text between tags that reads the same decoded: no reference and no carriage return.
bool PlainText(std::string_view ARaw) {
  for (const char c : ARaw)
    if (c == '&' || c == '\r') return false;
  return true;
}

bool IsCellName(std::string_view ALocal, bool& ACovered) {
  ACovered = ALocal == "covered-table-cell" || OdsSameText(ALocal, "covered-table-cell");
  return ACovered || ALocal == "table-cell" || OdsSameText(ALocal, "table-cell");
}

// Reads a cell's content from the scanner standing on the cell's start event for as long as it is
// plain paragraphs: their text goes to AText one after the other (as written; with ADecode,
// references decoded, as the document parser would), where each ends to AEnds, the qualified name
// the paragraphs share to AParagraphName. True at the cell's end event; false with the scanner on
// the event that makes the cell more than that (AInParagraph then says whether a paragraph was
// open).
bool ScanPlainParagraphs(TXmlScanner& AScanner, int32_t ACellDepth, bool ADecode, std::string& AText,
                         std::vector<size_t>& AEnds, std::string& AParagraphName, bool& AInParagraph) {
  AInParagraph = false;
  int textsInParagraph = 0;
  for (;;) {
    const TXmlScanEvent event = AScanner.Next();
    if (event == xseEndElement) {
      if (AScanner.Depth() < ACellDepth) return true;
      // Only a paragraph can close here while the cell is plain.
      AInParagraph = false;
      AEnds.push_back(AText.size());
      continue;
    }
    if (event == xseText) {
      if (!AInParagraph) continue;  // text beside the paragraphs is not the cell's
      const std::string_view raw = AScanner.Raw();
      if (++textsInParagraph > 1 || raw.empty() || raw.front() == '<') return false;
      if (PlainText(raw)) AText.append(raw);
      else if (!ADecode || raw.find('\r') != std::string_view::npos || !TXmlScanner::DecodeKnownReferences(raw, AText))
        return false;
      continue;
    }
    if (event != xseStartElement) return false;
    if (!AInParagraph && AScanner.LocalName() == "p" &&
        (AEnds.empty() ? (AParagraphName.assign(AScanner.Name()), true) : AScanner.Name() == AParagraphName)) {
      AInParagraph = true;
      textsInParagraph = 0;
      continue;
    }
    return false;
  }
}

void CollectCellAttribute(std::string_view AQualified, std::string_view AValue, TCellAttributes& AAttrs,
                          TCellPlacement& APlace) {
  // The names every cell of a large sheet carries, as written with their usual prefixes.
  switch (AQualified.size()) {
    case 12:
      if (AQualified == "office:value") {
        AAttrs.Put(TCellAttributes::caValue, AValue);
        return;
      }
      break;
    case 16:
      if (AQualified == "table:style-name") {
        AAttrs.Put(TCellAttributes::caStyleName, AValue);
        return;
      }
      break;
    case 29:
      if (AQualified == "table:number-columns-repeated") {
        APlace.Repeat = std::max<int64_t>(1, OdsParseInt(AValue, 1));
        return;
      }
      break;
    case 17:
      if (AQualified == "office:value-type") {
        AAttrs.Put(TCellAttributes::caValueType, AValue);
        return;
      }
      if (AQualified == "office:date-value") {
        AAttrs.Put(TCellAttributes::caDateValue, AValue);
        return;
      }
      break;
    case 18:
      if (AQualified == "calcext:value-type") {
        AAttrs.Put(TCellAttributes::caCalcType, AValue);
        return;
      }
      break;
    default: break;
  }
  const std::string_view local = XmlLocalName(AQualified);
  switch (local.size()) {
    case 5:
      if (local == "value") AAttrs.Put(TCellAttributes::caValue, AValue);
      break;
    case 7:
      if (local == "formula") AAttrs.Put(TCellAttributes::caFormula, AValue);
      break;
    case 10:
      if (local == "value-type") {
        if (AQualified.starts_with("calcext")) AAttrs.Put(TCellAttributes::caCalcType, AValue);
        else AAttrs.Put(TCellAttributes::caValueType, AValue);
      } else if (local == "style-name") {
        AAttrs.Put(TCellAttributes::caStyleName, AValue);
      } else if (local == "date-value") {
        AAttrs.Put(TCellAttributes::caDateValue, AValue);
      } else if (local == "time-value") {
        AAttrs.Put(TCellAttributes::caTimeValue, AValue);
      }
      break;
    case 12:
      if (local == "string-value") {
        AAttrs.Put(TCellAttributes::caStringValue, AValue);
      }
      break;
    case 13:
      if (local == "boolean-value") AAttrs.Put(TCellAttributes::caBooleanValue, AValue);
      break;
    case 26:
      if (local == "number-matrix-rows-spanned") {
        APlace.MatrixRows = std::clamp<int64_t>(OdsParseInt(AValue, 1), 1, MaxRows);
        APlace.Matrix = true;
      }
      break;
    case 29:
      if (local == "number-matrix-columns-spanned") {
        APlace.MatrixCols = std::clamp<int64_t>(OdsParseInt(AValue, 1), 1, MaxColumns);
        APlace.Matrix = true;
      }
      break;
    case 19:
      if (local == "number-rows-spanned") APlace.SpanRows = std::clamp<int64_t>(OdsParseInt(AValue, 1), 1, MaxRows);
      break;
    case 22:
      if (local == "number-columns-spanned")
        APlace.SpanCols = std::clamp<int64_t>(OdsParseInt(AValue, 1), 1, MaxColumns);
      break;
    case 23:
      if (local == "number-columns-repeated") APlace.Repeat = std::max<int64_t>(1, OdsParseInt(AValue, 1));
      else if (local == "content-validation-name") APlace.Validation = AValue;
      break;
    default: break;
  }
}

// Reads the cells of the row whose start event the scanner stands on (ARowDepth its depth), up to
// its end event: AReadCell(covered) reads each cell element whole and gives the column after it;
// other elements, and cells past the sheet's last column, are skipped.
template <class TReadCell>
void ScanRowCells(TXmlScanner& AScanner, int32_t ARowDepth, TReadCell&& AReadCell) {
  int64_t col = 1;
  bool full = false;  // the row's cells run past the sheet's last column
  for (;;) {
    const TXmlScanEvent event = AScanner.Next();
    if (event == xseEndElement && AScanner.Depth() < ARowDepth) break;
    if (event != xseStartElement) continue;
    bool covered = false;
    if (full || !IsCellName(AScanner.LocalName(), covered)) {
      SkipXmlElement(AScanner, nullptr);
      continue;
    }
    if (col > MaxColumns) {
      full = true;
      SkipXmlElement(AScanner, nullptr);
      continue;
    }
    col = AReadCell(covered);
  }
}

// ---- Plain rows on helper threads ----

constexpr size_t RowStretchBytes = size_t(256) << 10;

}  // namespace

// The rows of a stretch as a helper scanned them: the attributes of each row and of each of its
// cells, and the cells' paragraphs, for the loading thread to read on as if it had scanned them
// itself. Texts are kept in Bytes, by offset and length.
struct TOdsRowBlock {
  struct TText {
    uint32_t At = 0, Size = 0;
  };
  struct TRow {
    int64_t Repeat = 1;
    TText StyleName, Visibility;
    uint32_t CellEnd = 0;  // the row's cells end here in Cells
  };
  struct TAttribute {
    TCellAttributes::TKey Key;
    TText Value;
  };
  struct TCell {
    int64_t Repeat = 1;
    int64_t SpanCols = 1;
    int64_t SpanRows = 1;
    TText Validation;
    TText Text;              // the paragraphs one after the other
    TOdsReadyNumber Number;  // of a cell of a numeric kind
    bool HasNumber = false;
    uint32_t AttributesEnd = 0;  // the cell's attributes end here in Attributes
    uint32_t EndsEnd = 0;        // where each paragraph ends in Text, in ParagraphEnds, up to here
    bool Covered = false;
  };
  std::string Bytes;
  std::vector<TRow> Rows;
  std::vector<TCell> Cells;
  std::vector<TAttribute> Attributes;
  std::vector<size_t> ParagraphEnds;

  std::string_view View(TText AText) const noexcept { return std::string_view(Bytes).substr(AText.At, AText.Size); }
  // ACell's attributes, placement and paragraph ends, read on from where the cell before left
  // the positions in Attributes (AAttribute) and ParagraphEnds (AEnd).
  void Unpack(const TCell& ACell, uint32_t& AAttribute, uint32_t& AEnd, TCellAttributes& AAttrs, TCellPlacement& APlace,
              std::span<const size_t>& AEnds) const {
    for (; AAttribute < ACell.AttributesEnd; ++AAttribute)
      AAttrs.Put(Attributes[AAttribute].Key, View(Attributes[AAttribute].Value));
    APlace.Repeat = ACell.Repeat;
    APlace.SpanCols = ACell.SpanCols;
    APlace.SpanRows = ACell.SpanRows;
    APlace.Validation = View(ACell.Validation);
    AEnds = std::span<const size_t>(ParagraphEnds).subspan(AEnd, ACell.EndsEnd - AEnd);
    AEnd = ACell.EndsEnd;
  }
  void Clear() {
    Bytes.clear();
    Rows.clear();
    Cells.clear();
    Attributes.clear();
    ParagraphEnds.clear();
  }
};

namespace {

// Thrown inside a stretch that is more than plain rows, which the loading thread then reads itself.
struct TNotPlainRows {};

// Reads stretches of rows on a helper as the loading thread reads rows (TOdsLoad::ReadRow and
// ReadScannedCell), short of storing them. A value or a text with references is decoded here as
// the document parser would decode it; one it might read otherwise makes the stretch not plain.
class TOdsRowBlockReader {
 public:
  // Dates are read under ADateSystem.
  TOdsRowBlockReader(TOdsRowBlock& ABlock, TDateSystem ADateSystem) : FBlock(ABlock), FDateSystem(ADateSystem) {}

  // AXml holds whole rows of one table; false when it is anything more (then nothing of it counts).
  bool Read(std::string_view AXml) {
    FBlock.Clear();
    if (AXml.size() > std::numeric_limits<uint32_t>::max()) return false;
    return ScanXmlFragment("qdv-rows", AXml, [this](TXmlScanner& AScanner) {
      for (;;) {
        const TXmlScanEvent event = AScanner.Next();
        if (event == xseEndElement) return;
        if (event == xseText) continue;
        if (event != xseStartElement || !OdsSameText(AScanner.LocalName(), "table-row")) throw TNotPlainRows();
        ReadRow(AScanner);
      }
    });
  }

 private:
  using TText = TOdsRowBlock::TText;
  TText Keep(std::string_view AText) {
    const TText kept{static_cast<uint32_t>(FBlock.Bytes.size()), static_cast<uint32_t>(AText.size())};
    FBlock.Bytes.append(AText);
    return kept;
  }
  // An attribute's value as the document parser reads it.
  TText KeepValue(std::string_view ARaw) {
    if (PlainValue(ARaw)) return Keep(ARaw);
    if (ARaw.find_first_of("\t\n\r") != std::string_view::npos) throw TNotPlainRows();
    const uint32_t at = static_cast<uint32_t>(FBlock.Bytes.size());
    if (!TXmlScanner::DecodeKnownReferences(ARaw, FBlock.Bytes)) throw TNotPlainRows();
    return {at, static_cast<uint32_t>(FBlock.Bytes.size() - at)};
  }
  // Where AView, a view into Bytes, stands there.
  TText Offset(std::string_view AView) const noexcept {
    return AView.empty()
               ? TText{}
               : TText{static_cast<uint32_t>(AView.data() - FBlock.Bytes.data()), static_cast<uint32_t>(AView.size())};
  }

  void ReadRow(TXmlScanner& AScanner) {
    const int32_t rowDepth = AScanner.Depth();
    TOdsRowBlock::TRow row;
    for (const TXmlScanAttribute& a : AScanner.Attributes())
      if (!PlainValue(a.RawValue)) throw TNotPlainRows();
    if (const TXmlScanAttribute* a = AScanner.FindAttribute("number-rows-repeated"))
      row.Repeat = std::max<int64_t>(1, OdsParseInt(a->RawValue, 1));
    if (const TXmlScanAttribute* a = AScanner.FindAttribute("style-name")) row.StyleName = Keep(a->RawValue);
    if (const TXmlScanAttribute* a = AScanner.FindAttribute("visibility")) row.Visibility = Keep(a->RawValue);
    if (AScanner.FindAttribute("default-cell-style-name")) throw TNotPlainRows();
    int64_t col = 1;
    ScanRowCells(AScanner, rowDepth, [&](bool ACovered) {
      return col = std::min<int64_t>(col + ReadCell(AScanner, ACovered), int64_t(MaxColumns) + 1);
    });
    row.CellEnd = static_cast<uint32_t>(FBlock.Cells.size());
    FBlock.Rows.push_back(row);
  }

  // The columns the cell takes.
  int64_t ReadCell(TXmlScanner& AScanner, bool ACovered) {
    // The values are kept first and read once they stand still.
    FValues.clear();
    for (const TXmlScanAttribute& a : AScanner.Attributes()) FValues.push_back(KeepValue(a.RawValue));
    TCellAttributes attrs;
    TCellPlacement place;
    size_t i = 0;
    for (const TXmlScanAttribute& a : AScanner.Attributes())
      CollectCellAttribute(a.Name, FBlock.View(FValues[i++]), attrs, place);
    TOdsRowBlock::TCell cell;
    cell.Covered = ACovered;
    cell.Repeat = place.Repeat;
    cell.SpanCols = place.SpanCols;
    cell.SpanRows = place.SpanRows;
    cell.Validation = Offset(place.Validation);
    for (int key = 0; key < TCellAttributes::caCount; ++key) {
      const auto k = static_cast<TCellAttributes::TKey>(key);
      if (attrs.Has(k)) FBlock.Attributes.push_back({k, Offset(attrs.Get(k))});
    }
    const TOdsValueKind kind = OdsValueKind(attrs.Get(TCellAttributes::caValueType));
    if (IsNumericKind(kind)) {
      using T = TCellAttributes;
      cell.HasNumber = true;
      cell.Number.DateSystem = FDateSystem;
      cell.Number.Read = OdsCellNumber(kind, attrs.Get(T::caValue), attrs.Get(T::caDateValue),
                                       attrs.Get(T::caTimeValue), FDateSystem, FWide, cell.Number.Number);
    }
    cell.AttributesEnd = static_cast<uint32_t>(FBlock.Attributes.size());
    const uint32_t textAt = static_cast<uint32_t>(FBlock.Bytes.size());
    FEnds.clear();
    bool inParagraph = false;
    if (!ScanPlainParagraphs(AScanner, AScanner.Depth(), true, FBlock.Bytes, FEnds, FParagraphName, inParagraph))
      throw TNotPlainRows();
    cell.Text = {textAt, static_cast<uint32_t>(FBlock.Bytes.size() - textAt)};
    for (const size_t end : FEnds) FBlock.ParagraphEnds.push_back(end - textAt);
    cell.EndsEnd = static_cast<uint32_t>(FBlock.ParagraphEnds.size());
    FBlock.Cells.push_back(cell);
    return cell.Repeat;
  }

  TOdsRowBlock& FBlock;
  const TDateSystem FDateSystem;
  std::u16string FWide;
  std::vector<TText> FValues;
  std::vector<size_t> FEnds;
  std::string FParagraphName;
};

// Builds a batch of a block of plain rows cell by cell, as the loading thread reads and stores
// them (TOdsLoad::ReadCell, PlaceCell and FinishRow), the block's first row taken as row 1, with
// the merges its cells span. A call gives false when the block holds anything the loading thread
// must see to itself: a formula, an error value, a validation, a style not in AStyles, a row
// repeated past the formatted-run limit with cells to store, more than a batch holds, more
// copies of repeated cells and rows than ABudget (what is left of the loading thread's budget;
// past it, the loading thread stores fewer). Finish() gives the copies beyond the first of
// repeated cells and rows, which the loading thread takes from its budget.
class TOdsBatchBuilder {
 public:
  // Short texts repeated in the rows are shared through ATexts.
  TOdsBatchBuilder(const TOdsStyleKnowledge& AStyles, int64_t ABudget, TTextPool& ATexts, TCellStore::TBatch& ABatch,
                   std::vector<TOdsBlockMerge>& AMerges)
      : FStyles(AStyles), FBudget(ABudget), FTexts(ATexts), FBatch(ABatch), FMerges(AMerges) {
    FMerges.clear();
  }

  bool BeginRow() {
    FKept.clear();
    FCol = 1;
    return FRow <= MaxRows;
  }

  // A cell of the row: its attributes and placement, its number when of a numeric kind, and its
  // paragraphs one after the other as written (AEnds: where each ends in AText).
  bool Cell(const TCellAttributes& AAttrs, const TCellPlacement& APlace, bool ACovered, const TOdsReadyNumber* ANumber,
            std::string_view AText, std::span<const size_t> AEnds) {
    using T = TCellAttributes;
    if (!APlace.Validation.empty() || !AAttrs.Get(T::caFormula).empty() ||
        OdsSameText(AAttrs.Get(T::caCalcType), "error"))
      return false;
    std::string_view styleName = AAttrs.Get(T::caStyleName);
    // An empty cell that shows its column's format alone is not stored: the column keeps it.
    const bool columnStyled = styleName.empty() && FCol <= static_cast<int64_t>(FStyles.ColumnDefaultStyles->size());
    if (columnStyled) styleName = (*FStyles.ColumnDefaultStyles)[static_cast<size_t>(FCol - 1)];
    const TOdsStyleKnowledge::TStyle* style = &FPlain;
    if (!styleName.empty()) {
      if (!FLastStyle || styleName != FLastName) {
        FLastStyle = FStyles.Find(styleName);
        if (!FLastStyle) return false;
        FLastName = styleName;
      }
      style = FLastStyle;
    }
    int32_t styleIndex = style->Index;
    TCellValue value;
    bool hasValue = true;
    const TOdsValueKind kind = OdsValueKind(AAttrs.Get(T::caValueType));
    if (ANumber && ANumber->Read) {
      if (style->Boolean) {
        value = TCellValue::FromBoolean(ANumber->Number != 0);
      } else {
        value = TCellValue::FromNumber(ANumber->Number);
        if (const char16_t* code = DefaultFormatOf(kind, AAttrs.Get(T::caDateValue))) {
          const TOdsStyleKnowledge::TDerived* derived = FStyles.FindDerived(styleIndex, code);
          if (!derived) return false;
          styleIndex = derived->Index;
        }
      }
    } else if (kind == vkBoolean) {
      const std::string_view b =
          AAttrs.Get(T::caBooleanValue).empty() ? AAttrs.Get(T::caValue) : AAttrs.Get(T::caBooleanValue);
      value = TCellValue::FromBoolean(OdsSameText(b, "true") || b == "1");
    } else {
      FText.clear();
      if (AAttrs.Has(T::caStringValue) && kind == vkString) {
        FText = Utf8ToUtf16(AAttrs.Get(T::caStringValue));
      } else {
        size_t start = 0;
        for (size_t i = 0; i < AEnds.size(); ++i) {
          if (i) FText += u'\n';
          AppendWide(FText, AText.substr(start, AEnds[i] - start));
          start = AEnds[i];
        }
      }
      // A text cell whose value is given as empty holds an empty text.
      hasValue = !FText.empty() || (AAttrs.Has(T::caStringValue) && kind == vkString);
      if (hasValue) {
        value.Kind = cvkText;
        value.Text = FTexts.Share(std::u16string_view(FText));
      }
    }
    // Placing the cell along the row: a covered cell keeps a value in its first column, any
    // other one spans its merge and is copied over the columns it repeats for.
    const bool keep = hasValue || (styleIndex != 0 && !columnStyled);
    const int32_t at = static_cast<int32_t>(FCol);
    FCol = std::min<int64_t>(FCol + APlace.Repeat, int64_t(MaxColumns) + 1);
    if (ACovered) {
      if (keep && hasValue) FKept.push_back({at, 1, std::move(value), styleIndex});
      return true;
    }
    if (APlace.SpanCols > 1 || APlace.SpanRows > 1) FMerges.push_back({at, FRow, APlace.SpanCols, APlace.SpanRows});
    const int64_t inSheet = std::min<int64_t>(APlace.Repeat, int64_t(MaxColumns) - at + 1);
    const int64_t copies = !keep || (!hasValue && inSheet > FormatRunLimit) ? 0 : inSheet;
    if (copies > 0) {
      FCopies += copies - 1;
      if (FCopies > FBudget) return false;
      FKept.push_back({at, copies, std::move(value), styleIndex});
    }
    return true;
  }

  // A repeated row stores its cells in every row, as long as that is short of the limit past
  // which the loading thread stores one row or none.
  bool EndRow(int64_t ARepeat) {
    int64_t rows = 1;
    if (ARepeat > 1 && !FKept.empty()) {
      if (ARepeat > FormatRunLimit) return false;
      rows = ARepeat;
      int64_t perRow = 0;
      for (const TKept& k : FKept) perRow += k.Copies;
      FCopies += (rows - 1) * perRow;
      if (FCopies > FBudget) return false;
    }
    for (int64_t n = 0; n < rows; ++n)
      for (const TKept& k : FKept)
        for (int64_t i = 0; i < k.Copies; ++i)
          if (!FBatch.Add(
                  TCellAddress::Create(static_cast<int32_t>(k.Col + i), static_cast<int32_t>(FRow + n)).Packed(),
                  k.Value, k.Style))
            return false;
    FRow = std::min<int64_t>(FRow + ARepeat, int64_t(MaxRows) + 1);
    return true;
  }

  int64_t Finish() {
    FBatch.CountTexts();
    return FCopies;
  }

 private:
  struct TKept {
    int32_t Col;
    int64_t Copies;
    TCellValue Value;
    int32_t Style;
  };
  const TOdsStyleKnowledge& FStyles;
  const int64_t FBudget;
  TTextPool& FTexts;
  TCellStore::TBatch& FBatch;
  std::vector<TOdsBlockMerge>& FMerges;
  const TOdsStyleKnowledge::TStyle FPlain;
  std::string_view FLastName;
  const TOdsStyleKnowledge::TStyle* FLastStyle = nullptr;
  std::vector<TKept> FKept;
  std::u16string FText;
  int64_t FRow = 1;
  int64_t FCol = 1;
  int64_t FCopies = 0;
};

// Reads a stretch of rows straight into a batch when it is written the way large sheets are:
// rows of cells of paragraphs under their usual prefixes, white space between them, values
// without references or line breaks. Anything else gives false, however valid: the stretch is
// then read by the scanner (TOdsRowBlockReader), so what this takes is only what the scanner reads
// alike, and with the same checks on it. The rows' own attributes go to ARows (without cells).
class TOdsDirectRowReader {
 public:
  TOdsDirectRowReader(TDateSystem ADateSystem, TOdsRowBlock& ARows, TOdsBatchBuilder& ABuilder)
      : FDateSystem(ADateSystem), FRows(ARows), FBuilder(ABuilder) {}

  bool Read(std::string_view AXml) {
    FRows.Clear();
    if (AXml.size() > std::numeric_limits<uint32_t>::max()) return false;
    FP = AXml.data();
    FEnd = FP + AXml.size();
    for (;;) {
      SkipSpace();
      if (FP == FEnd) return true;
      if (!ReadRow()) return false;
    }
  }
  // After Read gave false: whether the batch refused a cell (the stretch was written the usual
  // way as far as it was read), which the scanner's reading would meet too.
  bool Refused() const noexcept { return FRefused; }

 private:
  bool Refuse() noexcept {
    FRefused = true;
    return false;
  }
  static bool IsSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  static bool IsNameStart(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  }
  static bool IsNameChar(char c) noexcept { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
  void SkipSpace() noexcept {
    while (FP < FEnd && IsSpace(*FP)) ++FP;
  }
  // An ASCII name ending where the scanner's name would end; false for anything else.
  bool Name(std::string_view& AName) noexcept {
    const char* start = FP;
    if (FP == FEnd || !IsNameStart(*FP)) return false;
    while (FP < FEnd && IsNameChar(*FP)) ++FP;
    if (FP == FEnd || static_cast<unsigned char>(*FP) >= 0x80) return false;
    AName = std::string_view(start, static_cast<size_t>(FP - start));
    return true;
  }
  // "<" and the element name AName.
  bool StartTag(std::string_view& AName) noexcept {
    if (FEnd - FP < 2 || *FP != '<') return false;
    ++FP;
    return Name(AName);
  }
  // The attributes up to the tag's end, each value plain; AEmpty for "/>".
  bool Attributes(std::vector<TXmlScanAttribute>& AOut, bool& AEmpty) {
    AOut.clear();
    for (;;) {
      const char* before = FP;
      SkipSpace();
      if (FP == FEnd) return false;
      if (*FP == '>') {
        ++FP;
        AEmpty = false;
        return true;
      }
      if (*FP == '/') {
        if (FEnd - FP < 2 || FP[1] != '>') return false;
        FP += 2;
        AEmpty = true;
        return true;
      }
      std::string_view name;
      if (FP == before || !Name(name)) return false;
      SkipSpace();
      if (FP == FEnd || *FP != '=') return false;
      ++FP;
      SkipSpace();
      if (FP == FEnd || (*FP != '"' && *FP != '\'')) return false;
      const char quote = *FP++;
      const char* close = static_cast<const char*>(std::memchr(FP, quote, static_cast<size_t>(FEnd - FP)));
      if (!close) return false;
      const std::string_view value(FP, static_cast<size_t>(close - FP));
      if (!PlainValue(value) || value.find('<') != std::string_view::npos) return false;
      AOut.push_back({name, value});
      FP = close + 1;
    }
  }
  // "</" AName, white space, ">".
  bool EndTag(std::string_view AName) noexcept {
    if (FEnd - FP < 2 || FP[0] != '<' || FP[1] != '/') return false;
    FP += 2;
    std::string_view name;
    if (!Name(name) || name != AName) return false;
    SkipSpace();
    if (FP == FEnd || *FP != '>') return false;
    ++FP;
    return true;
  }
  bool AtEndTag() const noexcept { return FEnd - FP >= 2 && FP[0] == '<' && FP[1] == '/'; }

  bool ReadRow() {
    std::string_view name;
    bool empty = false;
    if (!StartTag(name) || name != "table:table-row" || !Attributes(FAttributes, empty)) return false;
    TOdsRowBlock::TRow row;
    bool repeatSeen = false, styleSeen = false, visibilitySeen = false;
    for (const TXmlScanAttribute& a : FAttributes) {
      bool* seen = a.Name == "table:number-rows-repeated" ? &repeatSeen
                   : a.Name == "table:style-name"         ? &styleSeen
                   : a.Name == "table:visibility"         ? &visibilitySeen
                                                          : nullptr;
      if (!seen || *seen) return false;
      *seen = true;
      if (seen == &repeatSeen) row.Repeat = std::max<int64_t>(1, OdsParseInt(a.RawValue, 1));
      else if (seen == &styleSeen) row.StyleName = Keep(a.RawValue);
      else row.Visibility = Keep(a.RawValue);
    }
    if (!FBuilder.BeginRow()) return Refuse();
    if (!empty) {
      int64_t col = 1;
      bool full = false;  // the row's cells run past the sheet's last column
      for (;;) {
        SkipSpace();
        if (AtEndTag()) {
          if (!EndTag("table:table-row")) return false;
          break;
        }
        if (!ReadCell(col, full)) return false;
      }
    }
    if (!FBuilder.EndRow(row.Repeat)) return Refuse();
    row.CellEnd = 0;
    FRows.Rows.push_back(row);
    return true;
  }

  bool ReadCell(int64_t& ACol, bool& AFull) {
    std::string_view name;
    bool empty = false;
    if (!StartTag(name)) return false;
    const bool covered = name == "table:covered-table-cell";
    if ((!covered && name != "table:table-cell") || !Attributes(FAttributes, empty)) return false;
    FText.clear();
    FEnds.clear();
    if (!empty) {
      for (;;) {
        SkipSpace();
        if (AtEndTag()) {
          if (!EndTag(name)) return false;
          break;
        }
        std::string_view paragraph;
        bool emptyParagraph = false;
        // The paragraph's attributes count for nothing; they are only checked.
        if (!StartTag(paragraph) || paragraph != "text:p" || !Attributes(FParagraphAttributes, emptyParagraph))
          return false;
        if (!emptyParagraph) {
          const char* lt = static_cast<const char*>(std::memchr(FP, '<', static_cast<size_t>(FEnd - FP)));
          if (!lt) return false;
          const std::string_view raw(FP, static_cast<size_t>(lt - FP));
          if (PlainText(raw)) FText.append(raw);
          else if (raw.find('\r') != std::string_view::npos || !TXmlScanner::DecodeKnownReferences(raw, FText))
            return false;
          FP = lt;
          if (!EndTag("text:p")) return false;
        }
        FEnds.push_back(FText.size());
      }
    }
    // Cells past the sheet's last column are skipped, as the scanner skips them.
    if (AFull) return true;
    if (ACol > MaxColumns) {
      AFull = true;
      return true;
    }
    TCellAttributes attrs;
    TCellPlacement place;
    for (const TXmlScanAttribute& a : FAttributes) CollectCellAttribute(a.Name, a.RawValue, attrs, place);
    TOdsReadyNumber number;
    const TOdsValueKind kind = OdsValueKind(attrs.Get(TCellAttributes::caValueType));
    if (IsNumericKind(kind)) {
      using T = TCellAttributes;
      number.DateSystem = FDateSystem;
      number.Read = OdsCellNumber(kind, attrs.Get(T::caValue), attrs.Get(T::caDateValue), attrs.Get(T::caTimeValue),
                                  FDateSystem, FWide, number.Number);
    }
    if (!FBuilder.Cell(attrs, place, covered, IsNumericKind(kind) ? &number : nullptr, FText, FEnds)) return Refuse();
    ACol = std::min<int64_t>(ACol + place.Repeat, int64_t(MaxColumns) + 1);
    return true;
  }

  TOdsRowBlock::TText Keep(std::string_view AText) {
    const TOdsRowBlock::TText kept{static_cast<uint32_t>(FRows.Bytes.size()), static_cast<uint32_t>(AText.size())};
    FRows.Bytes.append(AText);
    return kept;
  }

  const TDateSystem FDateSystem;
  TOdsRowBlock& FRows;
  TOdsBatchBuilder& FBuilder;
  const char* FP = nullptr;
  const char* FEnd = nullptr;
  bool FRefused = false;
  std::vector<TXmlScanAttribute> FAttributes;
  std::vector<TXmlScanAttribute> FParagraphAttributes;
  std::string FText;
  std::vector<size_t> FEnds;
  std::u16string FWide;
};

// The batch of a block the scanner read (see TOdsBatchBuilder).
bool BatchRowBlock(const TOdsRowBlock& ABlock, const TOdsStyleKnowledge& AStyles, int64_t ABudget, TTextPool& ATexts,
                   TCellStore::TBatch& ABatch, std::vector<TOdsBlockMerge>& AMerges, int64_t& ACopies) {
  TOdsBatchBuilder builder(AStyles, ABudget, ATexts, ABatch, AMerges);
  uint32_t c = 0, a = 0, e = 0;
  for (const TOdsRowBlock::TRow& r : ABlock.Rows) {
    if (!builder.BeginRow()) return false;
    for (; c < r.CellEnd; ++c) {
      const TOdsRowBlock::TCell& cell = ABlock.Cells[c];
      TCellAttributes attrs;
      TCellPlacement place;
      std::span<const size_t> ends;
      ABlock.Unpack(cell, a, e, attrs, place, ends);
      if (!builder.Cell(attrs, place, cell.Covered, cell.HasNumber ? &cell.Number : nullptr, ABlock.View(cell.Text),
                        ends))
        return false;
    }
    if (!builder.EndRow(r.Repeat)) return false;
  }
  ACopies = builder.Finish();
  return true;
}

}  // namespace

void TOdsLoad::FlushTablePart() {
  if (FTablePart.empty()) return;
  const TXmlDocument doc = LoadXmlDocument("<qdv-table-part>" + FTablePart + "</qdv-table-part>");
  FTablePart.clear();
  if (FSheet) ReadTablePart(doc->document_element(), 0);
}

void TOdsLoad::ReadContent(const TOdsContentRead& ARead) {
  // An empty part (or one of a byte order mark alone) holds nothing.
  std::string head;
  {
    char buffer[4];
    while (head.size() < 4) {
      const size_t n = ARead(buffer, 4 - head.size());
      if (n == 0) break;
      head.append(buffer, n);
    }
    if (head.size() < 4 && (head.empty() || head == "\xEF\xBB\xBF" || head == "\xFF\xFE" || head == "\xFE\xFF")) return;
  }
  TXmlScanner scanner([&ARead, &head, taken = size_t(0)](char* ABuffer, size_t ASize) mutable -> size_t {
    if (taken < head.size()) {
      const size_t n = std::min(ASize, head.size() - taken);
      std::memcpy(ABuffer, head.data() + taken, n);
      taken += n;
      return n;
    }
    return ARead(ABuffer, ASize);
  });

  std::vector<TOpen> open;
  std::string before;  // the style containers before the body
  std::string tail;    // what the spreadsheet has besides its tables
  bool bodySeen = false, spreadsheetSeen = false;
  try {
    for (;;) {
      const TXmlScanEvent event = scanner.Next();
      if (event == xseEnd) break;
      if (event == xseText) continue;
      if (event == xseEndElement) {
        const TOpen closed = open.back();
        open.pop_back();
        // A folded group marks the row after it collapsed.
        if (closed.Folded && FSheet && FNextRow <= MaxRows) FSheet->Sizing().SetRowCollapsed(FNextRow, true);
        // Header rows print on every page: the sheet's title rows.
        if (closed.HeaderFrom > 0 && FSheet && FNextRow > closed.HeaderFrom && closed.HeaderFrom <= MaxRows)
          FSheet->PageSetup().SetTitleRows(closed.HeaderFrom, std::min(FNextRow - 1, MaxRows));
        if (closed.Kind == okTable) {
          FlushTablePart();
          ReportRowsPastSheet();
          FSheet = nullptr;
        } else if (closed.Kind == okSpreadsheet) {
          const TXmlDocument doc = LoadXmlDocument("<qdv-spreadsheet>" + tail + "</qdv-spreadsheet>");
          tail.clear();
          tail.shrink_to_fit();
          FinishSpreadsheet(doc->document_element());
        }
        continue;
      }
      const std::string_view local = scanner.LocalName();
      const TOpenKind parent = open.empty() ? okOther : open.back().Kind;
      const bool rowPlace = FSheet && (parent == okTable || parent == okRowGroup || parent == okRowContainer);
      if (open.empty()) {
        open.push_back({okDocument});
      } else if (rowPlace && OdsSameText(local, "table-row")) {
        FlushTablePart();
        FGroupLevel = 0;
        for (const TOpen& o : open) FGroupLevel += o.Kind == okRowGroup ? 1 : 0;
        if (FRowHelpers > 0 && FSerialRows == 0) {
          ReadRowsInParallel(scanner);
          continue;
        }
        FSerialRows = std::max(FSerialRows - 1, 0);
        ReadRow(scanner, *FSheet, FSheetIndex);
      } else if (parent == okDocument && OdsSameText(local, "body") && !bodySeen) {
        bodySeen = true;
        const TXmlDocument doc = LoadXmlDocument("<qdv-document>" + before + "</qdv-document>");
        FStyles.LoadFromDocument(doc->document_element(), true);
        before.clear();
        open.push_back({okBody});
      } else if (parent == okBody && OdsSameText(local, "spreadsheet") && !spreadsheetSeen) {
        spreadsheetSeen = true;
        BeginSpreadsheet();
        open.push_back({okSpreadsheet});
      } else if (parent == okSpreadsheet && OdsSameText(local, "table")) {
        BeginTable(StartTagDocument(scanner.Raw())->document_element());
        open.push_back({okTable});
      } else if (rowPlace && (OdsSameText(local, "table-row-group") || OdsSameText(local, "table-header-rows") ||
                              OdsSameText(local, "table-rows"))) {
        FlushTablePart();
        const bool group = OdsSameText(local, "table-row-group");
        const std::string_view tag = scanner.Raw();
        const bool folded = group && tag.find("display") != std::string_view::npos &&
                            OdsSameText(Attr(StartTagDocument(tag)->document_element(), "display"), "false");
        open.push_back({group ? okRowGroup : okRowContainer, folded,
                        OdsSameText(local, "table-header-rows") ? std::max(FNextRow, 1) : 0});
      } else if (parent == okDocument && (OdsSameText(local, "font-face-decls") || OdsSameText(local, "styles") ||
                                          OdsSameText(local, "automatic-styles"))) {
        SkipXmlElement(scanner, &before);
      } else if (parent == okSpreadsheet && OdsSameText(local, "calculation-settings")) {
        std::string element;
        SkipXmlElement(scanner, &element);
        ReadCalculationSettings(LoadXmlDocument(element)->document_element());
      } else if (parent == okTable && OdsSameText(local, "named-expressions")) {
        // Names kept with a table are the sheet's own: read with the others, their sheet marked.
        tail += "<qdv-sheet-names sheet=\"" + std::to_string(FSheetIndex) + "\">";
        SkipXmlElement(scanner, &tail);
        tail += "</qdv-sheet-names>";
      } else if (parent == okSpreadsheet) {
        SkipXmlElement(scanner, &tail);
      } else if (parent == okTable) {
        SkipXmlElement(scanner, &FTablePart);
      } else {
        SkipXmlElement(scanner, nullptr);
      }
    }
  } catch (...) {
    // The sheets read so far stay, without the one the reset left.
    FSheet = nullptr;
    if (FSpreadsheetOpen) DropResetSheets();
    throw;
  }
}

void TOdsLoad::ReadColumn(TXmlNode ACol, TWorksheet& ASheet) {
  const int64_t repeat = std::max<int64_t>(1, OdsParseInt(Attr(ACol, "number-columns-repeated"), 1));
  const int32_t first = FNextCol;
  FNextCol = static_cast<int32_t>(std::min<int64_t>(int64_t(first) + repeat, int64_t(MaxColumns) + 1));
  if (first > MaxColumns) return;
  const int32_t last = FNextCol - 1;
  double widthCm = FStyles.GetColWidthCm(Attr(ACol, "style-name"));
  if (!(widthCm > 0)) {
    if (const TXmlNode props = ChildElement(ACol, "table-column-properties")) {
      std::string_view w = Attr(props, "column-width");
      if (w.empty()) w = Attr(props, "width");
      widthCm = OdsParseLengthCm(Utf8ToUtf16(w));
    }
  }
  if (first >= 2 && FStyles.IsPageBreakStyle(Attr(ACol, "style-name"))) ASheet.PageSetup().AddColBreak(first);
  const std::string_view defaultStyle = Attr(ACol, "default-cell-style-name");
  const std::string_view visibility = Attr(ACol, "visibility");
  const bool hidden = OdsSameText(visibility, "collapse") || OdsSameText(visibility, "filter");
  TRowColSizing& sizing = ASheet.Sizing();
  const bool toSheetEnd = repeat > 256;
  if (widthCm > 0) {
    // In digits of the workbook's default font, within what a column can be (255 characters),
    // whatever the document claims.
    const double chars = OdsColumnWidthChars(widthCm, FDigitAdvanceCm);
    if (toSheetEnd && !hidden) sizing.SetDefaultColWidth(chars);
    else
      for (int32_t c = first; c <= last; ++c) sizing.SetColWidthChars(c, chars);
  }
  if (hidden && !toSheetEnd)
    for (int32_t c = first; c <= last; ++c) sizing.SetColHidden(c, true);
  if (FColumnGroupLevel > 0 && !toSheetEnd)
    for (int32_t c = first; c <= last; ++c) sizing.SetColOutlineLevel(c, std::min(FColumnGroupLevel, 7));
  if (!defaultStyle.empty() && defaultStyle != "Default") {
    if (FColumnDefaultStyles.size() < static_cast<size_t>(last)) FColumnDefaultStyles.resize(static_cast<size_t>(last));
    for (int32_t c = first; c <= last; ++c)
      FColumnDefaultStyles[static_cast<size_t>(c - 1)] = std::string(defaultStyle);
    FColumnDefaultsShared.reset();
    ++FStyleGeneration;
    // The columns' own format, for their cells that are not in the file.
    if (const int32_t style = StyleIndexOf(defaultStyle); style != 0) sizing.SetColumnFormat(first, last, style, false);
  }
}

// A cell being read: what its attributes say, and its paragraphs, read once when asked for.
struct TOdsLoad::TCellRead {
  TCellRead(TOdsLoad& ALoad, const TCellAttributes& AAttrs, bool AScanned, TXmlNode ACell,
            const TOdsReadyNumber* AReady)
      : Load(ALoad), Scanned(AScanned), Cell(ACell), Ready(AReady) {
    using T = TCellAttributes;
    Kind = OdsValueKind(AAttrs.Get(T::caValueType));
    Value = AAttrs.Get(T::caValue);
    DateValue = AAttrs.Get(T::caDateValue);
    TimeValue = AAttrs.Get(T::caTimeValue);
    BooleanValue = AAttrs.Get(T::caBooleanValue);
    StringValue = AAttrs.Get(T::caStringValue);
    HasStringValue = AAttrs.Has(T::caStringValue);
    Formula = AAttrs.Get(T::caFormula);
    CalcType = AAttrs.Get(T::caCalcType);
  }
  // The paragraphs: the scanned ones, else the cell element's.
  const TTextPiece& Text() {
    if (Scanned) return Load.ScannedCellText();
    if (!TextRead) Read = CellText(Cell);
    TextRead = true;
    return Read;
  }
  // The number of a numeric kind, worked out ahead when it was for the book's date system.
  bool Number(double& AResult) {
    const TDateSystem system = Load.FBook.DateSystem();
    if (Ready && Ready->DateSystem == system) {
      AResult = Ready->Number;
      return Ready->Read;
    }
    return OdsCellNumber(Kind, Value, DateValue, TimeValue, system, Load.FWide, AResult);
  }
  bool IsNumeric() const { return IsNumericKind(Kind); }
  bool Boolean() const {
    const std::string_view b = BooleanValue.empty() ? Value : BooleanValue;
    return OdsSameText(b, "true") || b == "1";
  }

  TOdsLoad& Load;
  const bool Scanned;
  const TXmlNode Cell;
  const TOdsReadyNumber* const Ready;
  TOdsValueKind Kind = vkOther;
  std::string_view Value, DateValue, TimeValue, BooleanValue, StringValue, Formula, CalcType;
  bool HasStringValue = false;
  bool BooleanStyle = false;
  TTextPiece Read;
  bool TextRead = false;
};

void TOdsLoad::ApplyDefaultFormat(const TCellRead& ARead, TCell& ACell) {
  if (const char16_t* code = DefaultFormatOf(ARead.Kind, ARead.DateValue))
    ACell.StyleIndex = StyleWithDefaultFormat(ACell.StyleIndex, code);
}

void TOdsLoad::ReadFormulaCell(TCellRead& ARead, TCell& ACell) {
  // A logical constant is kept by some programs as the formula TRUE() or FALSE() (a whole
  // column of them in a converted workbook): known before any conversion.
  std::string_view constant = ARead.Formula;
  if (constant.size() > 3 && OdsSameText(constant.substr(0, 3), "of:")) constant.remove_prefix(3);
  if (OdsSameText(constant, "=TRUE()") || OdsSameText(constant, "=FALSE()")) {
    ACell.Value = TCellValue::FromBoolean(OdsSameText(constant, "=TRUE()"));
    return;
  }
  std::u16string f = Utf8ToUtf16(ARead.Formula);
  if (StartsWithAscii(f, u"oooc:")) f.erase(0, 5);
  else if (StartsWithAscii(f, u"msoxl:")) f.erase(0, 6);
  // A name or function of another workbook ("'file:///d/Book.xlsx'#Rate") names its file: the
  // file is a link of the workbook. References into other files' sheets stay as written, so that
  // the links keep the numbers the workbook's names give them.
  const TOdsExternalBookIndex external = [this](std::u16string_view AIri, std::u16string_view ASheet) {
    return ASheet.empty() ? ExternalBook(AIri, ASheet) : 0;
  };
  ACell.Value = TCellValue::FromFormula(FormulaFromOds(f, external));
  // A logical constant is kept by some programs as the formula TRUE() or FALSE(), an error value
  // as the formula of the error alone.
  const std::u16string_view kept = ACell.Value.Formula.View();
  if (SameTextAscii(kept, u"=TRUE()") || SameTextAscii(kept, u"=FALSE()")) {
    ACell.Value = TCellValue::FromBoolean(SameTextAscii(kept, u"=TRUE()"));
    return;
  }
  double number = 0;
  TCellErrorCode error = ceNone;
  if (kept.size() > 1 && ParseErrorText(TrimBlanks(kept.substr(1)), error)) {
    ACell.Value = TCellValue::FromError(error);
    return;
  }
  if (OdsSameText(ARead.CalcType, "error")) {
    const std::u16string text = !ARead.StringValue.empty() ? Utf8ToUtf16(ARead.StringValue) : ARead.Text().Text;
    if (ParseErrorText(TrimBlanks(text), error)) ACell.SetCachedResult(TCellValue::FromError(error));
    else ACell.SetCachedResult(TCellValue::FromError(ceValue));
  } else if (ARead.IsNumeric() && ARead.BooleanStyle) {
    if (ARead.Number(number)) ACell.SetCachedResult(TCellValue::FromBoolean(number != 0));
  } else if (ARead.IsNumeric()) {
    if (ARead.Number(number)) ACell.SetCachedResult(TCellValue::FromNumber(number));
    ApplyDefaultFormat(ARead, ACell);
  } else if (ARead.Kind == vkBoolean) {
    ACell.SetCachedResult(TCellValue::FromBoolean(ARead.Boolean()));
  } else if (ARead.Kind == vkString) {
    const std::u16string text = ARead.HasStringValue ? Utf8ToUtf16(ARead.StringValue) : ARead.Text().Text;
    ACell.SetCachedResult(TCellValue::FromText(text));
  }
}

void TOdsLoad::ReadRichText(TXmlNode ACellNode, TCell& ACell) {
  const TCellFontInfo base = FBook.StyleSheet().GetCellXf(ACell.StyleIndex).Font;
  bool first = true;
  for (TXmlNode p : ACellNode.children()) {
    if (!ElementIs(p, "p")) continue;
    if (!first) {
      if (!ACell.RichText.empty()) ACell.RichText.back().Text += u'\n';
      else ACell.RichText.push_back({u"\n", base});
    }
    first = false;
    CollectRuns(p, base, FStyles, ACell.RichText, 0);
  }
}

bool TOdsLoad::ReadCell(const TCellAttributes& AAttrs, bool AScanned, TXmlNode ACell, TPendingCell& AOut, int32_t ACol,
                        const TOdsReadyNumber* AReady) {
  TCellRead read(*this, AAttrs, AScanned, ACell, AReady);
  std::string_view styleName = AAttrs.Get(TCellAttributes::caStyleName);
  // A cell that names no style shows its row's, else its column's; an empty one is not stored
  // for its row's or its column's format alone (or its row's named again), which they keep.
  bool sharedStyle = !FRowCellStyle.empty() && (styleName.empty() || styleName == FRowCellStyle);
  if (sharedStyle) {
    styleName = FRowCellStyle;
  } else if (styleName.empty() && ACol >= 1 && static_cast<size_t>(ACol) <= FColumnDefaultStyles.size()) {
    styleName = FColumnDefaultStyles[static_cast<size_t>(ACol - 1)];
    sharedStyle = true;
  }
  TCell& cell = FScratch;
  cell.Value = TCellValue::Empty();
  cell.HasCachedValue = false;
  cell.CachedValue = TCellValue::Empty();
  cell.RichText.clear();
  cell.StyleIndex = StyleIndexOf(styleName);
  read.BooleanStyle = !styleName.empty() && IsBooleanStyle(styleName);

  AOut.HasValue = true;
  if (!read.Formula.empty()) {
    ReadFormulaCell(read, cell);
    return true;
  }
  double number = 0;
  if (OdsSameText(read.CalcType, "error")) {
    TCellErrorCode error = ceNone;
    if (ParseErrorText(TrimBlanks(read.Text().Text), error)) {
      cell.Value = TCellValue::FromError(error);
      return true;
    }
  }
  if (read.IsNumeric() && read.BooleanStyle && read.Number(number)) {
    cell.Value = TCellValue::FromBoolean(number != 0);
    return true;
  }
  if (read.IsNumeric() && read.Number(number)) {
    cell.Value = TCellValue::FromNumber(number);
    ApplyDefaultFormat(read, cell);
    return true;
  }
  if (read.Kind == vkBoolean) {
    cell.Value = TCellValue::FromBoolean(read.Boolean());
    return true;
  }
  if (read.HasStringValue && read.Kind == vkString) {
    // Given as empty: a cell holding an empty text.
    cell.Value = TCellValue::FromText(Utf8ToUtf16(read.StringValue));
    return true;
  }
  AOut.HasValue = false;
  if (!AScanned && !ACell.first_child()) return cell.StyleIndex != 0 && !sharedStyle;
  const TTextPiece& text = read.Text();
  if (text.HasSpans) ReadRichText(ACell, cell);
  if (text.Text.empty()) {
    cell.RichText.clear();
    return cell.StyleIndex != 0 && !sharedStyle;
  }
  cell.Value = TCellValue::FromText(text.Text);
  AOut.HasValue = true;
  return true;
}

bool TOdsLoad::BeginRow(int64_t ARepeat, std::string_view AStyleName, std::string_view AVisibility, TRowRead& ARow) {
  ARow.Row = FNextRow;
  FNextRow = static_cast<int32_t>(std::min<int64_t>(int64_t(ARow.Row) + ARepeat, int64_t(MaxRows) + 1));
  if (ARow.Row > MaxRows) return false;
  ARow.RowsInSheet = std::min<int64_t>(ARepeat, int64_t(MaxRows) - ARow.Row + 1);
  ARow.RowsPastSheet = ARepeat - ARow.RowsInSheet;
  ARow.Col = 1;
  ARow.HasValues = false;
  // A sheet's rows mostly share one style.
  if (AStyleName != FLastRowStyle || FLastRowStyle.empty()) {
    FLastRowStyle = std::string(AStyleName);
    FLastRowHeight = FStyles.GetRowHeightCm(AStyleName);
    FLastAutoRowHeight = FStyles.GetOptimalRowHeightCm(AStyleName);
  }
  ARow.HeightCm = FLastRowHeight;
  ARow.AutoHeightCm = FLastAutoRowHeight;
  ARow.PageBreak = FStyles.IsPageBreakStyle(AStyleName);
  ARow.FilterHidden = OdsSameText(AVisibility, "filter");
  ARow.Hidden = ARow.FilterHidden || OdsSameText(AVisibility, "collapse");
  FPending.clear();
  FFull.clear();
  return true;
}

void TOdsLoad::ReadRow(TXmlScanner& AScanner, TWorksheet& ASheet, int32_t ASheetIndex) {
  const int32_t rowDepth = AScanner.Depth();
  int64_t repeat = 1;
  std::string_view styleName, visibility;
  TXmlDocument tagDocument;
  bool plain = true;
  for (const TXmlScanAttribute& a : AScanner.Attributes()) plain = plain && PlainValue(a.RawValue);
  if (plain) {
    if (const TXmlScanAttribute* a = AScanner.FindAttribute("number-rows-repeated"))
      repeat = std::max<int64_t>(1, OdsParseInt(a->RawValue, 1));
    if (const TXmlScanAttribute* a = AScanner.FindAttribute("style-name")) styleName = a->RawValue;
    if (const TXmlScanAttribute* a = AScanner.FindAttribute("visibility")) visibility = a->RawValue;
    if (const TXmlScanAttribute* a = AScanner.FindAttribute("default-cell-style-name")) FRowCellStyle = a->RawValue;
  } else {
    // References or line breaks in the values: read as the document parser reads them.
    tagDocument = StartTagDocument(AScanner.Raw());
    const TXmlNode tag = tagDocument->document_element();
    repeat = std::max<int64_t>(1, OdsParseInt(Attr(tag, "number-rows-repeated"), 1));
    styleName = Attr(tag, "style-name");
    visibility = Attr(tag, "visibility");
    FRowCellStyle = Attr(tag, "default-cell-style-name");
  }
  if (FRowCellStyle == "Default") FRowCellStyle.clear();
  TRowRead row;
  if (!BeginRow(repeat, styleName, visibility, row)) {
    FRowCellStyle.clear();
    if (ScannedRowHoldsValues(AScanner)) DropRowsPastSheet(repeat);
    return;
  }
  if (!FRowCellStyle.empty()) row.CellStyleIndex = StyleIndexOf(FRowCellStyle);
  ScanRowCells(AScanner, rowDepth, [&](bool ACovered) {
    ReadScannedCell(AScanner, row, ACovered, ASheet, ASheetIndex);
    return int64_t(row.Col);
  });
  FRowCellStyle.clear();
  FinishRow(row, ASheet);
}

// The main thread cuts the rest of the table after row ends into stretches, helpers scan them, and
// the main thread reads their rows in order as it reads scanned rows. A stretch is trusted only
// once it scanned as whole plain rows; the first that does not (a cell of more than paragraphs of
// text, a row group or anything else between the rows, the table's end, a cut inside a comment)
// and everything after it go back to the scanner, which reads on one row at a time for a while.
void TOdsLoad::ReadRowsInParallel(TXmlScanner& AScanner) {
  TXmlStretchCutter cutter(AScanner, "</" + std::string(AScanner.Name()) + ">", RowStretchBytes, true);
  if (!cutter.Large()) {  // the rest of the document is small: not worth the threads
    cutter.GiveBack({});
    FSerialRows = std::numeric_limits<int32_t>::max();
    return;
  }
  struct TJob {
    std::string Xml;
    TOdsRowBlock Block;
    TDateSystem DateSystem = ds1900;
    std::shared_ptr<const TOdsStyleKnowledge> Styles;
    int64_t Budget = 0;  // the copy budget left when the stretch was cut: it only shrinks
    bool Plain = false;
    // The values read into a batch on the helper too, when they could be.
    TCellStore::TBatch Batch;
    std::vector<TOdsBlockMerge> Merges;
    int64_t Copies = 0;
    bool Batched = false;
    bool RowsOnly = false;  // read straight into the batch: the block holds the rows without cells
    TTextPool Texts{size_t(1) << 10};
  };
  std::string rest;
  const std::vector<std::unique_ptr<TJob>> unused = TakeStretchesInOrder<TJob>(
      FRowHelpers,
      [](TJob& AJob) {
        bool refused = false;
        {
          TOdsBatchBuilder builder(*AJob.Styles, AJob.Budget, AJob.Texts, AJob.Batch, AJob.Merges);
          TOdsDirectRowReader direct(AJob.DateSystem, AJob.Block, builder);
          AJob.RowsOnly = direct.Read(AJob.Xml);
          if (AJob.RowsOnly) AJob.Copies = builder.Finish();
          refused = !AJob.RowsOnly && direct.Refused();
        }
        if (AJob.RowsOnly) {
          AJob.Plain = AJob.Batched = true;
          return;
        }
        AJob.Batch.Clear();
        AJob.Plain = TOdsRowBlockReader(AJob.Block, AJob.DateSystem).Read(AJob.Xml);
        // A batch refused on the way is refused again: the cells come in the same order.
        AJob.Batched =
            AJob.Plain && !refused &&
            BatchRowBlock(AJob.Block, *AJob.Styles, AJob.Budget, AJob.Texts, AJob.Batch, AJob.Merges, AJob.Copies);
        if (!AJob.Batched) AJob.Batch.Clear();
      },
      [&](TJob& AJob) {
        AJob.DateSystem = FBook.DateSystem();
        AJob.Styles = StyleKnowledge();
        AJob.Budget = FRepeatBudget;
        return cutter.Cut(AJob.Xml);
      },
      [&](TJob& AJob) {
        if (!AJob.Plain) return false;
        if (!AJob.Batched || AJob.DateSystem != FBook.DateSystem() ||
            !StoreBatchedRows(AJob.Block, AJob.Batch, AJob.Merges, AJob.Copies)) {
          // The cells are read here after all; a block read straight into its batch has none yet.
          if (AJob.RowsOnly && !TOdsRowBlockReader(AJob.Block, FBook.DateSystem()).Read(AJob.Xml)) return false;
          StoreRowBlock(AJob.Block);
        }
        AJob.Block.Clear();
        AJob.Batch.Clear();
        FSerialRowsAfterFallback = SerialRowsAfterFallback;
        return true;
      });
  for (const std::unique_ptr<TJob>& job : unused) rest += job->Xml;
  cutter.GiveBack(std::move(rest));
  // After a stretch that was not plain rows, rows are read one by one for a while; when every
  // stretch was taken, what no stretch held (the last rows, the table's end) is little.
  if (unused.empty()) {
    FSerialRows = std::numeric_limits<int32_t>::max();
  } else {
    FSerialRows = FSerialRowsAfterFallback;
    FSerialRowsAfterFallback = std::min(FSerialRowsAfterFallback * 2, MaxSerialRowsAfterFallback);
  }
}

bool TOdsLoad::StoreBatchedRows(const TOdsRowBlock& ABlock, TCellStore::TBatch& ABatch,
                                std::span<const TOdsBlockMerge> AMerges, int64_t ACopies) {
  TWorksheet& sheet = *FSheet;
  // Within the budget the copies are what storing cell by cell would make.
  const int32_t shift = FNextRow - 1;
  if (ACopies > FRepeatBudget || FNextRow > MaxRows || !ABatch.ShiftRows(shift) || !sheet.AppendCellsQuietly(ABatch))
    return false;
  FRepeatBudget -= ACopies;
  for (const TOdsBlockMerge& m : AMerges) {
    const int64_t row = m.Row + shift;
    if (row <= MaxRows)
      sheet.Merges().Add(TMergedRange::Create(
          m.Col, static_cast<int32_t>(row), static_cast<int32_t>(std::min<int64_t>(m.Col + m.SpanCols - 1, MaxColumns)),
          static_cast<int32_t>(std::min<int64_t>(row + m.SpanRows - 1, MaxRows))));
  }
  for (const TOdsRowBlock::TRow& r : ABlock.Rows) {
    TRowRead row;
    if (BeginRow(r.Repeat, ABlock.View(r.StyleName), ABlock.View(r.Visibility), row)) FinishRow(row, sheet);
  }
  return true;
}

void TOdsLoad::StoreRowBlock(const TOdsRowBlock& ABlock) {
  TWorksheet& sheet = *FSheet;
  uint32_t c = 0, a = 0, e = 0;
  for (const TOdsRowBlock::TRow& r : ABlock.Rows) {
    TRowRead row;
    if (!BeginRow(r.Repeat, ABlock.View(r.StyleName), ABlock.View(r.Visibility), row)) {
      bool values = false;
      for (uint32_t k = c; k < r.CellEnd && !values; ++k) {
        const TOdsRowBlock::TCell& cell = ABlock.Cells[k];
        values = cell.HasNumber || cell.Text.Size > 0;
        for (uint32_t at = k == 0 ? 0 : ABlock.Cells[k - 1].AttributesEnd; at < cell.AttributesEnd && !values; ++at)
          values = ABlock.Attributes[at].Key == TCellAttributes::caValueType ||
                   ABlock.Attributes[at].Key == TCellAttributes::caFormula;
      }
      if (values) DropRowsPastSheet(r.Repeat);
      if (c < r.CellEnd) {
        a = ABlock.Cells[r.CellEnd - 1].AttributesEnd;
        e = ABlock.Cells[r.CellEnd - 1].EndsEnd;
        c = r.CellEnd;
      }
      continue;
    }
    for (; c < r.CellEnd; ++c) {
      const TOdsRowBlock::TCell& cell = ABlock.Cells[c];
      TCellAttributes attrs;
      TCellPlacement place;
      ABlock.Unpack(cell, a, e, attrs, place, FScannedEnds);
      FScannedText = ABlock.View(cell.Text);
      FCellTextReady = false;
      TPendingCell pending;
      pending.Col = row.Col;
      const bool keep = ReadCell(attrs, true, TXmlNode(), pending, row.Col, cell.HasNumber ? &cell.Number : nullptr);
      PlaceCell(row, pending, keep, place, cell.Covered, sheet, FSheetIndex);
    }
    FinishRow(row, sheet);
  }
}

// A cell of plain paragraphs is read from the scanner's events, its paragraphs kept as written
// and turned into the cell's text only when the value needs it. Anything more, or a value that
// needs decoding, sends the whole cell to the document parser: what came before in the cell is
// written out again as it reads (the paragraphs with their text; what stands beside them and the
// paragraphs' attributes do not count for a cell), the rest is taken as written.
void TOdsLoad::ReadScannedCell(TXmlScanner& AScanner, TRowRead& ARow, bool ACovered, TWorksheet& ASheet,
                               int32_t ASheetIndex) {
  const int32_t cellDepth = AScanner.Depth();
  const std::string_view tag = AScanner.Raw();
  FCellStart.assign(tag);
  FCellBody.clear();
  FCellUtf8.clear();
  FParagraphEnds.clear();
  FCellTextReady = false;
  TCellAttributes attrs;
  TCellPlacement place;
  bool plain = true;
  for (const TXmlScanAttribute& a : AScanner.Attributes()) {
    if (!PlainValue(a.RawValue)) {
      plain = false;
      break;
    }
    // The same value within the copy of the tag, which outlives the scanner's buffer.
    const std::string_view value(FCellStart.data() + (a.RawValue.data() - tag.data()), a.RawValue.size());
    CollectCellAttribute(a.Name, value, attrs, place);
  }
  bool inParagraph = false;
  // From the event the scanner stands on, the cell is read as a document.
  auto becomeWhole = [&] {
    size_t start = 0;
    for (size_t i = 0; i <= FParagraphEnds.size(); ++i) {
      const bool open = i == FParagraphEnds.size();
      if (open && !inParagraph) break;
      const size_t end = open ? FCellUtf8.size() : FParagraphEnds[i];
      FCellBody += '<';
      FCellBody += FParagraphName;
      FCellBody += '>';
      FCellBody.append(FCellUtf8, start, end - start);
      if (!open) {
        FCellBody += "</";
        FCellBody += FParagraphName;
        FCellBody += '>';
      }
      start = end;
    }
    FCellBody.append(AScanner.Raw());
  };
  if (plain &&
      !ScanPlainParagraphs(AScanner, cellDepth, false, FCellUtf8, FParagraphEnds, FParagraphName, inParagraph)) {
    plain = false;
    becomeWhole();
  }
  if (!plain) {
    for (;;) {
      const TXmlScanEvent event = AScanner.Next();
      FCellBody.append(AScanner.Raw());
      if (event == xseEndElement && AScanner.Depth() < cellDepth) break;
    }
    ReadCellDocument(ARow, ACovered, ASheet, ASheetIndex);
    return;
  }
  FScannedText = FCellUtf8;
  FScannedEnds = FParagraphEnds;
  TPendingCell pending;
  pending.Col = ARow.Col;
  const bool keep = ReadCell(attrs, true, TXmlNode(), pending, ARow.Col);
  PlaceCell(ARow, pending, keep, place, ACovered, ASheet, ASheetIndex);
}

// The paragraphs of the cell read from the scanner, joined by line feeds.
const TTextPiece& TOdsLoad::ScannedCellText() {
  if (!FCellTextReady) {
    FCellTextReady = true;
    std::u16string& text = FCellText.Text;
    text.clear();
    FCellText.HasSpans = false;
    size_t start = 0;
    const std::span<const size_t> ends = FScannedEnds;
    for (size_t i = 0; i < ends.size(); ++i) {
      if (i) text += u'\n';
      AppendWide(text, FScannedText.substr(start, ends[i] - start));
      start = ends[i];
    }
  }
  return FCellText;
}

// The cell taken whole (its start tag and body as written), read as a document.
void TOdsLoad::ReadCellDocument(TRowRead& ARow, bool ACovered, TWorksheet& ASheet, int32_t ASheetIndex) {
  FCellStart += FCellBody;
  constexpr unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment;
  const pugi::xml_parse_result parsed =
      FCellDoc.load_buffer(FCellStart.data(), FCellStart.size(), options, pugi::encoding_utf8);
  if (!parsed)
    throw EXmlParseError(std::string("content.xml: a table cell is not well-formed XML (") + parsed.description() +
                         ")");
  TXmlNode c = FCellDoc.first_child();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  if (!c) throw EXmlParseError("content.xml: a table cell is not well-formed XML");
  const int32_t col = ARow.Col;
  TPendingCell pending;
  pending.Col = col;
  TCellAttributes attrs;
  TCellPlacement place;
  for (TXmlAttribute a = c.first_attribute(); a; a = a.next_attribute())
    CollectCellAttribute(a.name(), a.value(), attrs, place);
  const bool keep = ReadCell(attrs, false, c, pending, col);
  // Drawings and comments stand in the cell beside its paragraphs; links inside them.
  bool drawings = false, extras = false;
  for (TXmlNode child = c.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view childName = LocalPart(child.name());
    if (childName == "annotation") {
      extras = true;
    } else if (childName == "p") {
      const TXmlNode only = child.first_child();
      if (only && (only.next_sibling() || only.type() != pugi::node_pcdata)) extras = true;
    } else {
      drawings = true;
    }
  }
  if (drawings) ReadOdsDrawings(c, col, ARow.Row, ASheet, FParts, FStyles, FCharts, FGroups);
  if (extras && col <= MaxColumns) ReadCellExtras(c, col, ARow.Row, ASheet);
  PlaceCell(ARow, pending, keep, place, ACovered, ASheet, ASheetIndex);
  FCellDoc.reset();
}

void TOdsLoad::KeepIntersection(TCell& ACell, TWorksheet& ASheet, const TCellRange& AArea) {
  std::u16string_view body = ACell.Value.Formula.View();
  if (!body.empty() && body.front() == u'=') body.remove_prefix(1);
  if (body.empty()) return;
  std::u16string form(body);
  FIntersections.Apply(form);
  if (FNamedFormulaAreas.size() < MaxNamedFormulaAreas && FIntersections.MentionsName(body))
    FNamedFormulaAreas.push_back({&ASheet, AArea, std::u16string(body), form});
  if (form.size() != body.size()) ACell.Value = TCellValue::FromFormula(u"=" + form);
}

void TOdsLoad::IntersectRangeNames() {
  const std::vector<TNamedFormulaArea> areas = std::move(FNamedFormulaAreas);
  FNamedFormulaAreas.clear();
  if (areas.empty()) return;
  const TRangeNames names = WorkbookRangeNames(FBook);
  if (names.empty()) return;
  TIntersectionForms forms;
  forms.SetRangeNames(&names);
  std::vector<std::pair<TCellAddress, TCell>> changed;
  for (const TNamedFormulaArea& a : areas) {
    std::u16string form = a.Read;
    forms.Apply(form);
    if (form == a.Kept) continue;
    const std::u16string kept = u"=" + a.Kept;
    const TCellValue value = TCellValue::FromFormula(u"=" + form);
    changed.clear();
    a.Sheet->ForEachCellInRange(a.Area, [&](const TCellAddress& AAddress, const TCell& ACell) {
      if (ACell.Value.Kind == cvkFormula && ACell.Value.Formula.View() == kept) changed.emplace_back(AAddress, ACell);
    });
    for (auto& [address, cell] : changed) {
      cell.Value = value;
      a.Sheet->StoreCellQuietly(address, cell);
    }
  }
}

void TOdsLoad::PlaceCell(TRowRead& ARow, TPendingCell& APending, bool AKeep, const TCellPlacement& APlace,
                         bool ACovered, TWorksheet& ASheet, int32_t ASheetIndex) {
  if (FScratch.Value.Kind == cvkFormula && !APlace.Matrix && ARow.Col <= MaxColumns)
    KeepIntersection(
        FScratch, ASheet,
        TCellRange::Create(ARow.Col, ARow.Row,
                           static_cast<int32_t>(std::min<int64_t>(int64_t(ARow.Col) + APlace.Repeat - 1, MaxColumns)),
                           static_cast<int32_t>(std::min<int64_t>(int64_t(ARow.Row) + std::max<int64_t>(ARow.RowsInSheet, 1) - 1, MaxRows))));
  auto take = [&](TPendingCell& APending) {
    if (ARow.RowsInSheet == 1) {
      // A single row is stored as its cells come.
      const bool full = FScratch.HasCachedValue || !FScratch.RichText.empty() || FScratch.Value.Kind == cvkFormula;
      for (int64_t k = 0; k < APending.Count; ++k) {
        const TCellAddress address = TCellAddress::Create(static_cast<int32_t>(APending.Col + k), ARow.Row);
        if (full) ASheet.StoreCellQuietly(address, FScratch);
        else ASheet.StoreValueQuietly(address, FScratch.Value, FScratch.StyleIndex);
      }
      return;
    }
    APending.Value = FScratch.Value;
    APending.Style = FScratch.StyleIndex;
    if (FScratch.HasCachedValue || !FScratch.RichText.empty() || FScratch.Value.Kind == cvkFormula) {
      APending.Full = static_cast<int32_t>(FFull.size());
      FFull.push_back(FScratch);
    }
    FPending.push_back(std::move(APending));
  };
  const int32_t col = ARow.Col;
  const int32_t row = ARow.Row;
  const int64_t n = APlace.Repeat;
  ARow.Col = static_cast<int32_t>(std::min<int64_t>(int64_t(col) + n, int64_t(MaxColumns) + 1));
  if (ACovered) {
    // A covered cell may still carry a value (a merge's hidden cells); the first copy keeps it.
    if (AKeep && APending.HasValue) {
      APending.Count = 1;
      ARow.HasValues = true;
      take(APending);
    }
    return;
  }
  const int64_t inSheet = std::min<int64_t>(n, int64_t(MaxColumns) - col + 1);
  // Spans: a merge of the cell's columns and rows.
  if (APlace.SpanCols > 1 || APlace.SpanRows > 1)
    ASheet.Merges().Add(
        TMergedRange::Create(col, row, static_cast<int32_t>(std::min<int64_t>(col + APlace.SpanCols - 1, MaxColumns)),
                             static_cast<int32_t>(std::min<int64_t>(row + APlace.SpanRows - 1, MaxRows))));
  // An array formula of one cell is an array formula still.
  if (APlace.Matrix && FScratch.Value.Kind == cvkFormula && FArrayAreas.size() < MaxArrayAreas)
    FArrayAreas.push_back(
        {&ASheet,
         TCellRange::Create(col, row, static_cast<int32_t>(std::min<int64_t>(col + APlace.MatrixCols - 1, MaxColumns)),
                            static_cast<int32_t>(std::min<int64_t>(row + APlace.MatrixRows - 1, MaxRows)))});
  if (!APlace.Validation.empty())
    FValidationCells[std::string(APlace.Validation)].push_back(
        {ASheetIndex,
         TCellRange::Create(col, row, static_cast<int32_t>(col + inSheet - 1),
                            static_cast<int32_t>(std::min<int64_t>(row + ARow.RowsInSheet - 1, MaxRows)))});
  if (AKeep) {
    int64_t copies = inSheet;
    if (!APending.HasValue && inSheet > FormatRunLimit) copies = 0;
    if (copies > 1) {
      const int64_t wanted = copies;
      copies = std::min<int64_t>(copies, 1 + std::max<int64_t>(FRepeatBudget, 0));
      FRepeatBudget -= copies - 1;
      if (APending.HasValue) FRepeatCopiesCut += wanted - copies;
    }
    if (copies > 1 && FScratch.Value.Kind == cvkFormula) {
      const int64_t wanted = copies;
      copies = std::min<int64_t>(copies, 1 + std::max<int64_t>(FFormulaBudget, 0));
      FFormulaBudget -= copies - 1;
      FFormulaCopiesCut += wanted - copies;
    }
    if (copies > 0) {
      APending.Count = copies;
      ARow.HasValues = ARow.HasValues || APending.HasValue;
      take(APending);
    }
  }
}

void TOdsLoad::DropRowsPastSheet(int64_t ARows) {
  FRowsPastSheet = std::min<int64_t>(FRowsPastSheet + std::max<int64_t>(ARows, 1), int64_t{1} << 60);
}

void TOdsLoad::ReportRowsPastSheet() {
  // Rows of the sheet's default height have no height of their own.
  if (FTableDefaultRowPt > 0 && FSheet) {
    TRowColSizing& sizing = FSheet->Sizing();
    std::vector<int32_t> plain;
    for (const auto& [row, height] : sizing.RowHeights())
      if (std::fabs(height - FTableDefaultRowPt) < 0.005) plain.push_back(row);
    for (int32_t row : plain) sizing.ClearRowHeight(row);
  }
  FTableDefaultRowPt = 0;
  if (FRepeatCopiesCut > 0 && FMessages && FSheet)
    FMessages->push_back("Sheet \"" + Utf16ToUtf8(FSheet->Name()) + "\": " + std::to_string(FRepeatCopiesCut) +
                         " repeated copies of values were left out: a file's repeated cells are loaded up to " +
                         std::to_string(RepeatCellBudget) + " copies.");
  FRepeatCopiesCut = 0;
  if (FRowsPastSheet > 0 && FMessages && FSheet)
    FMessages->push_back("Sheet \"" + Utf16ToUtf8(FSheet->Name()) + "\": " + std::to_string(FRowsPastSheet) +
                         (FRowsPastSheet == 1 ? " row was" : " rows were") + " dropped: a sheet holds 1,048,576 rows.");
  FRowsPastSheet = 0;
  if (FFormulaCopiesCut > 0 && FMessages && FSheet)
    FMessages->push_back("Sheet \"" + Utf16ToUtf8(FSheet->Name()) + "\": " + std::to_string(FFormulaCopiesCut) +
                         " repeated copies of formulas were left out: a file's repeated formulas are loaded up to " +
                         std::to_string(FFormulaBudgetGiven) + " copies.");
  FFormulaCopiesCut = 0;
}

void TOdsLoad::FinishRow(const TRowRead& ARow, TWorksheet& ASheet) {
  if (ARow.HasValues && ARow.RowsPastSheet > 0) DropRowsPastSheet(ARow.RowsPastSheet);
  const int32_t row = ARow.Row;
  const int64_t rowsInSheet = ARow.RowsInSheet;
  const std::vector<TPendingCell>& cells = FPending;
  // How many rows of the group are stored: all of them when the row carries values (within the
  // budget), a short formatted group entirely, a long formatted or empty one not at all.
  int64_t rows = 1;
  if (rowsInSheet > 1) {
    int64_t perRow = 0, formulasPerRow = 0;
    for (const TPendingCell& p : cells) {
      perRow += p.Count;
      if (p.Value.Kind == cvkFormula) formulasPerRow += p.Count;
    }
    if (!cells.empty() && (ARow.HasValues || rowsInSheet <= FormatRunLimit)) {
      rows =
          perRow == 0 ? rowsInSheet : std::min<int64_t>(rowsInSheet, 1 + std::max<int64_t>(FRepeatBudget, 0) / perRow);
      if (ARow.HasValues) FRepeatCopiesCut += (rowsInSheet - rows) * perRow;
      if (formulasPerRow > 0) rows = std::min<int64_t>(rows, 1 + std::max<int64_t>(FFormulaBudget, 0) / formulasPerRow);
      FRepeatBudget -= (rows - 1) * perRow;
      FFormulaBudget -= (rows - 1) * formulasPerRow;
      FFormulaCopiesCut += (rowsInSheet - rows) * formulasPerRow;
    } else if (!cells.empty()) {
      rows = 1;
    } else {
      rows = rowsInSheet <= FormatRunLimit ? rowsInSheet : 0;  // sizes only
    }
  }
  for (int64_t r = 0; r < rows; ++r) {
    const int32_t at = static_cast<int32_t>(row + r);
    for (const TPendingCell& p : cells)
      for (int64_t k = 0; k < p.Count; ++k) {
        const TCellAddress address = TCellAddress::Create(static_cast<int32_t>(p.Col + k), at);
        if (p.Full < 0) ASheet.StoreValueQuietly(address, p.Value, p.Style);
        else ASheet.StoreCellQuietly(address, FFull[static_cast<size_t>(p.Full)]);
      }
  }

  // Height and visibility: every row of a group up to the sheet's end, a group that runs to the
  // end (more rows than any document fills) only as far as it carries cells.
  const double heightCm = ARow.HeightCm;
  const int64_t sized = rowsInSheet <= FormatRunLimit ? rowsInSheet : rows;
  TRowColSizing& sizing = ASheet.Sizing();
  if (ARow.PageBreak && row >= 2) ASheet.PageSetup().AddRowBreak(row);
  // Empty rows of one height down to (about) the sheet's end: its default height.
  if (cells.empty() && !ARow.Hidden && heightCm > 0 && rowsInSheet > FormatRunLimit &&
      int64_t(row) + rowsInSheet - 1 >= MaxRows - FormatRunLimit) {
    FTableDefaultRowPt = std::round(std::min(heightCm / 2.54 * 72, 409.0) * 10000) / 10000;
    sizing.SetDefaultRowHeight(FTableDefaultRowPt);
  }
  if (ARow.CellStyleIndex != 0)
    sizing.SetRowFormat(row, static_cast<int32_t>(row + rowsInSheet - 1), ARow.CellStyleIndex);
  if (ARow.FilterHidden && sized > 0)
    FFilterHiddenRows[&ASheet].emplace_back(row, static_cast<int32_t>(row + sized - 1));
  const double autoPt = std::round(std::min(ARow.AutoHeightCm / 2.54 * 72, 409.0) * 10000) / 10000;
  for (int64_t r = 0; r < sized; ++r) {
    const int32_t at = static_cast<int32_t>(row + r);
    if (heightCm <= 0 && autoPt > sizing.DefaultRowHeight() + 0.005) sizing.SetAutoRowHeightPt(at, autoPt);
    if (heightCm > 0) sizing.SetRowHeightPt(at, std::round(std::min(heightCm / 2.54 * 72, 409.0) * 10000) / 10000);
    if (ARow.Hidden) sizing.SetRowHidden(at, true);
    if (FGroupLevel > 0) sizing.SetRowOutlineLevel(at, std::min(FGroupLevel, 7));
  }
}

// The comment (office:annotation) and the first hyperlink (text:a) of a cell.
void TOdsLoad::ReadCellExtras(TXmlNode ACell, int32_t ACol, int32_t ARow, TWorksheet& ASheet) {
  for (TXmlNode child : ACell.children()) {
    if (child.type() != pugi::node_element) continue;
    if (LocalPart(child.name()) == std::string_view("annotation")) {
      std::u16string author;
      if (const TXmlNode creator = ChildElement(child, "creator")) CollectText(creator, author);
      const std::u16string text = CellText(child).Text;
      if (!TrimBlanks(text).empty()) {
        ASheet.Comments().SetComment(ACol, ARow, author, text);
        // Shown all the time rather than while the pointer rests on the cell.
        if (OdsSameText(Attr(child, "display"), "true")) ASheet.Comments().SetVisible(ACol, ARow, true);
      }
      continue;
    }
    if (!ElementIs(child, "p")) continue;
    std::string_view href;
    XmlWalkDescendants(child, [&](TXmlNode n) {
      if (n.type() != pugi::node_element) return xwsSkipChildren;
      if (ElementIs(n, "a")) {
        href = Attr(n, "href");
        return href.empty() ? xwsSkipChildren : xwsStop;
      }
      return xwsEnterChildren;
    });
    if (!href.empty()) {
      ASheet.SetHyperlink(ACol, ARow, Utf8ToUtf16(href));
      return;
    }
  }
}

}  // namespace Quadrivon::OdsReaderDetail
