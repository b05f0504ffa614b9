#include "Quadrivon.IO.Ods.Reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <optional>
#include <unordered_map>


#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.IO.Ods.Conditions.hpp"
#include "Quadrivon.IO.Ods.Drawings.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.IO.Ods.Internal.hpp"
#include "Quadrivon.IO.Ods.Styles.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlScanner.hpp"
#include "Quadrivon.OrderedWork.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Copies that repeats add beyond the first (cells of repeated runs and rows together). A real
// document repeats a few identical rows; a hostile one asks for the whole sheet.
constexpr int64_t RepeatCellBudget = 2'000'000;
// A run that carries only formatting is stored only when it is at most this long.
constexpr int64_t FormatRunLimit = 1024;
// After a stretch that was not plain rows, the rows read one by one before cutting again: twice as
// many after each such stretch in a row, so that a table of rich cells is not cut again and again.
constexpr int32_t SerialRowsAfterFallback = 1024;
constexpr int32_t MaxSerialRowsAfterFallback = 1 << 20;

bool LocalIs(std::string_view AQualified, std::string_view ALocal) {
  return OdsSameText(XmlLocalName(AQualified), ALocal);
}

bool ElementIs(TXmlNode ANode, std::string_view ALocal) {
  return ANode.type() == pugi::node_element && LocalIs(ANode.name(), ALocal);
}

TXmlNode ChildElement(TXmlNode ANode, std::string_view ALocal) {
  for (TXmlNode c : ANode.children())
    if (ElementIs(c, ALocal)) return c;
  return {};
}

std::string_view Attr(TXmlNode ANode, std::string_view ALocal) {
  const TXmlAttribute a = XmlFindAttribute(ANode, ALocal);
  return a ? std::string_view(a.value()) : std::string_view();
}

bool ParseNumber(std::string_view A, double& AValue) {
  while (!A.empty() && static_cast<unsigned char>(A.front()) <= ' ') A.remove_prefix(1);
  while (!A.empty() && static_cast<unsigned char>(A.back()) <= ' ') A.remove_suffix(1);
  return TryParseDouble(A, AValue) && std::isfinite(AValue);
}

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
  for (int c = ceDiv0; c <= ceSpill; ++c)
    if (SameTextAscii(AText, ErrorCodeToString(static_cast<TCellErrorCode>(c)))) {
      ACode = static_cast<TCellErrorCode>(c);
      return true;
    }
  return false;
}

// OpenFormula array constants separate columns by ";" and rows by "|"; ours by "," and ";".
std::u16string ArraySeparatorsToOurs(std::u16string AFormula) {
  bool quoted = false;
  int braces = 0;
  for (char16_t& c : AFormula) {
    if (c == u'"') quoted = !quoted;
    if (quoted) continue;
    if (c == u'{') ++braces;
    else if (c == u'}' && braces > 0) --braces;
    else if (braces > 0 && c == u';') c = u',';
    else if (braces > 0 && c == u'|') c = u';';
  }
  return AFormula;
}

std::u16string FormulaFromOds(std::u16string_view AFormula) {
  return ArraySeparatorsToOurs(OdsFormulaToExcel(AFormula));
}

// The addresses of a blank-separated list ("'My Sheet'.A1:.B2 Other.C3"); blanks inside quoted
// sheet names do not separate. At most AMax of them.
std::vector<std::u16string_view> SplitAddressList(std::u16string_view AList, size_t AMax) {
  std::vector<std::u16string_view> out;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= AList.size() && out.size() < AMax; ++i) {
    if (i < AList.size() && AList[i] == u'\'') quoted = !quoted;
    if (i == AList.size() || (!quoted && AList[i] == u' ')) {
      if (i > start) out.push_back(AList.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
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

struct TTextPiece {
  std::u16string Text;
  bool HasSpans = false;
};

// The paragraphs of a cell joined by line feeds; whether any paragraph has a styled span.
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
      add(std::u16string(static_cast<size_t>(std::clamp<int64_t>(OdsParseInt(Attr(c, "c"), 1), 1, 32767)), u' '), AFont);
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
  return ParseNumber(AValue, AResult);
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
struct TOdsStyleKnowledge {
  struct TStyle {
    int32_t Index = 0;
    bool Boolean = false;
  };
  struct TDerived {
    int32_t From = 0;
    std::u16string Code;
    int32_t Index = 0;
  };
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view AName) const noexcept { return std::hash<std::string_view>()(AName); }
  };
  std::unordered_map<std::string, TStyle, THash, std::equal_to<>> Styles;
  // 0-based column -> default cell style name; shared by the snapshots until the columns change.
  std::shared_ptr<const std::vector<std::string>> ColumnDefaultStyles;
  std::vector<TDerived> Derived;  // styles with a default number format
  uint64_t Generation = 0;

  const TStyle* Find(std::string_view AName) const {
    const auto it = Styles.find(AName);
    return it == Styles.end() ? nullptr : &it->second;
  }
  const TDerived* FindDerived(int32_t AFrom, std::u16string_view ACode) const noexcept {
    for (const TDerived& d : Derived)
      if (d.From == AFrom && d.Code == ACode) return &d;
    return nullptr;
  }
};

// A merge a helper read from a block of plain rows, the block's first row taken as row 1.
struct TOdsBlockMerge {
  int32_t Col = 0;
  int64_t Row = 0;
  int64_t SpanCols = 1, SpanRows = 1;
};

// A cell's number worked out ahead (on a helper), under the date system it was worked out for.
struct TOdsReadyNumber {
  TDateSystem DateSystem = ds1900;
  bool Read = false;
  double Number = 0;
};

struct TPendingCell {
  int32_t Col = 0;
  int64_t Count = 1;  // copies along the row
  TCellValue Value;
  int32_t Style = 0;
  int32_t Full = -1;  // index of the whole cell (formula, rich text) in the row's list
  bool HasValue = false;
};

// What a cell element says besides its value.
struct TCellPlacement {
  int64_t Repeat = 1;
  int64_t SpanCols = 1;
  int64_t SpanRows = 1;
  std::string_view Validation;
};

// The local part of a qualified name, found in one pass.
const char* LocalPart(const char* AName) {
  const char* local = AName;
  for (const char* p = AName; *p; ++p)
    if (*p == ':') local = p + 1;
  return local;
}

struct TValidationBinding {
  int32_t Sheet = 0;
  TCellRange Range;
};

// Reads content.xml with a pull scanner as it inflates. Everything but the rows is small: the
// style containers before the body, the children of each table other than its rows (columns,
// conditional formats, shapes), and what follows the tables (validations, names, database
// ranges) are each taken whole and parsed as a small document. Rows are read event by event and
// their cells stored at once; a cell with more than plain paragraphs (rich text, comments, links,
// drawings, references to decode) is taken whole and read as a small document of its own. So
// neither the text nor a document of it is ever held whole.
using TOdsContentRead = std::function<size_t(char* ABuffer, size_t ASize)>;

// What a cell element's attributes say about its value (views into the element's text). Only
// the values given are written: a large sheet has millions of cells, and clearing every field for
// every cell costs more than reading the few attributes a cell has.
struct TCellAttributes {
  enum TKey : uint8_t {
    caValueType, caValue, caDateValue, caTimeValue, caBooleanValue, caStringValue, caFormula, caStyleName, caCalcType,
    caCount
  };
  void Put(TKey AKey, std::string_view AValue) noexcept {
    FData[AKey] = AValue.data();
    FSize[AKey] = AValue.size();
    FSet |= 1u << AKey;
  }
  bool Has(TKey AKey) const noexcept { return ((FSet >> AKey) & 1u) != 0; }
  std::string_view Get(TKey AKey) const noexcept {
    return Has(AKey) ? std::string_view(FData[AKey], FSize[AKey]) : std::string_view();
  }

 private:
  uint32_t FSet = 0;
  const char* FData[caCount];
  size_t FSize[caCount];
};

// The running state of one row element.
struct TRowRead {
  int32_t Row = 0;
  int64_t RowsInSheet = 0;
  int32_t Col = 1;
  bool HasValues = false;
  double HeightCm = 0;
  bool Hidden = false;
};

namespace {
struct TOdsRowBlock;
}  // namespace

class TOdsLoad {
 public:
  // AHelpers: threads that scan the rows of a large table ahead (none: one pass).
  TOdsLoad(TWorkbook& AWorkbook, TOdsStyleRegistry& AStyles, TOdsPartSource AParts, unsigned AHelpers)
      : FBook(AWorkbook), FStyles(AStyles), FParts(std::move(AParts)), FRowHelpers(AHelpers) {}

  void ReadContent(const TOdsContentRead& ARead);

 private:
  // The open elements above the rows.
  enum TOpenKind { okDocument, okBody, okSpreadsheet, okTable, okRowGroup, okRowContainer, okOther };
  struct TOpen {
    TOpenKind Kind;
    bool Folded = false;  // a row group shown folded
  };

  void FlushTablePart();
  void BeginSpreadsheet();
  void ReadCalculationSettings(TXmlNode ASettings);
  void BeginTable(TXmlNode ATable);
  void ReadTablePart(TXmlNode APart, int32_t ALevel);
  void FinishSpreadsheet(TXmlNode ATail);
  void DropResetSheets();

  int32_t StyleIndexOf(std::string_view AName);
  int32_t StyleIndexOfUncached(std::string_view AName);
  bool IsBooleanStyle(std::string_view AName);
  int32_t StyleWithDefaultFormat(int32_t AIndex, const char16_t* ACode);
  int32_t StyleWithDefaultFormatUncached(int32_t AIndex, const char16_t* ACode);
  void ReadColumn(TXmlNode ACol, TWorksheet& ASheet);
  // Rows as the scanner gives them, the scanner standing on the row's start tag.
  void ReadRow(TXmlScanner& AScanner, TWorksheet& ASheet, int32_t ASheetIndex);
  // The rows from the one whose start event the scanner stands on, scanned in stretches on helpers
  // as long as they are plain; the scanner goes on after the last row taken.
  void ReadRowsInParallel(TXmlScanner& AScanner);
  void StoreRowBlock(const TOdsRowBlock& ABlock);
  // Takes the values a helper read from ABlock (the block's first row as row 1) when they can be
  // stored as they stand, and then sizes the block's rows; false, with nothing stored, otherwise.
  bool StoreBatchedRows(const TOdsRowBlock& ABlock, TCellStore::TBatch& ABatch, std::span<const TOdsBlockMerge> AMerges,
                        int64_t ACopies);
  // The styles known so far, for helpers; a new snapshot once anything was added.
  std::shared_ptr<const TOdsStyleKnowledge> StyleKnowledge();
  bool BeginRow(int64_t ARepeat, std::string_view AStyleName, std::string_view AVisibility, TRowRead& ARow);
  void ReadScannedCell(TXmlScanner& AScanner, TRowRead& ARow, bool ACovered, TWorksheet& ASheet, int32_t ASheetIndex);
  void ReadCellDocument(TRowRead& ARow, bool ACovered, TWorksheet& ASheet, int32_t ASheetIndex);
  void PlaceCell(TRowRead& ARow, TPendingCell& APending, bool AKeep, const TCellPlacement& APlace, bool ACovered,
                 TWorksheet& ASheet, int32_t ASheetIndex);
  void FinishRow(const TRowRead& ARow, TWorksheet& ASheet);
  // A cell's value from its attributes; its paragraphs are the scanned ones (AScanned), else ACell's.
  // AReady, when given, is the cell's number worked out ahead.
  bool ReadCell(const TCellAttributes& AAttrs, bool AScanned, TXmlNode ACell, TPendingCell& AOut, int32_t ACol,
                const TOdsReadyNumber* AReady = nullptr);
  const TTextPiece& ScannedCellText();
  void ReadValidations(TXmlNode ASpreadsheet);
  void ReadNames(TXmlNode AContainer, int ADepth);
  void ReadDatabaseRanges(TXmlNode ASpreadsheet);
  void ReadConditions(TXmlNode AContainer, TWorksheet& ASheet);
  void ReadCellExtras(TXmlNode ACell, int32_t ACol, int32_t ARow, TWorksheet& ASheet);

  TWorkbook& FBook;
  TOdsStyleRegistry& FStyles;
  std::unordered_map<std::string, int32_t> FStyleIndexes;
  std::map<std::pair<int32_t, std::u16string>, int32_t> FDerivedStyles;
  struct TDerivedAnswer {
    int32_t From = -1;
    const char16_t* Code = nullptr;
    int32_t Index = 0;
  };
  std::array<TDerivedAnswer, 4> FDerivedAnswers;
  size_t FNextDerivedAnswer = 0;
  std::vector<std::string> FColumnDefaultStyles;  // 0-based column -> default cell style name
  // Counts the changes to the styles resolved and the column defaults: helpers read with a
  // snapshot of them taken at the last change.
  uint64_t FStyleGeneration = 0;
  std::shared_ptr<const TOdsStyleKnowledge> FStyleKnowledge;
  std::shared_ptr<const std::vector<std::string>> FColumnDefaultsShared;  // null once they changed
  int32_t FNextCol = 1;
  int32_t FNextRow = 1;
  int64_t FRepeatBudget = RepeatCellBudget;
  std::map<std::string, std::vector<TValidationBinding>> FValidationCells;
  TOdsPartSource FParts;
  unsigned FRowHelpers = 0;
  int32_t FSerialRows = 0;  // rows to read one by one before cutting stretches again
  int32_t FSerialRowsAfterFallback = SerialRowsAfterFallback;
  std::vector<TSheetDrawing*> FCharts;
  TCell FScratch;
  int32_t FGroupLevel = 0;
  int32_t FColumnGroupLevel = 0;
  std::string FLastStyleName;
  int32_t FLastStyleIndex = 0;
  std::string FLastBooleanName;
  bool FLastBoolean = false;
  std::string FLastRowStyle;
  double FLastRowHeight = 0;
  std::vector<TPendingCell> FPending;
  std::vector<TCell> FFull;
  // The cell being read: its start tag and what followed it as written, its paragraphs, and the
  // document a cell is read from when it is more than plain paragraphs.
  std::string FCellStart;
  std::string FCellBody;
  std::string FCellUtf8;                // the paragraphs' text as written, one after the other
  std::vector<size_t> FParagraphEnds;   // where each paragraph's text ends in FCellUtf8
  std::string FParagraphName;           // the qualified name of the cell's paragraphs
  std::string_view FScannedText;        // the plain cell's paragraphs: scanned here or on a helper
  std::span<const size_t> FScannedEnds;  // where each paragraph ends in FScannedText
  TTextPiece FCellText;                 // the paragraphs as one text, once asked for
  bool FCellTextReady = false;
  std::u16string FWide;
  pugi::xml_document FCellDoc;

  // The table being read, and its children other than rows not yet read.
  TWorksheet* FSheet = nullptr;
  int32_t FSheetIndex = 0;
  std::string FTablePart;
  int32_t FOldSheets = 0;
  int32_t FAddedSheets = 0;
  bool FSpreadsheetOpen = false;
};

int32_t TOdsLoad::StyleIndexOf(std::string_view AName) {
  if (AName.empty()) return 0;
  if (AName == FLastStyleName) return FLastStyleIndex;
  FLastStyleName = std::string(AName);
  FLastStyleIndex = StyleIndexOfUncached(AName);
  return FLastStyleIndex;
}

bool TOdsLoad::IsBooleanStyle(std::string_view AName) {
  if (AName != FLastBooleanName || FLastBooleanName.empty()) {
    FLastBooleanName = std::string(AName);
    FLastBoolean = FStyles.IsBooleanCellStyle(AName);
  }
  return FLastBoolean;
}

int32_t TOdsLoad::StyleIndexOfUncached(std::string_view AName) {
  const auto it = FStyleIndexes.find(std::string(AName));
  if (it != FStyleIndexes.end()) return it->second;
  int32_t index = 0;
  if (const TCellFormat* format = FStyles.FindCellFormat(AName)) {
    index = *format == FBook.StyleSheet().GetCellXf(0) ? 0 : FBook.StyleSheet().AddCellXf(*format);
  }
  FStyleIndexes.emplace(std::string(AName), index);
  ++FStyleGeneration;
  return index;
}

// The style with ACode as number format when its own is General (percentages and dates whose
// style names no data style).
int32_t TOdsLoad::StyleWithDefaultFormat(int32_t AIndex, const char16_t* ACode) {
  // Columns of dates and of dates with times ask the same few questions over and over.
  for (const TDerivedAnswer& a : FDerivedAnswers)
    if (a.From == AIndex && a.Code == ACode) return a.Index;
  TDerivedAnswer& slot = FDerivedAnswers[FNextDerivedAnswer];
  FNextDerivedAnswer = (FNextDerivedAnswer + 1) % FDerivedAnswers.size();
  slot = {AIndex, ACode, StyleWithDefaultFormatUncached(AIndex, ACode)};
  return slot.Index;
}

int32_t TOdsLoad::StyleWithDefaultFormatUncached(int32_t AIndex, const char16_t* ACode) {
  auto key = std::make_pair(AIndex, std::u16string(ACode));
  const auto it = FDerivedStyles.find(key);
  if (it != FDerivedStyles.end()) return it->second;
  TCellFormat format = FBook.StyleSheet().GetCellXf(AIndex);
  const std::u16string_view code = TrimBlanks(format.NumberFormat);
  int32_t index = AIndex;
  if (code.empty() || SameTextAscii(code, u"General")) {
    format.NumberFormat = ACode;
    index = FBook.StyleSheet().AddCellXf(format);
  }
  FDerivedStyles.emplace(std::move(key), index);
  ++FStyleGeneration;
  return index;
}

std::shared_ptr<const TOdsStyleKnowledge> TOdsLoad::StyleKnowledge() {
  if (FStyleKnowledge && FStyleKnowledge->Generation == FStyleGeneration) return FStyleKnowledge;
  auto knowledge = std::make_shared<TOdsStyleKnowledge>();
  knowledge->Generation = FStyleGeneration;
  for (const auto& [name, index] : FStyleIndexes)
    knowledge->Styles.emplace(name, TOdsStyleKnowledge::TStyle{index, FStyles.IsBooleanCellStyle(name)});
  if (!FColumnDefaultsShared) FColumnDefaultsShared = std::make_shared<const std::vector<std::string>>(FColumnDefaultStyles);
  knowledge->ColumnDefaultStyles = FColumnDefaultsShared;
  for (const auto& [key, index] : FDerivedStyles) knowledge->Derived.push_back({key.first, key.second, index});
  FStyleKnowledge = std::move(knowledge);
  return FStyleKnowledge;
}

void TOdsLoad::BeginSpreadsheet() {
  // The workbook's base format is the document's "Default" cell style.
  if (const TCellFormat* def = FStyles.FindCellFormat("Default")) FBook.StyleSheet().SetCellXfs({*def});
  // The sheet the reset left stays until the document's sheets stand behind it.
  FOldSheets = FBook.SheetCount();
  FAddedSheets = 0;
  FSpreadsheetOpen = true;
}

void TOdsLoad::ReadCalculationSettings(TXmlNode ASettings) {
  // The null date: 1904-01-01 counts serials in the 1904 system. Dates themselves are stored as
  // calendar dates, so any other null date leaves the default system.
  if (const TXmlNode nullDate = ChildElement(ASettings, "null-date"))
    if (Attr(nullDate, "date-value").starts_with("1904-01-01")) FBook.SetDate1904(true);
}

void TOdsLoad::BeginTable(TXmlNode ATable) {
  std::u16string name = Utf8ToUtf16(Attr(ATable, "name"));
  if (name.empty()) name = u"Sheet" + IntToText(FAddedSheets + 1);
  // A name used twice gets a number, so that references stay unambiguous.
  if (const TWorksheet* same = FBook.FindSheet(name); same && FBook.IndexOfSheet(same) >= FOldSheets) {
    std::u16string base = name;
    for (int n = 2; FBook.FindSheet(name); ++n) name = base + u" (" + IntToText(n) + u")";
  }
  FSheet = FBook.AddSheet(name);
  FSheetIndex = FAddedSheets++;  // the index once the reset's sheet is gone
  FNextCol = 1;
  FNextRow = 1;
  FColumnDefaultStyles.clear();
  FColumnDefaultsShared.reset();
  ++FStyleGeneration;
  TWorksheet& sheet = *FSheet;
  if (OdsSameText(Attr(ATable, "display"), "false") || FStyles.IsTableHidden(Attr(ATable, "style-name")))
    sheet.SetVisibility(svHidden);
  // The print ranges: a blank-separated list (at most 256 are kept).
  if (const std::string_view printRanges = Attr(ATable, "print-ranges"); !printRanges.empty()) {
    const std::u16string text = Utf8ToUtf16(printRanges);
    std::vector<TCellRange> ranges;
    for (const std::u16string_view address : SplitAddressList(text, 256)) {
      std::u16string sheetName;
      TCellRange range;
      if (OdsParseSheetRangeAddress(address, sheetName, range)) ranges.push_back(range.Normalize());
    }
    sheet.PageSetup().SetPrintAreaParts(ranges);
  }
}

// Children of a table other than its rows: columns (also inside groups and header containers,
// whose depth becomes the outline level; a group shown folded marks the column after it
// collapsed), conditional formats and shapes.
void TOdsLoad::ReadTablePart(TXmlNode APart, int32_t ALevel) {
  TWorksheet& sheet = *FSheet;
  for (TXmlNode n : APart.children()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view local = XmlLocalName(n.name());
    if (OdsSameText(local, "table-column")) {
      FColumnGroupLevel = ALevel;
      ReadColumn(n, sheet);
    } else if (OdsSameText(local, "conditional-formats")) {
      ReadConditions(n, sheet);
    } else if (OdsSameText(local, "shapes")) {
      ReadOdsDrawings(n, 0, 0, sheet, FParts, FStyles, FCharts);
    } else if (OdsSameText(local, "table-column-group") && ALevel < 64) {
      ReadTablePart(n, ALevel + 1);
      if (OdsSameText(Attr(n, "display"), "false") && FNextCol <= MaxColumns) sheet.Sizing().SetColCollapsed(FNextCol, true);
    } else if ((OdsSameText(local, "table-header-columns") || OdsSameText(local, "table-columns")) && ALevel < 64) {
      ReadTablePart(n, ALevel);
    }
  }
}

void TOdsLoad::DropResetSheets() {
  if (FAddedSheets == 0) return;
  // Drop the sheet the reset left, now that the document's sheets stand behind it.
  bool anyVisible = false;
  for (int32_t i = FOldSheets; i < FBook.SheetCount(); ++i) anyVisible = anyVisible || FBook.GetSheet(i)->IsVisible();
  if (!anyVisible) FBook.GetSheet(FOldSheets)->SetVisibility(svVisible);
  for (int32_t i = 0; i < FOldSheets; ++i) FBook.RemoveSheet(0);
  FOldSheets = 0;
}

// ATail holds what the spreadsheet has besides its tables (and the names kept inside tables).
void TOdsLoad::FinishSpreadsheet(TXmlNode ATail) {
  FSpreadsheetOpen = false;
  FSheet = nullptr;
  DropResetSheets();
  ReadValidations(ATail);
  FBook.ClearNamedFormulas();
  ReadNames(ATail, 0);
  ResolveOdsCharts(FBook, FCharts);
  ReadDatabaseRanges(ATail);
  for (int32_t i = 0; i < FBook.SheetCount(); ++i) FBook.GetSheet(i)->RefreshTableColumnNames();
  FBook.SetActiveSheetIndex(0);
}

// ---- the content part ----

namespace {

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
    default:
      break;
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
    default:
      break;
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
// The loading thread only appends what the helpers read of plain rows, so the helpers and the
// thread inflating the part set the pace: as many helpers as cores are left beside those two.
constexpr unsigned MaxRowHelpers = 6;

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
    TText Text;  // the paragraphs one after the other
    TOdsReadyNumber Number;      // of a cell of a numeric kind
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
    return AView.empty() ? TText{}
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
      cell.Number.Read = OdsCellNumber(kind, attrs.Get(T::caValue), attrs.Get(T::caDateValue), attrs.Get(T::caTimeValue),
                                       FDateSystem, FWide, cell.Number.Number);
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
    if (!APlace.Validation.empty() || !AAttrs.Get(T::caFormula).empty() || OdsSameText(AAttrs.Get(T::caCalcType), "error"))
      return false;
    std::string_view styleName = AAttrs.Get(T::caStyleName);
    if (styleName.empty() && FCol <= static_cast<int64_t>(FStyles.ColumnDefaultStyles->size()))
      styleName = (*FStyles.ColumnDefaultStyles)[static_cast<size_t>(FCol - 1)];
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
      hasValue = !FText.empty();
      if (hasValue) {
        value.Kind = cvkText;
        value.Text = FTexts.Share(std::u16string_view(FText));
      }
    }
    // Placing the cell along the row: a covered cell keeps a value in its first column, any
    // other one spans its merge and is copied over the columns it repeats for.
    const bool keep = hasValue || styleIndex != 0;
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
          if (!FBatch.Add(TCellAddress::Create(static_cast<int32_t>(k.Col + i), static_cast<int32_t>(FRow + n)).Packed(),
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
  static bool IsNameChar(char c) noexcept {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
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
                   : a.Name == "table:style-name"          ? &styleSeen
                   : a.Name == "table:visibility"          ? &visibilitySeen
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
    if (!FBuilder.Cell(attrs, place, covered, IsNumericKind(kind) ? &number : nullptr, FText, FEnds))
      return Refuse();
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
      if (!builder.Cell(attrs, place, cell.Covered, cell.HasNumber ? &cell.Number : nullptr, ABlock.View(cell.Text), ends))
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
        if (closed.Kind == okTable) {
          FlushTablePart();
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
        open.push_back({group ? okRowGroup : okRowContainer, folded});
      } else if (parent == okDocument && (OdsSameText(local, "font-face-decls") || OdsSameText(local, "styles") ||
                                          OdsSameText(local, "automatic-styles"))) {
        SkipXmlElement(scanner, &before);
      } else if (parent == okSpreadsheet && OdsSameText(local, "calculation-settings")) {
        std::string element;
        SkipXmlElement(scanner, &element);
        ReadCalculationSettings(LoadXmlDocument(element)->document_element());
      } else if (parent == okSpreadsheet || (parent == okTable && OdsSameText(local, "named-expressions"))) {
        SkipXmlElement(scanner, &tail);  // names kept with a table are the workbook's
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
  const std::string_view defaultStyle = Attr(ACol, "default-cell-style-name");
  const std::string_view visibility = Attr(ACol, "visibility");
  const bool hidden = OdsSameText(visibility, "collapse") || OdsSameText(visibility, "filter");
  TRowColSizing& sizing = ASheet.Sizing();
  const bool toSheetEnd = repeat > 256;
  if (widthCm > 0) {
    // Within what a column can be (255 characters), whatever the document claims.
    const double chars = std::round(std::clamp((widthCm * 96 / 2.54 - 5) / 7, 0.0, 255.0) * 10000) / 10000;
    if (toSheetEnd && !hidden)
      sizing.SetDefaultColWidth(chars);
    else
      for (int32_t c = first; c <= last; ++c) sizing.SetColWidthChars(c, chars);
  }
  if (hidden && !toSheetEnd)
    for (int32_t c = first; c <= last; ++c) sizing.SetColHidden(c, true);
  if (FColumnGroupLevel > 0 && !toSheetEnd)
    for (int32_t c = first; c <= last; ++c) sizing.SetColOutlineLevel(c, std::min(FColumnGroupLevel, 7));
  if (!defaultStyle.empty() && defaultStyle != "Default") {
    if (FColumnDefaultStyles.size() < static_cast<size_t>(last)) FColumnDefaultStyles.resize(static_cast<size_t>(last));
    for (int32_t c = first; c <= last; ++c) FColumnDefaultStyles[static_cast<size_t>(c - 1)] = std::string(defaultStyle);
    FColumnDefaultsShared.reset();
    ++FStyleGeneration;
  }
}

bool TOdsLoad::ReadCell(const TCellAttributes& AAttrs, bool AScanned, TXmlNode ACell, TPendingCell& AOut,
                        int32_t ACol, const TOdsReadyNumber* AReady) {
  using T = TCellAttributes;
  const std::string_view valueType = AAttrs.Get(T::caValueType), value = AAttrs.Get(T::caValue),
                         dateValue = AAttrs.Get(T::caDateValue), timeValue = AAttrs.Get(T::caTimeValue),
                         booleanValue = AAttrs.Get(T::caBooleanValue), stringValue = AAttrs.Get(T::caStringValue),
                         formula = AAttrs.Get(T::caFormula), calcType = AAttrs.Get(T::caCalcType);
  const bool hasStringValue = AAttrs.Has(T::caStringValue);
  std::string_view styleName = AAttrs.Get(T::caStyleName);
  if (styleName.empty() && ACol >= 1 && static_cast<size_t>(ACol) <= FColumnDefaultStyles.size())
    styleName = FColumnDefaultStyles[static_cast<size_t>(ACol - 1)];
  TCell& cell = FScratch;
  cell.Value = TCellValue::Empty();
  cell.HasCachedValue = false;
  cell.CachedValue = TCellValue::Empty();
  cell.RichText.clear();
  cell.StyleIndex = StyleIndexOf(styleName);
  // The paragraphs, read once when needed.
  TTextPiece read;
  bool textRead = false;
  auto cellText = [&]() -> const TTextPiece& {
    if (AScanned) return ScannedCellText();
    if (!textRead) read = CellText(ACell);
    textRead = true;
    return read;
  };
  const TOdsValueKind kind = OdsValueKind(valueType);
  const bool booleanStyle = !styleName.empty() && IsBooleanStyle(styleName);
  auto numberOf = [&](double& AResult) -> bool {
    if (AReady && AReady->DateSystem == FBook.DateSystem()) {
      AResult = AReady->Number;
      return AReady->Read;
    }
    return OdsCellNumber(kind, value, dateValue, timeValue, FBook.DateSystem(), FWide, AResult);
  };
  auto isNumeric = [&] { return IsNumericKind(kind); };
  auto booleanOf = [&] {
    const std::string_view b = booleanValue.empty() ? value : booleanValue;
    return OdsSameText(b, "true") || b == "1";
  };
  auto applyDefaultFormat = [&] {
    if (const char16_t* code = DefaultFormatOf(kind, dateValue)) cell.StyleIndex = StyleWithDefaultFormat(cell.StyleIndex, code);
  };

  if (!formula.empty()) {
    // A logical constant is kept by some programs as the formula TRUE() or FALSE() (a whole
    // column of them in a converted workbook): known before any conversion.
    std::string_view constant = formula;
    if (constant.size() > 3 && OdsSameText(constant.substr(0, 3), "of:")) constant.remove_prefix(3);
    if (OdsSameText(constant, "=TRUE()") || OdsSameText(constant, "=FALSE()")) {
      cell.Value = TCellValue::FromBoolean(OdsSameText(constant, "=TRUE()"));
      AOut.HasValue = true;
      return true;
    }
    std::u16string f = Utf8ToUtf16(formula);
    if (StartsWithAscii(f, u"oooc:")) f.erase(0, 5);
    else if (StartsWithAscii(f, u"msoxl:")) f.erase(0, 6);
    cell.Value = TCellValue::FromFormula(FormulaFromOds(f));
    // A logical constant is kept by some programs as the formula TRUE() or FALSE().
    const std::u16string_view kept = cell.Value.Formula.View();
    if (SameTextAscii(kept, u"=TRUE()") || SameTextAscii(kept, u"=FALSE()")) {
      cell.Value = TCellValue::FromBoolean(SameTextAscii(kept, u"=TRUE()"));
      AOut.HasValue = true;
      return true;
    }
    double number = 0;
    TCellErrorCode error = ceNone;
    if (OdsSameText(calcType, "error")) {
      const std::u16string text = !stringValue.empty() ? Utf8ToUtf16(stringValue) : cellText().Text;
      if (ParseErrorText(TrimBlanks(text), error)) cell.SetCachedResult(TCellValue::FromError(error));
      else cell.SetCachedResult(TCellValue::FromError(ceValue));
    } else if (isNumeric() && booleanStyle) {
      if (numberOf(number)) cell.SetCachedResult(TCellValue::FromBoolean(number != 0));
    } else if (isNumeric()) {
      if (numberOf(number)) cell.SetCachedResult(TCellValue::FromNumber(number));
      applyDefaultFormat();
    } else if (kind == vkBoolean) {
      cell.SetCachedResult(TCellValue::FromBoolean(booleanOf()));
    } else if (kind == vkString) {
      const std::u16string text = hasStringValue ? Utf8ToUtf16(stringValue) : cellText().Text;
      cell.SetCachedResult(TCellValue::FromText(text));
    }
    AOut.HasValue = true;
    return true;
  }
  double number = 0;
  if (OdsSameText(calcType, "error")) {
    TCellErrorCode error = ceNone;
    if (ParseErrorText(TrimBlanks(cellText().Text), error)) {
      cell.Value = TCellValue::FromError(error);
      AOut.HasValue = true;
      return true;
    }
  }
  if (isNumeric() && booleanStyle && numberOf(number)) {
    cell.Value = TCellValue::FromBoolean(number != 0);
    AOut.HasValue = true;
    return true;
  }
  if (isNumeric() && numberOf(number)) {
    cell.Value = TCellValue::FromNumber(number);
    applyDefaultFormat();
    AOut.HasValue = true;
    return true;
  }
  if (kind == vkBoolean) {
    cell.Value = TCellValue::FromBoolean(booleanOf());
    AOut.HasValue = true;
    return true;
  }
  if (hasStringValue && kind == vkString) {
    cell.Value = TCellValue::FromText(Utf8ToUtf16(stringValue));
    AOut.HasValue = !stringValue.empty();
    if (!AOut.HasValue) cell.Value = TCellValue::Empty();
    return AOut.HasValue || cell.StyleIndex != 0;
  }
  if (!AScanned && !ACell.first_child()) {
    AOut.HasValue = false;
    return cell.StyleIndex != 0;
  }
  const TTextPiece& text = cellText();
  if (text.HasSpans) {
    const TCellFontInfo base = FBook.StyleSheet().GetCellXf(cell.StyleIndex).Font;
    bool first = true;
    for (TXmlNode p : ACell.children()) {
      if (!ElementIs(p, "p")) continue;
      if (!first) {
        if (!cell.RichText.empty()) cell.RichText.back().Text += u'\n';
        else cell.RichText.push_back({u"\n", base});
      }
      first = false;
      CollectRuns(p, base, FStyles, cell.RichText, 0);
    }
  }
  if (text.Text.empty()) {
    cell.RichText.clear();
    AOut.HasValue = false;
    return cell.StyleIndex != 0;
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
  ARow.Col = 1;
  ARow.HasValues = false;
  // A sheet's rows mostly share one style.
  if (AStyleName != FLastRowStyle || FLastRowStyle.empty()) {
    FLastRowStyle = std::string(AStyleName);
    FLastRowHeight = FStyles.GetRowHeightCm(AStyleName);
  }
  ARow.HeightCm = FLastRowHeight;
  ARow.Hidden = OdsSameText(AVisibility, "collapse") || OdsSameText(AVisibility, "filter");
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
  } else {
    // References or line breaks in the values: read as the document parser reads them.
    tagDocument = StartTagDocument(AScanner.Raw());
    const TXmlNode tag = tagDocument->document_element();
    repeat = std::max<int64_t>(1, OdsParseInt(Attr(tag, "number-rows-repeated"), 1));
    styleName = Attr(tag, "style-name");
    visibility = Attr(tag, "visibility");
  }
  TRowRead row;
  if (!BeginRow(repeat, styleName, visibility, row)) {
    SkipXmlElement(AScanner, nullptr);
    return;
  }
  ScanRowCells(AScanner, rowDepth, [&](bool ACovered) {
    ReadScannedCell(AScanner, row, ACovered, ASheet, ASheetIndex);
    return int64_t(row.Col);
  });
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
        AJob.Batched = AJob.Plain && !refused && BatchRowBlock(AJob.Block, *AJob.Styles, AJob.Budget, AJob.Texts, AJob.Batch, AJob.Merges,
                                                    AJob.Copies);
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
      sheet.Merges().Add(TMergedRange::Create(m.Col, static_cast<int32_t>(row),
                                              static_cast<int32_t>(std::min<int64_t>(m.Col + m.SpanCols - 1, MaxColumns)),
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
  if (plain && !ScanPlainParagraphs(AScanner, cellDepth, false, FCellUtf8, FParagraphEnds, FParagraphName, inParagraph)) {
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
    throw EXmlParseError(std::string("content.xml: a table cell is not well-formed XML (") + parsed.description() + ")");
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
  if (drawings) ReadOdsDrawings(c, col, ARow.Row, ASheet, FParts, FStyles, FCharts);
  if (extras && col <= MaxColumns) ReadCellExtras(c, col, ARow.Row, ASheet);
  PlaceCell(ARow, pending, keep, place, ACovered, ASheet, ASheetIndex);
  FCellDoc.reset();
}

void TOdsLoad::PlaceCell(TRowRead& ARow, TPendingCell& APending, bool AKeep, const TCellPlacement& APlace, bool ACovered,
                         TWorksheet& ASheet, int32_t ASheetIndex) {
  auto take = [&](TPendingCell& APending) {
    if (ARow.RowsInSheet == 1) {
      // A single row is stored as its cells come.
      const bool full = FScratch.HasCachedValue || !FScratch.RichText.empty() || FScratch.Value.Kind == cvkFormula;
      for (int64_t k = 0; k < APending.Count; ++k) {
        const TCellAddress address = TCellAddress::Create(static_cast<int32_t>(APending.Col + k), ARow.Row);
        if (full)
          ASheet.StoreCellQuietly(address, FScratch);
        else
          ASheet.StoreValueQuietly(address, FScratch.Value, FScratch.StyleIndex);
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
    ASheet.Merges().Add(TMergedRange::Create(col, row, static_cast<int32_t>(std::min<int64_t>(col + APlace.SpanCols - 1, MaxColumns)),
                                             static_cast<int32_t>(std::min<int64_t>(row + APlace.SpanRows - 1, MaxRows))));
  if (!APlace.Validation.empty())
    FValidationCells[std::string(APlace.Validation)].push_back(
        {ASheetIndex, TCellRange::Create(col, row, static_cast<int32_t>(col + inSheet - 1),
                                         static_cast<int32_t>(std::min<int64_t>(row + ARow.RowsInSheet - 1, MaxRows)))});
  if (AKeep) {
    int64_t copies = inSheet;
    if (!APending.HasValue && inSheet > FormatRunLimit) copies = 0;
    if (copies > 1) {
      copies = std::min<int64_t>(copies, 1 + std::max<int64_t>(FRepeatBudget, 0));
      FRepeatBudget -= copies - 1;
    }
    if (copies > 0) {
      APending.Count = copies;
      ARow.HasValues = ARow.HasValues || APending.HasValue;
      take(APending);
    }
  }
}

void TOdsLoad::FinishRow(const TRowRead& ARow, TWorksheet& ASheet) {
  const int32_t row = ARow.Row;
  const int64_t rowsInSheet = ARow.RowsInSheet;
  const std::vector<TPendingCell>& cells = FPending;
  // How many rows of the group are stored: all of them when the row carries values (within the
  // budget), a short formatted group entirely, a long formatted or empty one not at all.
  int64_t rows = 1;
  if (rowsInSheet > 1) {
    int64_t perRow = 0;
    for (const TPendingCell& p : cells) perRow += p.Count;
    if (!cells.empty() && (ARow.HasValues || rowsInSheet <= FormatRunLimit)) {
      rows = perRow == 0 ? rowsInSheet : std::min<int64_t>(rowsInSheet, 1 + std::max<int64_t>(FRepeatBudget, 0) / perRow);
      FRepeatBudget -= (rows - 1) * perRow;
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
        if (p.Full < 0)
          ASheet.StoreValueQuietly(address, p.Value, p.Style);
        else
          ASheet.StoreCellQuietly(address, FFull[static_cast<size_t>(p.Full)]);
      }
  }

  // Height and visibility: every row of a group up to the sheet's end, a group that runs to the
  // end (more rows than any document fills) only as far as it carries cells.
  const double heightCm = ARow.HeightCm;
  const int64_t sized = rowsInSheet <= FormatRunLimit ? rowsInSheet : rows;
  TRowColSizing& sizing = ASheet.Sizing();
  for (int64_t r = 0; r < sized; ++r) {
    const int32_t at = static_cast<int32_t>(row + r);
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
      if (!TrimBlanks(text).empty()) ASheet.Comments().SetComment(ACol, ARow, author, text);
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

// ---- conditional formats ----

bool TakeCall(std::u16string_view& AText, std::u16string_view AName, std::vector<std::u16string>& AArgs);

// "between(1,10)", ">=5", "begins-with(\"ab\")": the comparison of a condition value.
bool ParseConditionValue(std::u16string_view AValue, TConditionalFormatRule& ARule) {
  const std::u16string_view v = TrimBlanks(AValue);
  auto bound = [](std::u16string_view A) {
    std::u16string f = FormulaFromOds(TrimBlanks(A));
    if (!f.empty() && f.front() == u'=') f.erase(0, 1);
    return f;
  };
  auto textArg = [](std::u16string_view A) {
    A = TrimBlanks(A);
    if (A.size() < 2 || A.front() != u'"' || A.back() != u'"') return std::u16string(A);
    std::u16string t;
    for (size_t i = 1; i + 1 < A.size(); ++i) {
      t += A[i];
      if (A[i] == u'"' && i + 2 < A.size() && A[i + 1] == u'"') ++i;
    }
    return t;
  };
  static const std::pair<const char16_t*, TCfOperator> calls[] = {
      {u"not-between", cfoNotBetween},      {u"between", cfoBetween},        {u"not-contains-text", cfoNotContainsText},
      {u"contains-text", cfoContainsText}, {u"begins-with", cfoBeginsWith}, {u"ends-with", cfoEndsWith}};
  for (const auto& [name, op] : calls) {
    std::u16string_view t = v;
    std::vector<std::u16string> args;
    if (!TakeCall(t, name, args)) continue;
    ARule.Operator_ = op;
    if (op == cfoBetween || op == cfoNotBetween) {
      if (args.size() != 2) return false;
      ARule.Formula1 = bound(args[0]);
      ARule.Formula2 = bound(args[1]);
    } else {
      if (args.size() != 1) return false;
      ARule.Formula1 = textArg(args[0]);
    }
    return true;
  }
  static const std::pair<const char16_t*, TCfOperator> ops[] = {{u">=", cfoGreaterEqual}, {u"<=", cfoLessEqual},
                                                                 {u"!=", cfoNotEqual},     {u"<>", cfoNotEqual},
                                                                 {u">", cfoGreaterThan},   {u"<", cfoLessThan},
                                                                 {u"=", cfoEqual}};
  for (const auto& [text, op] : ops) {
    const std::u16string_view symbol = text;
    if (v.substr(0, symbol.size()) != symbol || v.size() == symbol.size()) continue;
    ARule.Operator_ = op;
    ARule.Formula1 = bound(v.substr(symbol.size()));
    return true;
  }
  return false;
}

void TOdsLoad::ReadConditions(TXmlNode AContainer, TWorksheet& ASheet) {
  const TCellFormat base = FBook.StyleSheet().GetCellXf(0);
  for (TXmlNode format : AContainer.children()) {
    if (!ElementIs(format, "conditional-format")) continue;
    // The ranges: a blank-separated list of cell-range addresses.
    std::vector<TCellRange> ranges;
    const std::u16string target = Utf8ToUtf16(Attr(format, "target-range-address"));
    for (const std::u16string_view address : SplitAddressList(target, 1024)) {
      std::u16string sheetName;
      TCellRange range;
      if (OdsParseSheetRangeAddress(address, sheetName, range)) ranges.push_back(range.Normalize());
    }
    if (ranges.empty()) continue;
    for (TXmlNode condition : format.children()) {
      if (condition.type() != pugi::node_element) continue;
      TConditionalFormatRule rule;
      rule.Ranges = ranges;
      std::string_view styleName;
      if (ElementIs(condition, "condition")) {
        const std::u16string value = Utf8ToUtf16(Attr(condition, "value"));
        if (!ParseConditionValue(value, rule) && !OdsReadOtherConditionValue(value, rule)) continue;
        styleName = Attr(condition, "apply-style-name");
      } else if (OdsReadConditionElement(condition, rule)) {
        styleName = Attr(condition, "style");  // a date test's style; scales, bars and icons have none
      } else {
        continue;
      }
      const TCellFormat* style = styleName.empty() ? nullptr : FStyles.FindNamedCellFormat(styleName);
      if (style) {
        // What the style changes from the document's base format.
        rule.HasFill = !(style->Fill == base.Fill);
        if (rule.HasFill) rule.Fill = style->Fill;
        rule.HasFontColor = !(style->Font.Color == base.Font.Color);
        if (rule.HasFontColor) rule.FontColor = style->Font.Color;
        rule.HasBold = style->Font.Bold != base.Font.Bold;
        rule.Bold = style->Font.Bold;
        rule.HasItalic = style->Font.Italic != base.Font.Italic;
        rule.Italic = style->Font.Italic;
        if (!rule.HasBold) rule.Bold = false;
        if (!rule.HasItalic) rule.Italic = false;
      }
      ASheet.ConditionalFormats().AddRule(std::move(rule));
    }
  }
}

// ---- validations ----

std::u16string StripNamespace(std::u16string_view A) {
  A = TrimBlanks(A);
  if (StartsWithAscii(A, u"of:")) A.remove_prefix(3);
  else if (StartsWithAscii(A, u"oooc:")) A.remove_prefix(5);
  return std::u16string(A);
}

// The arguments of "name(a;b)" at the start of the text; the rest after ")".
bool TakeCall(std::u16string_view& AText, std::u16string_view AName, std::vector<std::u16string>& AArgs) {
  if (!StartsWithAscii(AText, AName) || AText.size() <= AName.size() || AText[AName.size()] != u'(') return false;
  size_t i = AName.size() + 1;
  int depth = 0;
  bool quoted = false;
  std::u16string current;
  AArgs.clear();
  for (; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (c == u'"') quoted = !quoted;
    if (!quoted) {
      if (c == u'(' || c == u'[') ++depth;
      else if ((c == u')' || c == u']') && depth > 0) --depth;
      else if (c == u')' && depth == 0) break;
      else if ((c == u';' || c == u',') && depth == 0) {
        AArgs.push_back(std::u16string(TrimBlanks(current)));
        current.clear();
        continue;
      }
    }
    current += c;
  }
  if (!TrimBlanks(current).empty() || !AArgs.empty()) AArgs.push_back(std::u16string(TrimBlanks(current)));
  AText.remove_prefix(std::min(i + 1, AText.size()));
  return true;
}

std::u16string BoundFormula(std::u16string_view A) {
  std::u16string f = FormulaFromOds(A);
  if (!f.empty() && f.front() == u'=') f.erase(0, 1);
  return f;
}

// "cell-content()>=5", "cell-content-is-between(1;10)" and their text-length forms.
bool ReadComparison(std::u16string_view AText, std::u16string_view APrefix, TDataValidationRule& ARule) {
  std::vector<std::u16string> args;
  std::u16string_view t = AText;
  const std::u16string between = std::u16string(APrefix) + u"-is-between";
  const std::u16string notBetween = std::u16string(APrefix) + u"-is-not-between";
  if (TakeCall(t, between, args) && args.size() == 2) {
    ARule.Operator_ = dvoBetween;
    ARule.Formula1 = BoundFormula(args[0]);
    ARule.Formula2 = BoundFormula(args[1]);
    return true;
  }
  t = AText;
  if (TakeCall(t, notBetween, args) && args.size() == 2) {
    ARule.Operator_ = dvoNotBetween;
    ARule.Formula1 = BoundFormula(args[0]);
    ARule.Formula2 = BoundFormula(args[1]);
    return true;
  }
  const std::u16string call = std::u16string(APrefix) + u"()";
  if (!StartsWithAscii(AText, call)) return false;
  std::u16string_view rest = TrimBlanks(AText.substr(call.size()));
  static const std::pair<const char16_t*, TDataValidationOperator> ops[] = {
      {u">=", dvoGreaterEqual}, {u"<=", dvoLessEqual}, {u"!=", dvoNotEqual}, {u"<>", dvoNotEqual},
      {u">", dvoGreaterThan},   {u"<", dvoLessThan},   {u"=", dvoEqual}};
  for (const auto& [text, op] : ops) {
    const std::u16string_view symbol = text;
    if (rest.substr(0, symbol.size()) == symbol) {
      ARule.Operator_ = op;
      ARule.Formula1 = BoundFormula(rest.substr(symbol.size()));
      return true;
    }
  }
  return false;
}

void ParseCondition(std::u16string_view ACondition, TDataValidationRule& ARule) {
  const std::u16string text = StripNamespace(ACondition);
  std::u16string_view t = text;
  std::vector<std::u16string> args;
  if (TakeCall(t, u"cell-content-is-in-list", args)) {
    ARule.ValidationType = dvtList;
    bool literals = !args.empty();
    for (const std::u16string& a : args)
      if (a.size() < 2 || a.front() != u'"' || a.back() != u'"') literals = false;
    if (literals) {
      std::u16string list = u"\"";
      for (size_t i = 0; i < args.size(); ++i) {
        if (i) list += u',';
        const std::u16string item = args[i].substr(1, args[i].size() - 2);
        for (size_t k = 0; k < item.size(); ++k) {
          list += item[k];
          if (item[k] == u'"' && k + 1 < item.size() && item[k + 1] == u'"') ++k;
        }
      }
      ARule.Formula1 = list + u"\"";
    } else {
      std::u16string joined;
      for (size_t i = 0; i < args.size(); ++i) joined += (i ? u";" : u"") + args[i];
      ARule.Formula1 = BoundFormula(joined);
    }
    return;
  }
  const std::pair<const char16_t*, TDataValidationType> kinds[] = {{u"cell-content-is-whole-number()", dvtWhole},
                                                                   {u"cell-content-is-decimal-number()", dvtDecimal},
                                                                   {u"cell-content-is-date()", dvtDate},
                                                                   {u"cell-content-is-time()", dvtDecimal}};
  for (const auto& [prefix, kind] : kinds) {
    const std::u16string_view p = prefix;
    if (!StartsWithAscii(t, p)) continue;
    ARule.ValidationType = kind;
    std::u16string_view rest = TrimBlanks(t.substr(p.size()));
    if (StartsWithAscii(rest, u"and ")) rest = TrimBlanks(rest.substr(4));
    ReadComparison(rest, u"cell-content", ARule);
    return;
  }
  if (StartsWithAscii(t, u"cell-content-text-length")) {
    ARule.ValidationType = dvtTextLength;
    ReadComparison(t, u"cell-content-text-length", ARule);
    return;
  }
  if (TakeCall(t, u"is-true-formula", args) && args.size() == 1) {
    ARule.ValidationType = dvtCustom;
    ARule.Formula1 = BoundFormula(args[0]);
    return;
  }
  if (StartsWithAscii(t, u"cell-content")) {
    ARule.ValidationType = dvtDecimal;
    ReadComparison(t, u"cell-content", ARule);
  }
}

void TOdsLoad::ReadValidations(TXmlNode ASpreadsheet) {
  std::vector<TXmlNode> found;
  XmlWalkDescendants(ASpreadsheet, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (ElementIs(n, "content-validation")) {
      found.push_back(n);
      return xwsSkipChildren;
    }
    return ElementIs(n, "content-validations") ? xwsEnterChildren : xwsSkipChildren;
  });
  for (TXmlNode v : found) {
    const std::string name(Attr(v, "name"));
    if (name.empty()) continue;
    TDataValidationRule rule;
    rule.Name = Utf8ToUtf16(name);
    ParseCondition(Utf8ToUtf16(Attr(v, "condition")), rule);
    rule.AllowBlank = !OdsSameText(Attr(v, "allow-empty-cell"), "false");
    if (const TXmlNode help = ChildElement(v, "help-message")) {
      const std::string_view display = Attr(help, "display");
      rule.ShowInputMessage = display.empty() || OdsSameText(display, "true");
      rule.PromptTitle = Utf8ToUtf16(Attr(help, "title"));
      rule.Prompt = CellText(help).Text;
    }
    if (const TXmlNode error = ChildElement(v, "error-message")) {
      const std::string_view display = Attr(error, "display");
      rule.ShowErrorMessage = display.empty() || OdsSameText(display, "true");
      rule.ErrorTitle = Utf8ToUtf16(Attr(error, "title"));
      rule.Error = CellText(error).Text;
      const std::string_view kind = Attr(error, "message-type");
      rule.ErrorStyle = OdsSameText(kind, "warning") ? dvesWarning : OdsSameText(kind, "information") ? dvesInformation : dvesStop;
    }
    const auto bound = FValidationCells.find(name);
    if (bound == FValidationCells.end()) continue;
    // One rule per sheet that uses it, its cells joined into runs along rows.
    std::map<int32_t, std::vector<TCellRange>> bySheet;
    for (const TValidationBinding& b : bound->second) {
      std::vector<TCellRange>& ranges = bySheet[b.Sheet];
      if (!ranges.empty()) {
        TCellRange& lastRange = ranges.back();
        if (lastRange.StartRow == b.Range.StartRow && lastRange.EndRow == b.Range.EndRow &&
            lastRange.EndCol + 1 == b.Range.StartCol) {
          lastRange.EndCol = b.Range.EndCol;
          continue;
        }
      }
      ranges.push_back(b.Range);
    }
    for (auto& [sheetIndex, ranges] : bySheet) {
      // Runs of equal columns in consecutive rows become one block.
      std::vector<TCellRange> merged;
      for (const TCellRange& r : ranges) {
        bool joined = false;
        for (TCellRange& m : merged)
          if (m.StartCol == r.StartCol && m.EndCol == r.EndCol && m.EndRow + 1 == r.StartRow) {
            m.EndRow = r.EndRow;
            joined = true;
            break;
          }
        if (!joined) merged.push_back(r);
      }
      TWorksheet* sheet = FBook.GetSheet(sheetIndex);
      if (!sheet) continue;
      TDataValidationRule copy = rule;
      copy.Ranges = std::move(merged);
      sheet->Validations().AddRule(copy);
    }
  }
}

// ---- names and database ranges ----

void TOdsLoad::ReadNames(TXmlNode AContainer, int ADepth) {
  if (ADepth > 4) return;
  for (TXmlNode c : AContainer.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view local = XmlLocalName(c.name());
    if (OdsSameText(local, "named-expressions") || OdsSameText(local, "table")) {
      ReadNames(c, ADepth + 1);
      continue;
    }
    const std::u16string name = Utf8ToUtf16(Attr(c, "name"));
    if (name.empty()) continue;
    if (OdsSameText(local, "named-expression")) {
      const std::string_view expression = Attr(c, "expression");
      if (!expression.empty()) FBook.SetNamedFormula(name, FormulaFromOds(Utf8ToUtf16(expression)));
    } else if (OdsSameText(local, "named-range")) {
      std::u16string sheet;
      TCellRange range;
      if (!OdsParseSheetRangeAddress(Utf8ToUtf16(Attr(c, "cell-range-address")), sheet, range)) continue;
      const TCellRange r = range.Normalize();
      std::u16string a1 = u"$" + ColToLetters(r.StartCol) + u"$" + IntToText(r.StartRow);
      if (r.EndCol != r.StartCol || r.EndRow != r.StartRow)
        a1 += u":$" + ColToLetters(r.EndCol) + u"$" + IntToText(r.EndRow);
      FBook.SetNamedFormula(name, sheet.empty() ? u"=" + a1 : u"=" + OdsExcelQuoteSheetName(sheet) + u"!" + a1);
    }
  }
}

void TOdsLoad::ReadDatabaseRanges(TXmlNode ASpreadsheet) {
  std::vector<TXmlNode> ranges;
  for (TXmlNode c : ASpreadsheet.children()) {
    if (ElementIs(c, "database-range")) ranges.push_back(c);
    else if (ElementIs(c, "database-ranges"))
      for (TXmlNode d : c.children())
        if (ElementIs(d, "database-range")) ranges.push_back(d);
  }
  for (TXmlNode d : ranges) {
    std::u16string sheetName;
    TCellRange range;
    if (!OdsParseSheetRangeAddress(Utf8ToUtf16(Attr(d, "target-range-address")), sheetName, range)) continue;
    range = range.Normalize();
    TWorksheet* sheet = sheetName.empty() ? nullptr : FBook.FindSheet(sheetName);
    if (!sheet) sheet = FBook.ActiveSheet();
    if (!sheet) continue;
    const bool buttons = OdsSameText(Attr(d, "display-filter-buttons"), "true");
    std::u16string name = Utf8ToUtf16(Attr(d, "name"));
    // The unnamed range of a sheet's filter is no table.
    if (name.empty() || StartsWithAscii(name, u"__Anonymous_Sheet_DB__")) {
      if (buttons) sheet->AutoFilter().Enable(range);
      continue;
    }
    bool taken = false;
    for (int32_t i = 0; i < FBook.SheetCount(); ++i)
      for (int32_t t = 0; t < FBook.GetSheet(i)->Tables().Count(); ++t)
        if (SameTextAscii(FBook.GetSheet(i)->Tables().GetItem(t)->Name(), name)) taken = true;
    if (taken) continue;
    auto table = std::make_unique<TSheetTable>(name, range);
    table->SetHasHeaderRow(!OdsSameText(Attr(d, "contains-header"), "false"));
    table->SetShowAutoFilter(buttons);
    sheet->Tables().Add(std::move(table));
  }
}

}  // namespace

namespace {

// The view settings of settings.xml: the active sheet and, per sheet, the cursor, frozen panes,
// zoom and grid lines. Values out of range are clamped; unknown items are skipped.
void ReadSettings(TWorkbook& ABook, const std::vector<uint8_t>& ABytes) {
  const TXmlDocument doc = LoadXmlDocument(ABytes);
  const TXmlNode root = doc->document_element();
  const TXmlNode settings = root ? ChildElement(root, "settings") : TXmlNode();
  if (!settings) return;
  TXmlNode view;
  for (TXmlNode set : settings.children()) {
    if (!ElementIs(set, "config-item-set") || Attr(set, "name") != "ooo:view-settings") continue;
    for (TXmlNode map : set.children())
      if (ElementIs(map, "config-item-map-indexed") && Attr(map, "name") == "Views") {
        view = ChildElement(map, "config-item-map-entry");
        break;
      }
  }
  if (!view) return;
  auto items = [](TXmlNode AEntry) {
    std::map<std::string, std::string_view> out;
    for (TXmlNode c : AEntry.children())
      if (ElementIs(c, "config-item")) out.emplace(std::string(Attr(c, "name")), c.child_value());
    return out;
  };
  const auto viewItems = items(view);
  auto number = [](const std::map<std::string, std::string_view>& AItems, const char* AName, int64_t ADefault) {
    const auto it = AItems.find(AName);
    return it == AItems.end() ? ADefault : OdsParseInt(it->second, ADefault);
  };
  auto boolean = [](const std::map<std::string, std::string_view>& AItems, const char* AName, int ADefault) {
    const auto it = AItems.find(AName);
    return it == AItems.end() ? ADefault : OdsSameText(it->second, "true") ? 1 : 0;
  };
  const int viewGrid = boolean(viewItems, "ShowGrid", -1);
  TXmlNode tables;
  for (TXmlNode c : view.children())
    if (ElementIs(c, "config-item-map-named") && Attr(c, "name") == "Tables") tables = c;
  for (TXmlNode entry : tables.children()) {
    if (!ElementIs(entry, "config-item-map-entry")) continue;
    TWorksheet* sheet = ABook.FindSheet(Utf8ToUtf16(Attr(entry, "name")));
    if (!sheet) continue;
    const auto t = items(entry);
    // The scroll position: the first column and row of the pane that scrolls (the right one of a
    // split, else the left; the bottom one in either case, as without a split it is the one shown).
    const bool splitCols = number(t, "HorizontalSplitMode", 0) != 0;
    const int32_t left = static_cast<int32_t>(
        std::clamp<int64_t>(number(t, splitCols ? "PositionRight" : "PositionLeft", 0), 0, MaxColumns - 1));
    const int32_t top = static_cast<int32_t>(std::clamp<int64_t>(number(t, "PositionBottom", 0), 0, MaxRows - 1));
    const bool scrolled = left > 0 || top > 0;
    if (t.count("CursorPositionX") || t.count("CursorPositionY") || scrolled) {
      const int32_t col = static_cast<int32_t>(std::clamp<int64_t>(number(t, "CursorPositionX", 0), 0, MaxColumns - 1)) + 1;
      const int32_t row = static_cast<int32_t>(std::clamp<int64_t>(number(t, "CursorPositionY", 0), 0, MaxRows - 1)) + 1;
      sheet->SavedView().AssignFrom({TCellRange::Create(col, row, col, row)}, col, row, scrolled ? left + 1 : 0,
                                    scrolled ? top + 1 : 0, false);
    }
    if (number(t, "HorizontalSplitMode", 0) == 2)
      sheet->SetFrozenCols(static_cast<int32_t>(std::clamp<int64_t>(number(t, "HorizontalSplitPosition", 0), 0, MaxColumns - 1)));
    if (number(t, "VerticalSplitMode", 0) == 2)
      sheet->SetFrozenRows(static_cast<int32_t>(std::clamp<int64_t>(number(t, "VerticalSplitPosition", 0), 0, MaxRows - 1)));
    if (t.count("ZoomValue")) sheet->SetZoom(static_cast<int32_t>(std::clamp<int64_t>(number(t, "ZoomValue", 100), 10, 400)));
    const int grid = boolean(t, "ShowGrid", viewGrid);
    if (grid >= 0) sheet->SetShowGridLines(grid == 1);
  }
  if (const auto active = viewItems.find("ActiveTable"); active != viewItems.end()) {
    const TWorksheet* sheet = ABook.FindSheet(Utf8ToUtf16(active->second));
    if (sheet && sheet->IsVisible()) {
      const int32_t index = ABook.IndexOfSheet(sheet);
      ABook.SetActiveSheetIndex(index);
      for (int32_t i = 0; i < ABook.SheetCount(); ++i)
        if (ABook.GetSheet(i)->SavedView().HasView()) ABook.GetSheet(i)->SavedView().SetTabSelected(i == index);
    }
  }
}

}  // namespace

namespace {

// The content part is read from an archive of its own, on a helper thread a few pieces ahead of
// the scanner, while drawings and charts are read from the other one.
void LoadArchives(TWorkbook& AWorkbook, std::unique_ptr<TXlsxArchive> archive,
                  std::unique_ptr<TXlsxArchive> contentArchive, unsigned AHelpers) {
  std::vector<uint8_t> stylesBytes, mimeBytes;
  std::unique_ptr<TXlsxPartReader> contentReader;
  try {
    mimeBytes = archive->ReadPart("mimetype");
    stylesBytes = archive->ReadPart("styles.xml");
    contentReader = contentArchive->OpenPart("content.xml");
  } catch (const EXlsxPackageError& e) {
    throw EOdsFormatError(std::string("Damaged ODS package: ") + e.what());
  }
  const std::string mime(mimeBytes.begin(), mimeBytes.end());
  if (!contentReader && mime.find("application/vnd.oasis.opendocument") == std::string::npos)
    throw EOdsFormatError("Not an ODS package: content.xml is missing");

  TOdsStyleRegistry styles;
  if (!stylesBytes.empty()) {
    const TXmlDocument doc = LoadXmlDocument(stylesBytes);
    styles.LoadFromDocument(doc->document_element(), false);
    stylesBytes.clear();
    stylesBytes.shrink_to_fit();
  }
  if (contentReader) {
    TXlsxPrefetchReader ahead(std::move(contentReader));
    TXlsxArchive* parts = archive.get();
    TOdsLoad load(AWorkbook, styles, [parts](std::string_view AName) { return parts->ReadPart(AName); }, AHelpers);
    load.ReadContent([&ahead](char* ABuffer, size_t ASize) {
      try {
        return ahead.Read(ABuffer, ASize);
      } catch (const EXlsxPackageError& e) {
        throw EOdsFormatError(std::string("Damaged ODS package: ") + e.what());
      }
    });
  }
  contentArchive.reset();
  if (AWorkbook.SheetCount() > 0 && archive->HasPart("settings.xml")) {
    std::vector<uint8_t> settingsBytes;
    try {
      settingsBytes = archive->ReadPart("settings.xml");
    } catch (const EXlsxPackageError& e) {
      throw EOdsFormatError(std::string("Damaged ODS package: ") + e.what());
    }
    // The view settings are not worth failing a load for: a part that does not parse is skipped.
    try {
      ReadSettings(AWorkbook, settingsBytes);
    } catch (const EXmlParseError&) {
    }
  }
  if (AWorkbook.SheetCount() == 0) AWorkbook.AddSheet(u"Sheet1");
  AWorkbook.ClearModified();
}

}  // namespace

void TOdsReader::LoadFromBytes(TWorkbook& AWorkbook, std::vector<uint8_t> ABytes) {
  LoadFromBytes(AWorkbook, std::move(ABytes), std::min(PartReadingHelpers(), MaxRowHelpers));
}

void TOdsReader::LoadFromBytes(TWorkbook& AWorkbook, std::vector<uint8_t> ABytes, unsigned AHelpers) {
  AWorkbook.NewWorkbook();
  AWorkbook.SetExternalDataAllowed(false);  // until the host allows it for this file
  const TXlsxArchiveLimits limits;
  std::unique_ptr<TXlsxArchive> archive, contentArchive;
  try {
    contentArchive = std::make_unique<TXlsxArchive>(ABytes, limits);
    archive = std::make_unique<TXlsxArchive>(std::move(ABytes), limits);
  } catch (const EXlsxPackageError& e) {
    throw EOdsFormatError(std::string("Not an ODS package: ") + e.what());
  }
  LoadArchives(AWorkbook, std::move(archive), std::move(contentArchive), AHelpers);
}

void TOdsReader::LoadFromStream(TWorkbook& AWorkbook, std::istream& AStream) {
  LoadFromBytes(AWorkbook, ReadWholeStream(&AStream));
}

void TOdsReader::LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName) {
  // A ZIP package on disk is read as its parts are needed, never held whole; anything else (a
  // file that must be read through a private copy, one that is no ZIP archive) takes the path
  // through the file's bytes, which also gives their messages.
  if (std::FILE* contentFile = OpenZipFile(AFileName)) {
    std::FILE* otherFile = OpenZipFile(AFileName);
    if (!otherFile) {
      std::fclose(contentFile);
    } else {
      AWorkbook.NewWorkbook();
      AWorkbook.SetExternalDataAllowed(false);  // until the host allows it for this file
      const TXlsxArchiveLimits limits;
      std::unique_ptr<TXlsxArchive> archive, contentArchive;
      try {
        try {
          contentArchive = std::make_unique<TXlsxArchive>(contentFile, limits);
        } catch (...) {
          std::fclose(otherFile);
          throw;
        }
        archive = std::make_unique<TXlsxArchive>(otherFile, limits);
      } catch (const EXlsxPackageError& e) {
        throw EOdsFormatError(std::string("Not an ODS package: ") + e.what());
      }
      LoadArchives(AWorkbook, std::move(archive), std::move(contentArchive),
                   std::min(PartReadingHelpers(), MaxRowHelpers));
      return;
    }
  }
  std::unique_ptr<std::istream> stream;
  bool isCopy = false;
  OpenSharedReadStream(AFileName, stream, isCopy);
  LoadFromStream(AWorkbook, *stream);
}

}  // namespace Quadrivon
