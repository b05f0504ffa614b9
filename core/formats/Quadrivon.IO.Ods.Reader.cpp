#include "Quadrivon.IO.Ods.Reader.hpp"

#include <libdeflate.h>
#include <zip.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Ods.Drawings.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.IO.Ods.Internal.hpp"
#include "Quadrivon.IO.Ods.Styles.hpp"
#include "Quadrivon.IO.Xlsx.Package.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Copies that repeats add beyond the first (cells of repeated runs and rows together). A real
// document repeats a few identical rows; a hostile one asks for the whole sheet.
constexpr int64_t RepeatCellBudget = 2'000'000;
// A run that carries only formatting is stored only when it is at most this long.
constexpr int64_t FormatRunLimit = 1024;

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


// ---- the content split into rows ----
//
// The content of a large sheet is hundreds of megabytes of rows. Rather than one document of it
// all, the rows are cut out of the text and parsed when their turn comes; the rest (styles,
// tables with their columns, validations, names) stays one small document in which each run of
// rows that follow one another (blanks between them at most) is a placeholder element "qdv-row"
// with the number of its first row and the count.

struct TRowSpan {
  size_t Start = 0;
  size_t Length = 0;
};

bool IsRowName(std::string_view AName) {
  return OdsSameText(AName, "table-row") ||
         (AName.size() > 10 && AName[AName.size() - 10] == ':' && OdsSameText(AName.substr(AName.size() - 9), "table-row"));
}

// False when the text holds what the cutting does not follow (a DOCTYPE, an unclosed row).
bool SplitRows(std::string_view AText, std::string& ASkeleton, std::vector<TRowSpan>& ARows) {
  ASkeleton.clear();
  ARows.clear();
  size_t copied = 0, rowStart = 0;
  int rowDepth = 0;
  size_t i = 0;
  // The open run of placeholders: its first row and count (not yet in the skeleton).
  size_t runFirst = 0, runCount = 0;
  auto closeRun = [&] {
    if (runCount == 0) return;
    ASkeleton += "<qdv-row n=\"" + std::to_string(runFirst) + "\" k=\"" + std::to_string(runCount) + "\"/>";
    runCount = 0;
  };
  auto addRow = [&](size_t AEnd) {
    ARows.push_back({rowStart, AEnd - rowStart});
    const std::string_view between = AText.substr(copied, rowStart - copied);
    const bool blanks = std::all_of(between.begin(), between.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    if (!blanks || runCount == 0) {
      closeRun();
      ASkeleton.append(between);
      runFirst = ARows.size() - 1;
    }
    ++runCount;
    copied = AEnd;
  };
  auto nameAt = [&](size_t AFrom) {
    size_t j = AFrom;
    while (j < AText.size() && AText[j] != '>' && AText[j] != '/' && static_cast<unsigned char>(AText[j]) > ' ') ++j;
    return AText.substr(AFrom, j - AFrom);
  };
  while (true) {
    const size_t lt = AText.find('<', i);
    if (lt == std::string_view::npos) break;
    if (lt + 1 >= AText.size()) return false;
    const char next = AText[lt + 1];
    if (next == '!') {
      if (AText.compare(lt, 4, "<!--") == 0) {
        const size_t end = AText.find("-->", lt + 4);
        if (end == std::string_view::npos) return false;
        i = end + 3;
      } else if (AText.compare(lt, 9, "<![CDATA[") == 0) {
        const size_t end = AText.find("]]>", lt + 9);
        if (end == std::string_view::npos) return false;
        i = end + 3;
      } else {
        return false;  // a DOCTYPE: the whole document goes through the careful loader
      }
      continue;
    }
    if (next == '?') {
      const size_t end = AText.find("?>", lt + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
      continue;
    }
    if (next == '/') {
      const std::string_view name = nameAt(lt + 2);
      const size_t gt = AText.find('>', lt + 2);
      if (gt == std::string_view::npos) return false;
      i = gt + 1;
      if (IsRowName(name) && rowDepth > 0 && --rowDepth == 0) addRow(i);
      continue;
    }
    const std::string_view name = nameAt(lt + 1);
    if (!IsRowName(name)) {
      i = lt + 1;
      continue;
    }
    // The end of the start tag, past quoted attribute values.
    size_t j = lt + 1 + name.size();
    char quote = 0;
    while (j < AText.size() && (quote || AText[j] != '>')) {
      if (quote && AText[j] == quote) quote = 0;
      else if (!quote && (AText[j] == '"' || AText[j] == '\'')) quote = AText[j];
      ++j;
    }
    if (j >= AText.size()) return false;
    const bool selfClosing = AText[j - 1] == '/';
    i = j + 1;
    if (rowDepth == 0) rowStart = lt;
    if (selfClosing) {
      if (rowDepth == 0) addRow(i);
    } else {
      ++rowDepth;
    }
  }
  if (rowDepth != 0) return false;
  closeRun();
  ASkeleton.append(AText.substr(copied));
  return true;
}

// ---- one load ----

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

class TOdsLoad {
 public:
  TOdsLoad(TWorkbook& AWorkbook, TOdsStyleRegistry& AStyles, TOdsPartSource AParts)
      : FBook(AWorkbook), FStyles(AStyles), FParts(std::move(AParts)) {}
  // The text the rows were cut from (parsed in place, so writable) and where each row stands.
  void SetRows(char* AText, std::vector<TRowSpan> ARows) {
    FRowText = AText;
    FRows = std::move(ARows);
  }

  void ReadBody(TXmlNode ASpreadsheet);

 private:
  int32_t StyleIndexOf(std::string_view AName);
  int32_t StyleIndexOfUncached(std::string_view AName);
  int32_t StyleWithDefaultFormat(int32_t AIndex, const char16_t* ACode);
  int32_t StyleWithDefaultFormatUncached(int32_t AIndex, const char16_t* ACode);
  void ReadTable(TXmlNode ATable, TWorksheet& ASheet, int32_t ASheetIndex);
  void ReadColumn(TXmlNode ACol, TWorksheet& ASheet);
  void ReadRow(TXmlNode ARow, TWorksheet& ASheet, int32_t ASheetIndex);
  bool ReadCell(TXmlNode ACell, TPendingCell& AOut, int32_t ACol, TCellPlacement& APlace);
  void ReadValidations(TXmlNode ASpreadsheet);
  void ReadNames(TXmlNode AContainer, int ADepth);
  void ReadDatabaseRanges(TXmlNode ASpreadsheet);
  void ReadConditions(TXmlNode AContainer, TWorksheet& ASheet);
  void ReadCellExtras(TXmlNode ACell, int32_t ACol, int32_t ARow, TWorksheet& ASheet);

  TWorkbook& FBook;
  TOdsStyleRegistry& FStyles;
  std::unordered_map<std::string, int32_t> FStyleIndexes;
  std::map<std::pair<int32_t, std::u16string>, int32_t> FDerivedStyles;
  int32_t FLastDerivedFrom = -1;
  const char16_t* FLastDerivedCode = nullptr;
  int32_t FLastDerived = 0;
  std::vector<std::string> FColumnDefaultStyles;  // 0-based column -> default cell style name
  int32_t FNextCol = 1;
  int32_t FNextRow = 1;
  int64_t FRepeatBudget = RepeatCellBudget;
  std::map<std::string, std::vector<TValidationBinding>> FValidationCells;
  char* FRowText = nullptr;
  std::vector<TRowSpan> FRows;
  pugi::xml_document FRowDoc;
  // The rows parsed together with the last batch: FBatchFirst is the index of FBatchNodes[0].
  size_t FBatchFirst = 0;
  std::vector<TXmlNode> FBatchNodes;
  TXmlNode RowNode(size_t AIndex);
  TOdsPartSource FParts;
  std::vector<TSheetDrawing*> FCharts;
  TCell FScratch;
  int32_t FGroupLevel = 0;
  int32_t FColumnGroupLevel = 0;
  std::string FLastStyleName;
  int32_t FLastStyleIndex = 0;
  std::vector<TPendingCell> FPending;
  std::vector<TCell> FFull;
};

// The row cut out as FRows[AIndex]. Rows that stand next to each other in the text (blanks
// between them at most) are parsed as one fragment, a few thousand at a time: one parse per row
// would cost more in setting up and tearing down documents than in the rows themselves.
TXmlNode TOdsLoad::RowNode(size_t AIndex) {
  if (AIndex >= FBatchFirst && AIndex - FBatchFirst < FBatchNodes.size()) return FBatchNodes[AIndex - FBatchFirst];
  constexpr size_t MaxBatchRows = 4096;
  constexpr size_t MaxBatchBytes = size_t(4) << 20;
  auto blanksOnly = [&](size_t AFrom, size_t ATo) {
    for (size_t i = AFrom; i < ATo; ++i)
      if (static_cast<unsigned char>(FRowText[i]) > ' ') return false;
    return true;
  };
  size_t last = AIndex;
  const size_t start = FRows[AIndex].Start;
  while (last + 1 < FRows.size() && last + 1 - AIndex < MaxBatchRows) {
    const TRowSpan& prev = FRows[last];
    const TRowSpan& next = FRows[last + 1];
    const size_t prevEnd = prev.Start + prev.Length;
    if (next.Start < prevEnd || next.Start + next.Length - start > MaxBatchBytes || !blanksOnly(prevEnd, next.Start)) break;
    ++last;
  }
  const size_t length = FRows[last].Start + FRows[last].Length - start;
  const pugi::xml_parse_result parsed =
      FRowDoc.load_buffer_inplace(FRowText + start, length,
                                  pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment, pugi::encoding_utf8);
  if (!parsed)
    throw EXmlParseError(std::string("content.xml: a table row is not well-formed XML (") + parsed.description() + ")");
  FBatchFirst = AIndex;
  FBatchNodes.clear();
  for (TXmlNode n = FRowDoc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) FBatchNodes.push_back(n);
  // Each span holds exactly one row element; anything else means the cutting went wrong.
  if (FBatchNodes.size() != last - AIndex + 1)
    throw EXmlParseError("content.xml: a table row is not well-formed XML");
  return FBatchNodes.front();
}

int32_t TOdsLoad::StyleIndexOf(std::string_view AName) {
  if (AName.empty()) return 0;
  if (AName == FLastStyleName) return FLastStyleIndex;
  FLastStyleName = std::string(AName);
  FLastStyleIndex = StyleIndexOfUncached(AName);
  return FLastStyleIndex;
}

int32_t TOdsLoad::StyleIndexOfUncached(std::string_view AName) {
  const auto it = FStyleIndexes.find(std::string(AName));
  if (it != FStyleIndexes.end()) return it->second;
  int32_t index = 0;
  if (const TCellFormat* format = FStyles.FindCellFormat(AName)) {
    index = *format == FBook.StyleSheet().GetCellXf(0) ? 0 : FBook.StyleSheet().AddCellXf(*format);
  }
  FStyleIndexes.emplace(std::string(AName), index);
  return index;
}

// The style with ACode as number format when its own is General (percentages and dates whose
// style names no data style).
int32_t TOdsLoad::StyleWithDefaultFormat(int32_t AIndex, const char16_t* ACode) {
  // A column of dates asks the same question over and over.
  if (AIndex == FLastDerivedFrom && ACode == FLastDerivedCode) return FLastDerived;
  FLastDerivedFrom = AIndex;
  FLastDerivedCode = ACode;
  FLastDerived = StyleWithDefaultFormatUncached(AIndex, ACode);
  return FLastDerived;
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
  return index;
}

void TOdsLoad::ReadBody(TXmlNode ASpreadsheet) {
  // The workbook's base format is the document's "Default" cell style.
  if (const TCellFormat* def = FStyles.FindCellFormat("Default")) FBook.StyleSheet().SetCellXfs({*def});
  // The null date: 1904-01-01 counts serials in the 1904 system. Dates themselves are stored as
  // calendar dates, so any other null date leaves the default system.
  if (const TXmlNode settings = ChildElement(ASpreadsheet, "calculation-settings"))
    if (const TXmlNode nullDate = ChildElement(settings, "null-date"))
      if (Attr(nullDate, "date-value").starts_with("1904-01-01")) FBook.SetDate1904(true);
  // The sheet the reset left stays until the document's sheets stand behind it.
  const int32_t oldSheets = FBook.SheetCount();
  int32_t added = 0;
  for (TXmlNode table : ASpreadsheet.children()) {
    if (!ElementIs(table, "table")) continue;
    std::u16string name = Utf8ToUtf16(Attr(table, "name"));
    if (name.empty()) name = u"Sheet" + IntToText(added + 1);
    // A name used twice gets a number, so that references stay unambiguous.
    if (const TWorksheet* same = FBook.FindSheet(name); same && FBook.IndexOfSheet(same) >= oldSheets) {
      std::u16string base = name;
      for (int n = 2; FBook.FindSheet(name); ++n) name = base + u" (" + IntToText(n) + u")";
    }
    TWorksheet* sheet = FBook.AddSheet(name);
    ++added;
    ReadTable(table, *sheet, added - 1);  // the index once the reset's sheet is gone
  }
  if (added > 0) {
    // Drop the sheet the reset left, now that the document's sheets stand behind it.
    bool anyVisible = false;
    for (int32_t i = oldSheets; i < FBook.SheetCount(); ++i) anyVisible = anyVisible || FBook.GetSheet(i)->IsVisible();
    if (!anyVisible) FBook.GetSheet(oldSheets)->SetVisibility(svVisible);
    for (int32_t i = 0; i < oldSheets; ++i) FBook.RemoveSheet(0);
  }
  ReadValidations(ASpreadsheet);
  FBook.ClearNamedFormulas();
  ReadNames(ASpreadsheet, 0);
  ResolveOdsCharts(FBook, FCharts);
  ReadDatabaseRanges(ASpreadsheet);
  for (int32_t i = 0; i < FBook.SheetCount(); ++i) FBook.GetSheet(i)->RefreshTableColumnNames();
  FBook.SetActiveSheetIndex(0);
}

void TOdsLoad::ReadTable(TXmlNode ATable, TWorksheet& ASheet, int32_t ASheetIndex) {
  FNextCol = 1;
  FNextRow = 1;
  FColumnDefaultStyles.clear();
  if (OdsSameText(Attr(ATable, "display"), "false") || FStyles.IsTableHidden(Attr(ATable, "style-name")))
    ASheet.SetVisibility(svHidden);
  // The print ranges: the first of the list (the model keeps one print area).
  if (const std::string_view printRanges = Attr(ATable, "print-ranges"); !printRanges.empty()) {
    const std::u16string ranges = Utf8ToUtf16(printRanges);
    const std::vector<std::u16string_view> list = SplitAddressList(ranges, 1);
    std::u16string sheetName;
    TCellRange range;
    if (!list.empty() && OdsParseSheetRangeAddress(list.front(), sheetName, range))
      ASheet.PageSetup().SetPrintArea(range.Normalize());
  }
  // Columns and rows in document order, also those inside groups and header containers.
  XmlWalkDescendants(ATable, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    const std::string_view local = XmlLocalName(n.name());
    if (OdsSameText(local, "table-column")) {
      // Columns inside column groups carry the group's depth as their outline level.
      FColumnGroupLevel = 0;
      for (TXmlNode p = n.parent(); p && p != ATable; p = p.parent())
        if (ElementIs(p, "table-column-group")) ++FColumnGroupLevel;
      ReadColumn(n, ASheet);
      return xwsSkipChildren;
    }
    if (OdsSameText(local, "conditional-formats")) {
      ReadConditions(n, ASheet);
      return xwsSkipChildren;
    }
    if (OdsSameText(local, "table-row") || local == "qdv-row") {
      // Rows inside row groups carry the group's depth as their outline level.
      FGroupLevel = 0;
      for (TXmlNode p = n.parent(); p && p != ATable; p = p.parent())
        if (ElementIs(p, "table-row-group")) ++FGroupLevel;
    }
    if (OdsSameText(local, "table-row")) {
      ReadRow(n, ASheet, ASheetIndex);
      return xwsSkipChildren;
    }
    if (local == "qdv-row") {
      const int64_t index = OdsParseInt(Attr(n, "n"), -1);
      const int64_t count = OdsParseInt(Attr(n, "k"), 1);
      if (index < 0 || count < 1 || static_cast<size_t>(index) >= FRows.size() ||
          static_cast<size_t>(count) > FRows.size() - static_cast<size_t>(index) || !FRowText)
        return xwsSkipChildren;
      for (int64_t k = 0; k < count; ++k) ReadRow(RowNode(static_cast<size_t>(index + k)), ASheet, ASheetIndex);
      return xwsSkipChildren;
    }
    if (OdsSameText(local, "shapes")) {
      ReadOdsDrawings(n, 0, 0, ASheet, FParts, FStyles, FCharts);
      return xwsSkipChildren;
    }
    if (OdsSameText(local, "table-column-group") || OdsSameText(local, "table-header-columns") ||
        OdsSameText(local, "table-columns") || OdsSameText(local, "table-row-group") ||
        OdsSameText(local, "table-header-rows") || OdsSameText(local, "table-rows"))
      return xwsEnterChildren;
    return xwsSkipChildren;
  });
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
  }
}

bool TOdsLoad::ReadCell(TXmlNode ACell, TPendingCell& AOut, int32_t ACol, TCellPlacement& APlace) {
  std::string_view valueType, value, dateValue, timeValue, booleanValue, stringValue, formula, styleName, calcType;
  bool hasStringValue = false;
  for (TXmlAttribute a = ACell.first_attribute(); a; a = a.next_attribute()) {
    const char* const qualified = a.name();
    const std::string_view local = LocalPart(qualified);
    if (local == "value-type") {
      if (std::string_view(qualified).starts_with("calcext")) calcType = a.value();
      else valueType = a.value();
    } else if (local == "number-columns-repeated") {
      APlace.Repeat = std::max<int64_t>(1, OdsParseInt(a.value(), 1));
    } else if (local == "number-columns-spanned") {
      APlace.SpanCols = std::clamp<int64_t>(OdsParseInt(a.value(), 1), 1, MaxColumns);
    } else if (local == "number-rows-spanned") {
      APlace.SpanRows = std::clamp<int64_t>(OdsParseInt(a.value(), 1), 1, MaxRows);
    } else if (local == "content-validation-name") {
      APlace.Validation = a.value();
    } else if (local == "value") {
      value = a.value();
    } else if (local == "date-value") {
      dateValue = a.value();
    } else if (local == "time-value") {
      timeValue = a.value();
    } else if (local == "boolean-value") {
      booleanValue = a.value();
    } else if (local == "string-value") {
      stringValue = a.value();
      hasStringValue = true;
    } else if (local == "formula") {
      formula = a.value();
    } else if (local == "style-name") {
      styleName = a.value();
    }
  }
  if (styleName.empty() && ACol >= 1 && static_cast<size_t>(ACol) <= FColumnDefaultStyles.size())
    styleName = FColumnDefaultStyles[static_cast<size_t>(ACol - 1)];
  TCell& cell = FScratch;
  cell.Value = TCellValue::Empty();
  cell.HasCachedValue = false;
  cell.CachedValue = TCellValue::Empty();
  cell.RichText.clear();
  cell.StyleIndex = StyleIndexOf(styleName);

  const bool booleanStyle = !styleName.empty() && FStyles.IsBooleanCellStyle(styleName);
  auto numberOf = [&](double& AResult) -> bool {
    if (OdsSameText(valueType, "date")) {
      std::string_view text = dateValue.empty() ? value : dateValue;
      return OdsParseDateValue(Utf8ToUtf16(text), AResult, FBook.DateSystem());
    }
    if (OdsSameText(valueType, "time")) {
      std::string_view text = timeValue.empty() ? value : timeValue;
      return ParseDuration(text, AResult) || OdsParseDateValue(Utf8ToUtf16(text), AResult, FBook.DateSystem());
    }
    return ParseNumber(value, AResult);
  };
  auto isNumeric = [&] {
    return OdsSameText(valueType, "float") || OdsSameText(valueType, "currency") ||
           OdsSameText(valueType, "percentage") || OdsSameText(valueType, "date") || OdsSameText(valueType, "time");
  };
  auto booleanOf = [&] {
    const std::string_view b = booleanValue.empty() ? value : booleanValue;
    return OdsSameText(b, "true") || b == "1";
  };
  auto applyDefaultFormat = [&] {
    if (OdsSameText(valueType, "percentage")) cell.StyleIndex = StyleWithDefaultFormat(cell.StyleIndex, u"0%");
    else if (OdsSameText(valueType, "date"))
      cell.StyleIndex = StyleWithDefaultFormat(
          cell.StyleIndex, dateValue.find('T') != std::string_view::npos ? u"m/d/yyyy h:mm" : u"m/d/yyyy");
    else if (OdsSameText(valueType, "time")) cell.StyleIndex = StyleWithDefaultFormat(cell.StyleIndex, u"[h]:mm:ss");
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
      const std::u16string text = !stringValue.empty() ? Utf8ToUtf16(stringValue) : CellText(ACell).Text;
      if (ParseErrorText(TrimBlanks(text), error)) cell.SetCachedResult(TCellValue::FromError(error));
      else cell.SetCachedResult(TCellValue::FromError(ceValue));
    } else if (isNumeric() && booleanStyle) {
      if (numberOf(number)) cell.SetCachedResult(TCellValue::FromBoolean(number != 0));
    } else if (isNumeric()) {
      if (numberOf(number)) cell.SetCachedResult(TCellValue::FromNumber(number));
      applyDefaultFormat();
    } else if (OdsSameText(valueType, "boolean")) {
      cell.SetCachedResult(TCellValue::FromBoolean(booleanOf()));
    } else if (OdsSameText(valueType, "string")) {
      const std::u16string text = hasStringValue ? Utf8ToUtf16(stringValue) : CellText(ACell).Text;
      cell.SetCachedResult(TCellValue::FromText(text));
    }
    AOut.HasValue = true;
    return true;
  }
  double number = 0;
  if (OdsSameText(calcType, "error")) {
    TCellErrorCode error = ceNone;
    if (ParseErrorText(TrimBlanks(CellText(ACell).Text), error)) {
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
  if (OdsSameText(valueType, "boolean")) {
    cell.Value = TCellValue::FromBoolean(booleanOf());
    AOut.HasValue = true;
    return true;
  }
  if (hasStringValue && OdsSameText(valueType, "string")) {
    cell.Value = TCellValue::FromText(Utf8ToUtf16(stringValue));
    AOut.HasValue = !stringValue.empty();
    if (!AOut.HasValue) cell.Value = TCellValue::Empty();
    return AOut.HasValue || cell.StyleIndex != 0;
  }
  if (!ACell.first_child()) {
    AOut.HasValue = false;
    return cell.StyleIndex != 0;
  }
  TTextPiece text = CellText(ACell);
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

void TOdsLoad::ReadRow(TXmlNode ARow, TWorksheet& ASheet, int32_t ASheetIndex) {
  const int64_t repeat = std::max<int64_t>(1, OdsParseInt(Attr(ARow, "number-rows-repeated"), 1));
  const int32_t row = FNextRow;
  FNextRow = static_cast<int32_t>(std::min<int64_t>(int64_t(row) + repeat, int64_t(MaxRows) + 1));
  if (row > MaxRows) return;
  const int64_t rowsInSheet = std::min<int64_t>(repeat, int64_t(MaxRows) - row + 1);

  // The row's cells once; stored below for every row of the group that gets them.
  std::vector<TPendingCell>& cells = FPending;
  cells.clear();
  FFull.clear();
  auto take = [&](TPendingCell& APending) {
    APending.Value = FScratch.Value;
    APending.Style = FScratch.StyleIndex;
    if (FScratch.HasCachedValue || !FScratch.RichText.empty() || FScratch.Value.Kind == cvkFormula) {
      APending.Full = static_cast<int32_t>(FFull.size());
      FFull.push_back(FScratch);
    }
    cells.push_back(std::move(APending));
  };
  bool hasValues = false;
  int32_t col = 1;
  for (TXmlNode c : ARow.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view local = LocalPart(c.name());
    const bool covered = local == "covered-table-cell" || OdsSameText(local, "covered-table-cell");
    if (!covered && local != "table-cell" && !OdsSameText(local, "table-cell")) continue;
    if (col > MaxColumns) break;
    TPendingCell pending;
    pending.Col = col;
    TCellPlacement place;
    const bool keep = ReadCell(c, pending, col, place);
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
    if (drawings) ReadOdsDrawings(c, col, row, ASheet, FParts, FStyles, FCharts);
    if (extras && col <= MaxColumns) ReadCellExtras(c, col, row, ASheet);
    const int64_t n = place.Repeat;
    if (covered) {
      // A covered cell may still carry a value (a merge's hidden cells); the first copy keeps it.
      if (keep && pending.HasValue) {
        pending.Count = 1;
        hasValues = true;
        take(pending);
      }
      col = static_cast<int32_t>(std::min<int64_t>(int64_t(col) + n, int64_t(MaxColumns) + 1));
      continue;
    }
    const int64_t inSheet = std::min<int64_t>(n, int64_t(MaxColumns) - col + 1);
    // Spans: a merge of the cell's columns and rows.
    if (place.SpanCols > 1 || place.SpanRows > 1)
      ASheet.Merges().Add(TMergedRange::Create(col, row, static_cast<int32_t>(std::min<int64_t>(col + place.SpanCols - 1, MaxColumns)),
                                               static_cast<int32_t>(std::min<int64_t>(row + place.SpanRows - 1, MaxRows))));
    if (!place.Validation.empty())
      FValidationCells[std::string(place.Validation)].push_back(
          {ASheetIndex, TCellRange::Create(col, row, static_cast<int32_t>(col + inSheet - 1),
                                           static_cast<int32_t>(std::min<int64_t>(row + rowsInSheet - 1, MaxRows)))});
    if (keep) {
      int64_t copies = inSheet;
      if (!pending.HasValue && inSheet > FormatRunLimit) copies = 0;
      if (copies > 1) {
        copies = std::min<int64_t>(copies, 1 + std::max<int64_t>(FRepeatBudget, 0));
        FRepeatBudget -= copies - 1;
      }
      if (copies > 0) {
        pending.Count = copies;
        hasValues = hasValues || pending.HasValue;
        take(pending);
      }
    }
    col = static_cast<int32_t>(std::min<int64_t>(int64_t(col) + n, int64_t(MaxColumns) + 1));
  }

  // How many rows of the group are stored: all of them when the row carries values (within the
  // budget), a short formatted group entirely, a long formatted or empty one not at all.
  int64_t rows = 1;
  if (rowsInSheet > 1) {
    int64_t perRow = 0;
    for (const TPendingCell& p : cells) perRow += p.Count;
    if (!cells.empty() && (hasValues || rowsInSheet <= FormatRunLimit)) {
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
  const double heightCm = FStyles.GetRowHeightCm(Attr(ARow, "style-name"));
  const std::string_view visibility = Attr(ARow, "visibility");
  const bool hidden = OdsSameText(visibility, "collapse") || OdsSameText(visibility, "filter");
  const int64_t sized = rowsInSheet <= FormatRunLimit ? rowsInSheet : rows;
  TRowColSizing& sizing = ASheet.Sizing();
  for (int64_t r = 0; r < sized; ++r) {
    const int32_t at = static_cast<int32_t>(row + r);
    if (heightCm > 0) sizing.SetRowHeightPt(at, std::round(std::min(heightCm / 2.54 * 72, 409.0) * 10000) / 10000);
    if (hidden) sizing.SetRowHidden(at, true);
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
      if (!ElementIs(condition, "condition")) continue;
      TConditionalFormatRule rule;
      rule.Ranges = ranges;
      if (!ParseConditionValue(Utf8ToUtf16(Attr(condition, "value")), rule)) continue;
      const TCellFormat* style = FStyles.FindNamedCellFormat(Attr(condition, "apply-style-name"));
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

// Bytes without the zero fill of a vector (a content part runs to hundreds of megabytes). A large
// buffer asks for huge pages: it is written once from end to end, and touching it a small page at
// a time costs a page fault every 4 KiB.
struct TPartBuffer {
  struct TFree {
    void operator()(char* AData) const noexcept { std::free(AData); }
  };
  std::unique_ptr<char[], TFree> Data;
  size_t Size = 0;
  size_t Capacity = 0;
  bool empty() const noexcept { return Size == 0; }
  void Grow(size_t ACapacity) {
    constexpr size_t HugePage = size_t(2) << 20;
    const bool huge = ACapacity >= 4 * HugePage;
    const size_t rounded = huge ? (ACapacity + HugePage - 1) / HugePage * HugePage : ACapacity;
    char* raw = static_cast<char*>(huge ? std::aligned_alloc(HugePage, rounded) : std::malloc(rounded));
    if (!raw) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (huge) madvise(raw, rounded, MADV_HUGEPAGE);
#endif
    std::unique_ptr<char[], TFree> bigger(raw);
    if (Size) std::memcpy(bigger.get(), Data.get(), Size);
    Data = std::move(bigger);
    Capacity = rounded;
  }
};

// A part read whole into a buffer of its declared size (the reader stops at the archive's caps
// and at an entry that inflates beyond what it declares; OpenPart has refused impossible ratios).
TPartBuffer ReadPartSized(TXlsxArchive& AArchive, std::string_view AName, uint64_t ADeclared) {
  TPartBuffer buffer;
  std::unique_ptr<TXlsxPartReader> reader = AArchive.OpenPart(AName);
  if (!reader) return buffer;
  buffer.Grow(static_cast<size_t>(std::min<uint64_t>(ADeclared, AArchive.Limits().MaxPartBytes) + 1));
  for (;;) {
    if (buffer.Size == buffer.Capacity) buffer.Grow(buffer.Capacity + std::max<size_t>(buffer.Capacity, 65536));
    const size_t got = reader->Read(buffer.Data.get() + buffer.Size, buffer.Capacity - buffer.Size);
    if (got == 0) break;
    buffer.Size += got;
  }
  return buffer;
}

// Touches every page of a large fresh buffer on a few threads. The system clears each page it
// hands out, and on one thread that clearing costs a content part of 300 MB a good part of its
// load; spread over threads it runs while the compressed bytes are read. Joined on destruction.
class TPrefault {
 public:
  TPrefault(char* AData, size_t ASize) {
    constexpr size_t MinBytes = size_t(32) << 20;
    if (ASize < MinBytes) return;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const size_t part = (ASize + threads - 1) / threads;
    try {
      for (unsigned t = 0; t < threads; ++t) {
        const size_t from = std::min(ASize, t * part), to = std::min(ASize, from + part);
        FThreads.emplace_back([AData, from, to] {
          for (size_t at = from; at < to; at += 4096) AData[at] = 0;
        });
      }
    } catch (const std::system_error&) {
      // No more threads: the pages are cleared as they are first written instead.
    }
  }
  ~TPrefault() { Join(); }
  void Join() {
    for (std::thread& t : FThreads)
      if (t.joinable()) t.join();
  }

 private:
  std::vector<std::thread> FThreads;
};

// The content part as its directory entry tells it.
struct TContentEntry {
  bool Found = false;
  bool Whole = false;  // inflated here in one call; else read through the archive as it inflates
  uint64_t Size = 0;   // declared inflated size
};

struct TZipCloser {
  void operator()(zip_t* AZip) const noexcept { zip_close(AZip); }
};
struct TZipFileCloser {
  void operator()(zip_file_t* AFile) const noexcept { zip_fclose(AFile); }
};

// content.xml inflated in one call into a buffer of exactly its declared size, with its checksum
// verified: several times faster than inflating it piece by piece, and the part is wanted whole
// anyway. The same caps as the archive's apply (size, compression ratio); an entry that inflates
// to any other size than it declares is damaged. Entries this does not take (stored, encrypted,
// another method) are left to the archive.
TContentEntry ReadContentWhole(const std::vector<uint8_t>& APackage, const TXlsxArchiveLimits& ALimits,
                               TPartBuffer& AOut) {
  TContentEntry entry;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(APackage.data(), APackage.size(), 0, &error);
  std::unique_ptr<zip_t, TZipCloser> z(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
  zip_error_fini(&error);
  if (!z) {
    if (source) zip_source_free(source);
    return entry;
  }
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  zip_stat_t st;
  zip_int64_t index = -1;
  for (zip_int64_t i = 0; i < count && index < 0; ++i)
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_NAME) &&
        OdsSameText(st.name, "content.xml"))
      index = i;
  if (index < 0) return entry;
  entry.Found = true;
  constexpr zip_uint64_t Needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                                  ZIP_STAT_ENCRYPTION_METHOD;
  if ((st.valid & Needed) != Needed) return entry;
  entry.Size = st.size;
  if (st.comp_method != ZIP_CM_DEFLATE || st.encryption_method != ZIP_EM_NONE || st.size == 0) return entry;
  if (st.size > ALimits.MaxPartBytes)
    throw EOdsFormatError("Damaged ODS package: content.xml inflates to " + std::to_string(st.size) +
                          " bytes, more than the limit of " + std::to_string(ALimits.MaxPartBytes));
  if (st.size > ALimits.MinRatioCheckBytes && st.size / std::max<zip_uint64_t>(st.comp_size, 1) > ALimits.MaxCompressionRatio)
    throw EOdsFormatError("Damaged ODS package: content.xml declares an impossible compression ratio");
  if (st.comp_size > APackage.size()) throw EOdsFormatError("Damaged ODS package: content.xml is cut short");
  AOut = TPartBuffer();
  AOut.Grow(static_cast<size_t>(st.size) + 1);  // one byte spare: the text is parsed in place
  TPrefault prefault(AOut.Data.get(), AOut.Capacity);
  std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED));
  if (!file) throw EOdsFormatError("Damaged ODS package: content.xml cannot be opened");
  std::vector<uint8_t> packed(static_cast<size_t>(st.comp_size));
  size_t got = 0;
  while (got < packed.size()) {
    const zip_int64_t n = zip_fread(file.get(), packed.data() + got, packed.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != packed.size()) throw EOdsFormatError("Damaged ODS package: content.xml is cut short");
  prefault.Join();
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!inflater) throw std::bad_alloc();
  const libdeflate_result result =
      libdeflate_deflate_decompress(inflater, packed.data(), packed.size(), AOut.Data.get(), static_cast<size_t>(st.size), nullptr);
  libdeflate_free_decompressor(inflater);
  if (result != LIBDEFLATE_SUCCESS ||
      libdeflate_crc32(0, AOut.Data.get(), static_cast<size_t>(st.size)) != st.crc) {
    AOut = TPartBuffer();
    throw EOdsFormatError("Damaged ODS package: content.xml does not inflate to what its entry declares");
  }
  AOut.Size = static_cast<size_t>(st.size);
  entry.Whole = true;
  return entry;
}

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
    if (t.count("CursorPositionX") || t.count("CursorPositionY")) {
      const int32_t col = static_cast<int32_t>(std::clamp<int64_t>(number(t, "CursorPositionX", 0), 0, MaxColumns - 1)) + 1;
      const int32_t row = static_cast<int32_t>(std::clamp<int64_t>(number(t, "CursorPositionY", 0), 0, MaxRows - 1)) + 1;
      sheet->SavedView().AssignFrom({TCellRange::Create(col, row, col, row)}, col, row, 0, 0, false);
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

void TOdsReader::LoadFromBytes(TWorkbook& AWorkbook, std::vector<uint8_t> ABytes) {
  AWorkbook.NewWorkbook();
  AWorkbook.SetExternalDataAllowed(false);  // until the host allows it for this file
  const TXlsxArchiveLimits limits;
  TPartBuffer contentBytes;
  const TContentEntry contentEntry = ReadContentWhole(ABytes, limits, contentBytes);
  std::unique_ptr<TXlsxArchive> archive;
  try {
    archive = std::make_unique<TXlsxArchive>(std::move(ABytes), limits);
  } catch (const EXlsxPackageError& e) {
    throw EOdsFormatError(std::string("Not an ODS package: ") + e.what());
  }
  std::vector<uint8_t> stylesBytes, mimeBytes;
  try {
    mimeBytes = archive->ReadPart("mimetype");
    stylesBytes = archive->ReadPart("styles.xml");
    if (contentEntry.Found && !contentEntry.Whole) contentBytes = ReadPartSized(*archive, "content.xml", contentEntry.Size);
  } catch (const EXlsxPackageError& e) {
    throw EOdsFormatError(std::string("Damaged ODS package: ") + e.what());
  }
  const std::string mime(mimeBytes.begin(), mimeBytes.end());
  if (contentBytes.empty() && !archive->HasPart("content.xml") &&
      mime.find("application/vnd.oasis.opendocument") == std::string::npos)
    throw EOdsFormatError("Not an ODS package: content.xml is missing");

  TOdsStyleRegistry styles;
  if (!stylesBytes.empty()) {
    const TXmlDocument doc = LoadXmlDocument(stylesBytes);
    styles.LoadFromDocument(doc->document_element(), false);
    stylesBytes.clear();
    stylesBytes.shrink_to_fit();
  }
  if (!contentBytes.empty()) {
    std::string skeleton;
    std::vector<TRowSpan> rows;
    const std::string_view content(contentBytes.Data.get(), contentBytes.Size);
    const bool split = SplitRows(content, skeleton, rows);
    const TXmlDocument doc = LoadXmlDocument(split ? std::string_view(skeleton) : content);
    if (!split) contentBytes = TPartBuffer();
    const TXmlNode root = doc->document_element();
    styles.LoadFromDocument(root, true);
    const TXmlNode body = ChildElement(root, "body");
    const TXmlNode spreadsheet = body ? ChildElement(body, "spreadsheet") : TXmlNode();
    if (spreadsheet) {
      TXlsxArchive* parts = archive.get();
      TOdsLoad load(AWorkbook, styles, [parts](std::string_view AName) { return parts->ReadPart(AName); });
      if (split) load.SetRows(contentBytes.Data.get(), std::move(rows));
      load.ReadBody(spreadsheet);
    }
  }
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

void TOdsReader::LoadFromStream(TWorkbook& AWorkbook, std::istream& AStream) {
  LoadFromBytes(AWorkbook, ReadWholeStream(&AStream));
}

void TOdsReader::LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName) {
  std::unique_ptr<std::istream> stream;
  bool isCopy = false;
  OpenSharedReadStream(AFileName, stream, isCopy);
  LoadFromStream(AWorkbook, *stream);
}

}  // namespace Quadrivon
