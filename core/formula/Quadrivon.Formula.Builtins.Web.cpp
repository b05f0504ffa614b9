// Web and external-data functions: ENCODEURL, WEBSERVICE, IMPORTHTML, IMPORTDATA, FILTERXML,
// IMPORTXML, IMPORTFEED, STOCKHISTORY, GOOGLEFINANCE, GOOGLETRANSLATE, TRANSLATE,
// DETECTLANGUAGE, IMPORTRANGE and RTD.
//
// Shared conventions: an argument's value is its first value; its text the display text of that
// value. Errors in the arguments a function reads are passed on in argument order. Network
// failures, refused addresses and oversized replies give "#VALUE!"; missing items, empty tables
// and absent providers "#N/A".

#include "Quadrivon.Formula.Builtins.Web.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <initializer_list>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Formula.Rtd.hpp"
#include "Quadrivon.Formula.Stock.Yahoo.hpp"
#include "Quadrivon.HtmlImport.hpp"
#include "Quadrivon.Http.hpp"
#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

using Builtins::ErrorArg;
using Builtins::TFunctionCall;

// A block from a web reply larger than this is refused rather than built.
constexpr int64_t MaxBlockCells = 4'000'000;
// With at most 2^20 rows and MaxBlockCells cells, the casts of row and column counts to int32_t
// further down cannot overflow. One-column results from lists and XPath test this limit directly,
// the others through BlockSizeAllowed.
constexpr int64_t MaxBlockRows = 1'048'576;
// Counted in UTF-16 code units where WebService tests a cached body; the same number is handed to
// the fetch as its limit.
constexpr std::size_t MaxWebServiceChars = 32767;

TFormulaArg ScalarArg(TCellValue AValue) { return TFormulaArg::FromScalar(std::move(AValue)); }

// The first error among the given arguments (those present), in the order given.
bool FirstError(const TFunctionCall& C, std::initializer_list<int32_t> AIndexes, TCellValue& AError) {
  // The order of AIndexes decides which error wins: with {0, 1, 2} an error in argument 0 hides
  // one in argument 2. AError is left as it was when false is returned.
  for (int32_t i : AIndexes)
    if (C.Has(i))
      if (TCellValue v = C.Value(i); v.Kind == cvkError) {
        AError = std::move(v);
        return true;
      }
  return false;
}

// Used for addresses, symbols and keywords. XPath expressions and texts to encode or translate are
// read with C.Text instead, so their own blanks are kept.
std::u16string TrimmedText(const TFunctionCall& C, int32_t AIndex) {
  return std::u16string(TrimBlanks(C.Text(AIndex)));
}

// Lets a caller keep its default for an argument that is given but empty. ArgToNumber alone would
// turn it into 0, so IMPORTFEED's header flag would become 0 instead of staying 1.
bool IsEmptyValue(const TCellValue& AValue) { return AValue.Kind == cvkEmpty; }

// Empty is 0, a text its decimal number, a number itself, a logical 1 or 0; errors fail.
bool ArgToNumber(const TCellValue& AValue, TDateSystem ADates, double& AResult) {
  // AResult may be written even when false is returned (an infinite number is stored first, then
  // refused), so callers may use it only after true. A true result is finite in every case.
  switch (AValue.Kind) {
    case cvkEmpty: AResult = 0.0; return true;
    case cvkNumber: AResult = AValue.Number; return std::isfinite(AResult);
    case cvkBoolean: AResult = AValue.BooleanValue ? 1.0 : 0.0; return true;
    case cvkText: return TryTextToNumber(AValue.ToDisplayString(), AResult, ADates) && std::isfinite(AResult);
    default: return false;
  }
}

// A whole number from AMin to AMax after truncation toward zero.
bool TruncatedInRange(double AValue, int32_t AMin, int32_t AMax, int32_t& AResult) {
  // The negated test also refuses NaN, and the cast runs only once the value is known to fit. For
  // 0 to 2, 2.9 gives 2 and -0.5 gives 0, while 3 fails and leaves AResult alone.
  const double t = std::trunc(AValue);
  if (!(t >= AMin && t <= AMax)) return false;
  AResult = static_cast<int32_t>(t);
  return true;
}

// "12.5" becomes the number 12.5. An empty text stays a text instead of turning into 0, and so
// does anything that parses to a value that is not finite.
TCellValue TextOrNumber(std::u16string AText) {
  double n = 0.0;
  if (!AText.empty() && TryParseDouble(std::u16string_view(AText), n) && std::isfinite(n))
    return TCellValue::FromNumber(n);
  return TCellValue::FromText(std::move(AText));
}

// ---- ENCODEURL and WEBSERVICE ----

TCellValue EncodeUrl(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0}, e)) return e;
  return TCellValue::FromText(EncodeUrlComponent(C.Text(0)));
}

// Looks in three places in turn: the workbook's cache, its record of failed addresses, then the
// network. Without a workbook there is nothing to remember the reply, so each call makes its own
// request.
TCellValue WebService(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0}, e)) return e;
  const std::u16string url = TrimmedText(C, 0);
  if (!IsWebUrl(url)) return TCellValue::FromError(ceValue);
  TWorkbook* workbook = C.Context().Workbook;
  std::u16string body;
  // A cached body over the limit is not returned; control goes on to the failure mark and then to
  // a fetch that has the same limit.
  if (workbook && workbook->TryGetWebCache(url, body)) {
    if (body.size() <= MaxWebServiceChars) return TCellValue::FromText(body);
  }
  // An address marked as failed gives its error at once, so recalculating a sheet does not repeat
  // a request that has already failed.
  if (workbook && workbook->WebCache().HasFailed(url)) return TCellValue::FromError(ceValue);
  int32_t status = 0;
  if (!TQuadrivonHttp::GetText(url, TQuadrivonHttp::DefaultTimeoutMs, body, status, TWebFetchPolicy::Of(workbook),
                               MaxWebServiceChars)) {
    if (workbook) workbook->WebCache().MarkFailed(url);
    return TCellValue::FromError(ceValue);
  }
  // The body is stored before it is moved into the result, because after the move its content can
  // no longer be relied on.
  if (workbook) workbook->PutWebCache(url, body);
  return TCellValue::FromText(std::move(body));
}

// ---- IMPORTHTML and IMPORTDATA ----

// A flag argument: empty (false), a number (not 0), a logical, or the texts TRUE, FALSE, 0, 1.
bool TryReadFlagArg(const TCellValue& AValue, TDateSystem ADates, bool& AFlag) {
  AFlag = false;
  // Numbers and texts follow different rules. The number 2 is true and 0.5 is false, since only
  // the whole part counts; the text "2" is no flag at all and fails. ImportHtml relies on that
  // failure to tell a query from a flag.
  switch (AValue.Kind) {
    case cvkEmpty: return true;
    case cvkNumber: AFlag = std::trunc(AValue.Number) != 0.0; return std::isfinite(AValue.Number);
    case cvkBoolean: AFlag = AValue.BooleanValue; return true;
    case cvkText: {
      const std::u16string text = AsciiUpperCase(TrimBlanks(AValue.ToDisplayString()));
      if (text == u"TRUE" || text == u"FALSE") {
        AFlag = text == u"TRUE";
        return true;
      }
      double n = 0.0;
      // The text must be whole to within 1e-12, so "1.5" fails here; the next test then lets only
      // 0 and 1 through.
      if (!TryTextToNumber(text, n, ADates) || !std::isfinite(n) || std::fabs(n - std::trunc(n)) >= 1e-12) return false;
      if (std::trunc(n) != 0.0 && std::trunc(n) != 1.0) return false;
      AFlag = std::trunc(n) == 1.0;
      return true;
    }
    default: return false;
  }
}

bool BlockSizeAllowed(int64_t ARows, int64_t ACols) {
  // The row limit is tested before the product. 1,048,576 rows by 3 columns are 3,145,728 cells
  // and pass; by 4 columns they are 4,194,304 and fail. Zero or negative sizes fail too.
  return ARows >= 1 && ACols >= 1 && ARows <= MaxBlockRows && ARows * ACols <= MaxBlockCells;
}

// The rows as a block as wide as the longest row; shorter rows padded with empty texts.
template <class TRow, class TCellOf>
TFormulaArg RowsToBlock(const std::vector<TRow>& ARows, TCellOf ACellOf) {
  // Works in two passes: the first finds the widest row, the second fills the cells row by row. No
  // rows, or only rows without cells, give "#N/A"; a block that is too large gives "#VALUE!"
  // before memory for it is reserved.
  std::size_t cols = 0;
  for (const TRow& row : ARows) cols = std::max(cols, row.size());
  if (ARows.empty() || cols == 0) return ErrorArg(ceNA);
  if (!BlockSizeAllowed(static_cast<int64_t>(ARows.size()), static_cast<int64_t>(cols))) return ErrorArg(ceValue);
  std::vector<TCellValue> cells;
  cells.reserve(ARows.size() * cols);
  for (const TRow& row : ARows)
    for (std::size_t c = 0; c < cols; ++c)
      cells.push_back(c < row.size() ? ACellOf(row[c]) : TCellValue::FromText(u""));
  return TFormulaArg::FromRange(std::move(cells), static_cast<int32_t>(ARows.size()), static_cast<int32_t>(cols));
}

// IMPORTHTML's query over the block, through QUERY with the header row count.
TFormulaArg ApplyImportQuery(TFormulaArg ABlock, const std::u16string& AQuery, int32_t AHeaders,
                             const TFormulaContext& AContext) {
  // A failed import arrives here as an error in the first value and is handed back as it is, so
  // the caller sees the reason for the failure and not QUERY's answer to it.
  if (AQuery.empty() || ABlock.First().Kind == cvkError) return ABlock;
  const TFormulaArg args[] = {std::move(ABlock), ScalarArg(TCellValue::FromText(AQuery)),
                              ScalarArg(TCellValue::FromNumber(AHeaders))};
  return EvaluateCoreFunctionArray(FindCoreFunction(u"QUERY"), args, AContext);
}

// Every argument is read and checked before the download, so a wrong one costs no request. After
// it the steps are: cut out the nth table or list, build a block, run the query, and set the table
// marks on what the query returned.
TFormulaArg ImportHtml(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0, 1, 2}, e)) return ScalarArg(e);
  const std::u16string url = TrimmedText(C, 0);
  if (!IsWebUrl(url)) return ErrorArg(ceValue);
  const std::u16string kind = AsciiLowerCase(TrimmedText(C, 1));
  if (kind != u"table" && kind != u"list") return ErrorArg(ceValue);
  double index = 0.0;
  // The index counts from 1 and is truncated first: 2.7 asks for the second table, 0.9 becomes 0
  // and is refused. The negated comparison would refuse NaN as well.
  if (!ArgToNumber(C.Value(2), C.DateSystem(), index) || !(std::trunc(index) >= 1.0)) return ErrorArg(ceValue);
  // Capping at 2e9 keeps the cast inside int32_t, whose largest value is 2,147,483,647.
  const int32_t n = static_cast<int32_t>(std::min(std::trunc(index), 2e9));
  std::u16string query;
  bool tableFlag = false;
  // The fourth argument has two meanings. If it reads as a flag it is the table flag and there is
  // no query; any other text, such as "select Col1", is the query, and the fifth argument then
  // holds the flag.
  if (C.Has(3)) {
    const TCellValue fourth = C.Value(3);
    if (fourth.Kind == cvkError) return ScalarArg(fourth);
    if (TryReadFlagArg(fourth, C.DateSystem(), tableFlag)) {
      // With the flag already taken from the fourth argument, the fifth is looked at only for an
      // error to pass on.
      if (TCellValue e; FirstError(C, {4}, e)) return ScalarArg(e);
    } else {
      query = TrimmedText(C, 3);
      if (C.Has(4)) {
        const TCellValue fifth = C.Value(4);
        if (fifth.Kind == cvkError) return ScalarArg(fifth);
        // The reset is needed because TryReadFlagArg stores a flag for a number that is not finite
        // before it refuses it.
        if (!TryReadFlagArg(fifth, C.DateSystem(), tableFlag)) tableFlag = false;
      }
    }
  }
  std::u16string body;
  if (!FetchUrlText(url, &C.Context(), body) || body.empty()) return ErrorArg(ceValue);
  TFormulaArg result;
  const bool isTable = kind == u"table";
  if (!isTable) {
    std::vector<std::u16string> items;
    if (!TryExtractNthHtmlList(body, n, items)) return ErrorArg(ceNA);
    // Tested before the cells are built, as this path does not go through RowsToBlock and its size
    // check.
    if (items.size() > static_cast<std::size_t>(MaxBlockRows)) return ErrorArg(ceValue);
    // A single item becomes a plain value instead of a 1 x 1 block, as ProviderBlock and
    // TextsToColumn do too.
    if (items.size() == 1) {
      result = ScalarArg(TCellValue::FromText(items.front()));
    } else {
      std::vector<TCellValue> cells;
      for (std::u16string& item : items) cells.push_back(TCellValue::FromText(std::move(item)));
      // The count is taken in a statement of its own: the order in which arguments are evaluated
      // is not fixed, so cells could already have been moved from when size() is read.
      const auto rows = static_cast<int32_t>(cells.size());
      result = TFormulaArg::FromRange(std::move(cells), rows, 1);
    }
  } else {
    std::u16string tableHtml;
    THtmlPastedRows rows;
    if (!TryExtractNthHtmlTable(body, n, tableHtml) || !TryParseImportHtmlTable(tableHtml, rows)) return ErrorArg(ceNA);
    // Table cells stay texts even where they look like numbers, unlike the fields of IMPORTDATA.
    result = RowsToBlock(rows, [](const THtmlPastedCell& ACell) { return TCellValue::FromText(ACell.Text); });
  }
  // A table's first row is passed to QUERY as one header row; a list has none.
  result = ApplyImportQuery(std::move(result), query, isTable ? 1 : 0, C.Context());
  // The marks are set last because the query can return a new block, which would not carry marks
  // set on the old one. An error gets no marks.
  if (result.First().Kind != cvkError) {
    result.AsTable = tableFlag;
    result.AsTableHasHeader = isTable;
  }
  return result;
}

// The delimiter is worked out from the body itself, and rows may differ in length, since
// RowsToBlock pads the short ones. A failed fetch gives "#VALUE!", a body that cannot be parsed
// "#N/A".
TFormulaArg ImportData(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0}, e)) return ScalarArg(e);
  const std::u16string url = TrimmedText(C, 0);
  if (!IsWebUrl(url)) return ErrorArg(ceValue);
  std::u16string body;
  if (!FetchUrlText(url, &C.Context(), body)) return ErrorArg(ceValue);
  std::vector<TCsvRow> rows;
  if (!ParseDelimitedBody(body, DetectTextDelimiter(body), rows)) return ErrorArg(ceNA);
  return RowsToBlock(rows, [](const std::u16string& AField) {
    // The same rule as TextOrNumber: "12.50" becomes 12.5, while an empty field stays an empty
    // text and does not become 0.
    double n = 0.0;
    if (!AField.empty() && TryParseDouble(std::u16string_view(AField), n) && std::isfinite(n))
      return TCellValue::FromNumber(n);
    return TCellValue::FromText(AField);
  });
}

// ---- XML ----

bool HoldsDoctype(std::u16string_view AXml) {
  // Tests each declaration opening for the word, ignoring ASCII case, and steps past those of
  // comments and CDATA sections. The text is not parsed, so the word after such an opening counts
  // even inside a comment. The substr start is at most the length of the text, as two characters
  // have just matched there.
  for (std::size_t at = AXml.find(u"<!"); at != std::u16string_view::npos; at = AXml.find(u"<!", at + 2))
    if (AsciiUpperCase(AXml.substr(at + 2, 7)) == u"DOCTYPE") return true;
  return false;
}

// No DOCTYPE, no DTD, no entities beyond the predefined ones.
bool LoadXml(std::u16string_view AXml, pugi::xml_document& ADocument) {
  // The document type test comes before parsing, so such a text never reaches the parser.
  if (AXml.empty() || HoldsDoctype(AXml)) return false;
  const std::string bytes = Utf16ToUtf8(AXml);
  // The encoding is named outright because the bytes were just converted to UTF-8; an encoding
  // given in the XML declaration may describe the original reply and must not be used. pugixml
  // copies the buffer, so bytes may go out of scope while ADocument lives on.
  const pugi::xml_parse_result parsed = ADocument.load_buffer(
      bytes.data(), bytes.size(), pugi::parse_default & ~pugi::parse_doctype, pugi::encoding_utf8);
  // Success also requires a root element, which TryBuildFeedResult then takes for granted.
  return parsed && ADocument.document_element();
}

std::u16string StringValue(const pugi::xpath_node& ANode) {
  // An attribute gives its value. For an element, XPath's string(.) joins the text of all its
  // descendants, so an element holding "x" and a child holding "y" gives "xy". The query is
  // compiled once and shared by later calls.
  if (ANode.attribute()) return Utf8ToUtf16(ANode.attribute().value());
  static const pugi::xpath_query stringOf("string(.)");
  return Utf8ToUtf16(stringOf.evaluate_string(ANode));
}

// "dc:date" gives "date", and a name without a colon is returned whole. The result is a view into
// AName, so the text behind it must outlive the use; a temporary serves only within the same
// expression.
std::u16string_view LocalName(std::u16string_view AName) {
  const std::size_t colon = AName.find(u':');
  return colon == std::u16string_view::npos ? AName : AName.substr(colon + 1);
}

// The trimmed text of the first child element whose local name is AName, ignoring case.
std::u16string FeedChildText(const pugi::xml_node& ANode, std::u16string_view AName) {
  // Only direct children are searched, and the first match ends the search even if its text is
  // empty. An empty result can therefore mean a missing element or an empty one.
  for (const pugi::xml_node& child : ANode.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::u16string name = Utf8ToUtf16(child.name());
    if (SameTextIgnoringCase(LocalName(name), AName))
      return std::u16string(TrimBlanks(StringValue(pugi::xpath_node(child))));
  }
  return {};
}

// A child "link" element's text, else the href of the first one (Atom).
std::u16string FeedLink(const pugi::xml_node& ANode) {
  // An RSS link holds its address as text. An Atom link has no text, so it falls through to the
  // loop, which takes the first link element with an href and does not look at its other
  // attributes.
  std::u16string link = FeedChildText(ANode, u"link");
  if (!link.empty()) return link;
  for (const pugi::xml_node& child : ANode.children()) {
    if (child.type() != pugi::node_element) continue;
    if (!SameTextIgnoringCase(LocalName(Utf8ToUtf16(child.name())), u"link")) continue;
    if (const pugi::xml_attribute href = child.attribute("href")) return Utf8ToUtf16(href.value());
  }
  return {};
}

// The order of ANames is the priority, not the order in the document, and empty texts are passed
// over. With "updated" listed before "published", an entry that has both gives its "updated" text.
std::u16string FirstChildText(const pugi::xml_node& ANode, std::initializer_list<std::u16string_view> ANames) {
  for (std::u16string_view name : ANames)
    if (std::u16string text = FeedChildText(ANode, name); !text.empty()) return text;
  return {};
}

// Expects at least one text, as an empty list would make a block without rows. FilterXmlOf ensures
// this, because TryXPathSelectTexts fails when nothing is found.
TFormulaArg TextsToColumn(std::vector<std::u16string> ATexts, bool ANumbers) {
  if (ATexts.size() > static_cast<std::size_t>(MaxBlockRows)) return ErrorArg(ceValue);
  std::vector<TCellValue> cells;
  cells.reserve(ATexts.size());
  for (std::u16string& text : ATexts)
    cells.push_back(ANumbers ? TextOrNumber(std::move(text)) : TCellValue::FromText(std::move(text)));
  if (cells.size() == 1) return ScalarArg(std::move(cells.front()));
  // Counted before the move, for the same reason as in ImportHtml.
  const auto rows = static_cast<int32_t>(cells.size());
  return TFormulaArg::FromRange(std::move(cells), rows, 1);
}

// FILTERXML over a text; node texts that read as numbers are numbers.
TFormulaArg FilterXmlOf(std::u16string_view AXml, std::u16string_view AXPath) {
  std::vector<std::u16string> texts;
  // An empty argument, XML that does not load, a wrong expression and an expression without
  // matches all end in the same "#VALUE!".
  if (AXml.empty() || AXPath.empty() || !TryXPathSelectTexts(AXml, AXPath, texts)) return ErrorArg(ceValue);
  return TextsToColumn(std::move(texts), true);
}

TFormulaArg FilterXml(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0, 1}, e)) return ScalarArg(e);
  return FilterXmlOf(C.Text(0), C.Text(1));
}

TFormulaArg ImportXml(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0, 1}, e)) return ScalarArg(e);
  const std::u16string url = TrimmedText(C, 0);
  const std::u16string xpath = C.Text(1);
  // Both arguments are tested before the request. From the reply on, the work is the same as
  // FILTERXML's, so both functions give the same results for the same XML.
  if (!IsWebUrl(url) || xpath.empty()) return ErrorArg(ceValue);
  std::u16string body;
  if (!FetchUrlText(url, &C.Context(), body)) return ErrorArg(ceValue);
  return FilterXmlOf(body, xpath);
}

TFormulaArg ImportFeed(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0}, e)) return ScalarArg(e);
  const std::u16string url = TrimmedText(C, 0);
  if (!IsWebUrl(url)) return ErrorArg(ceValue);
  std::u16string query = u"items";
  int32_t headers = 1, maxItems = 0;
  // These errors are looked at only after the address has passed, so an unusable address gives
  // "#VALUE!" even when a later argument holds another error.
  if (TCellValue e; FirstError(C, {1, 2, 3}, e)) return ScalarArg(e);
  if (C.Has(1) && !IsEmptyValue(C.Value(1))) query = C.Text(1);
  // Each target keeps its default when the argument is absent, empty or not a number. The clamp
  // keeps the cast within int32_t; a negative item limit is let through and means no limit, as 0
  // does.
  for (auto [index, target] : {std::pair{2, &headers}, std::pair{3, &maxItems}}) {
    double n = 0.0;
    if (C.Has(index) && !IsEmptyValue(C.Value(index)) && ArgToNumber(C.Value(index), C.DateSystem(), n))
      *target = static_cast<int32_t>(std::clamp(std::trunc(n), -2e9, 2e9));
  }
  std::u16string body;
  if (!FetchUrlText(url, &C.Context(), body)) return ErrorArg(ceValue);
  TFormulaArg result;
  // False means the reply could not be used. A feed that was read but has no items returns true
  // with "#N/A" already in result.
  if (!TryBuildFeedResult(body, query, headers != 0, maxItems, result)) return ErrorArg(ceValue);
  return result;
}

// ---- stock history and finance ----

struct TStockProperty {
  // Pairs a column heading with the member of a bar that fills the column, so the heading row and
  // the data rows are written from the same index.
  const char16_t* Header;
  double TStockHistoryBar::*Field;
};
// The position in this table is the property number written in formulas: 0 is the date, 1 the
// close, 5 the volume. Reordering it would change what existing formulas show, and a new entry
// also needs the 0 to 5 range in StockHistory widened.
constexpr TStockProperty StockProperties[] = {
    {u"Date", &TStockHistoryBar::Date}, {u"Close", &TStockHistoryBar::Close}, {u"Open", &TStockHistoryBar::Open},
    {u"High", &TStockHistoryBar::High}, {u"Low", &TStockHistoryBar::Low},     {u"Volume", &TStockHistoryBar::Volume}};

// The workbook's own provider comes first; the built-in one is used when there is no such provider
// or no workbook.
IQuadrivonStockHistoryProviderPtr StockProviderOf(const TFormulaContext& AContext) {
  if (AContext.Workbook && AContext.Workbook->StockHistoryProvider()) return AContext.Workbook->StockHistoryProvider();
  return TYahooStockHistoryProvider::ForWorkbook(AContext.Workbook);
}

bool GetBars(IQuadrivonStockHistoryProvider& AProvider, const std::u16string& ASymbol, double AStart, double AEnd,
             int32_t AInterval, std::vector<TStockHistoryBar>& ABars) {
  try {
    // An empty history counts as a failure, so after true callers may rely on at least one bar, as
    // DefaultGoogleFinanceData does with back(). A standard exception from a provider becomes a
    // plain failure, so that it does not break off the calculation.
    return AProvider.GetHistory(ASymbol, AStart, AEnd, AInterval, ABars) && !ABars.empty();
  } catch (const std::exception&) {
    return false;
  }
}

TFormulaArg StockHistory(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0, 1}, e)) return ScalarArg(e);
  const std::u16string symbol = TrimmedText(C, 0);
  double start = 0.0;
  if (symbol.empty() || !ArgToNumber(C.Value(1), C.DateSystem(), start)) return ErrorArg(ceValue);
  // Without an end date, or with an empty one, the range is the single start day.
  double end = start;
  int32_t interval = 0, headers = 1;
  if (C.Has(2)) {
    const TCellValue v = C.Value(2);
    if (v.Kind == cvkError) return ScalarArg(v);
    if (!IsEmptyValue(v) && !ArgToNumber(v, C.DateSystem(), end)) return ErrorArg(ceValue);
  }
  // Interval and headers share one rule: a whole number from 0 to 2 after truncation, the default
  // when absent or empty, "#VALUE!" otherwise.
  for (auto [index, target] : {std::pair{3, &interval}, std::pair{4, &headers}}) {
    if (!C.Has(index)) continue;
    const TCellValue v = C.Value(index);
    if (v.Kind == cvkError) return ScalarArg(v);
    double n = 0.0;
    if (!IsEmptyValue(v) && (!ArgToNumber(v, C.DateSystem(), n) || !TruncatedInRange(n, 0, 2, *target)))
      return ErrorArg(ceValue);
  }
  // Date and close unless properties are given, which then replace both. They are kept in the
  // order written, repeats included: 1, 0, 1 makes three columns. An empty value reads as 0 and so
  // gives the date.
  std::vector<int32_t> properties = {0, 1};
  if (C.Count() > 5) {
    properties.clear();
    for (int32_t i = 5; i < C.Count(); ++i) {
      const TCellValue v = C.Value(i);
      if (v.Kind == cvkError) return ScalarArg(v);
      double n = 0.0;
      int32_t property = 0;
      if (!ArgToNumber(v, C.DateSystem(), n) || !TruncatedInRange(n, 0, 5, property)) return ErrorArg(ceValue);
      properties.push_back(property);
    }
  }
  std::vector<TStockHistoryBar> bars;
  const IQuadrivonStockHistoryProviderPtr provider = StockProviderOf(C.Context());
  if (!GetBars(*provider, symbol, start, end, interval, bars)) return ErrorArg(ceNA);
  // The header setting is also the number of rows it adds: 1 for the headings, 2 for a symbol row
  // above them. With headers 2, five bars and two properties the block has 7 rows and 14 cells,
  // which is how far the running position at moves.
  const int64_t rows = headers + static_cast<int64_t>(bars.size());
  const auto cols = static_cast<int64_t>(properties.size());
  if (!BlockSizeAllowed(rows, cols)) return ErrorArg(ceValue);
  std::vector<TCellValue> cells(static_cast<std::size_t>(rows * cols));
  std::size_t at = 0;
  if (headers == 2) {
    // Empty texts, not empty values: a spilled empty value would show as 0.
    for (int64_t c = 0; c < cols; ++c) cells[at++] = TCellValue::FromText(c == 0 ? symbol : std::u16string());
  }
  if (headers >= 1) {
    for (int32_t p : properties) cells[at++] = TCellValue::FromText(StockProperties[p].Header);
  }
  for (const TStockHistoryBar& bar : bars)
    for (int32_t p : properties) cells[at++] = TCellValue::FromNumber(bar.*StockProperties[p].Field);
  return TFormulaArg::FromRange(std::move(cells), static_cast<int32_t>(rows), static_cast<int32_t>(cols));
}

double TodaySerial() {
  // Counts whole days since the start of time_t, in UTC, and shifts them to a date serial: 0
  // seconds give 25569, 172,800 seconds (two days) give 25571.
  const std::time_t now = std::time(nullptr);
  return std::floor(static_cast<double>(now) / 86400.0) + 25569.0;
}

// GOOGLEFINANCE without a finance provider: the built-in stock history.
bool DefaultGoogleFinanceData(const TFormulaContext& AContext, const std::u16string& ATicker, std::u16string AAttribute,
                              bool AHasStart, bool AHasEnd, double AStart, double AEnd, int32_t AInterval,
                              int32_t& ARows, int32_t& ACols, std::vector<TCellValue>& AValues) {
  AAttribute = AsciiLowerCase(TrimBlanks(AAttribute));
  if (AAttribute.empty()) AAttribute = u"price";
  // The pointer chooses which member of a bar is read below. An attribute outside this list
  // returns false before any request is made.
  double TStockHistoryBar::*field = nullptr;
  if (AAttribute == u"price" || AAttribute == u"close" || AAttribute == u"priceclose") field = &TStockHistoryBar::Close;
  else if (AAttribute == u"priceopen" || AAttribute == u"open") field = &TStockHistoryBar::Open;
  else if (AAttribute == u"high") field = &TStockHistoryBar::High;
  else if (AAttribute == u"low") field = &TStockHistoryBar::Low;
  else if (AAttribute == u"volume") field = &TStockHistoryBar::Volume;
  else return false;
  // Without a start date, a given end date is ignored and the last seven days are asked for, so
  // there can still be a bar when the latest days had no trading. A start without an end means
  // that one day.
  if (!AHasStart) {
    AEnd = TodaySerial();
    AStart = AEnd - 7.0;
  } else if (!AHasEnd) {
    AEnd = AStart;
  }
  // Always the built-in provider: a workbook's own stock provider answers STOCKHISTORY only.
  TYahooStockHistoryProvider provider(AContext.Workbook ? AContext.Workbook->WebAccess().StockChartServiceUrl
                                                        : TWebAccessOptions().StockChartServiceUrl,
                                      TWebFetchPolicy::Of(AContext.Workbook));
  std::vector<TStockHistoryBar> bars;
  if (!GetBars(provider, ATicker, AStart, AEnd, AInterval, bars)) return false;
  AValues.clear();
  // The current value is the last bar of the window, returned as a single value without headings.
  if (!AHasStart) {
    ARows = ACols = 1;
    AValues.push_back(TCellValue::FromNumber(bars.back().*field));
    return true;
  }
  // The extra row holds the headings. Five bars make 6 rows by 2 columns, 12 values, which matches
  // the count ProviderBlock checks.
  if (!BlockSizeAllowed(static_cast<int64_t>(bars.size()) + 1, 2)) return false;
  ACols = 2;
  ARows = static_cast<int32_t>(bars.size()) + 1;
  AValues.push_back(TCellValue::FromText(u"Date"));
  AValues.push_back(TCellValue::FromText(AAttribute));
  for (const TStockHistoryBar& bar : bars) {
    AValues.push_back(TCellValue::FromNumber(bar.Date));
    AValues.push_back(TCellValue::FromNumber(bar.*field));
  }
  return true;
}

// A provider's block: a 1 x 1 block is its value; a count that does not match the size is "#N/A".
TFormulaArg ProviderBlock(int32_t ARows, int32_t ACols, std::vector<TCellValue> AValues) {
  // The sizes are tested before the casts, so a negative one cannot turn into a huge unsigned
  // number. Once the count matches, a 1 x 1 block is sure to have a front value.
  if (ARows < 1 || ACols < 1 || !BlockSizeAllowed(ARows, ACols) ||
      AValues.size() != static_cast<std::size_t>(ARows) * static_cast<std::size_t>(ACols))
    return ErrorArg(ceNA);
  if (ARows == 1 && ACols == 1) return ScalarArg(std::move(AValues.front()));
  return TFormulaArg::FromRange(std::move(AValues), ARows, ACols);
}

TFormulaArg GoogleFinance(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0}, e)) return ScalarArg(e);
  const std::u16string ticker = TrimmedText(C, 0);
  if (ticker.empty()) return ErrorArg(ceValue);
  if (TCellValue e; FirstError(C, {1, 2, 3, 4}, e)) return ScalarArg(e);
  std::u16string attribute = u"price";
  if (C.Has(1) && !IsEmptyValue(C.Value(1))) attribute = C.Text(1);
  bool hasStart = false, hasEnd = false;
  double start = 0.0, end = 0.0, n = 0.0;
  // A date that is empty or cannot be read counts as not given, so the request becomes one for the
  // current value; STOCKHISTORY answers an unreadable date with "#VALUE!".
  if (C.Has(2) && !IsEmptyValue(C.Value(2)) && ArgToNumber(C.Value(2), C.DateSystem(), start)) hasStart = true;
  if (C.Has(3) && !IsEmptyValue(C.Value(3)) && ArgToNumber(C.Value(3), C.DateSystem(), end)) hasEnd = true;
  int32_t interval = 0;
  if (C.Has(4) && !IsEmptyValue(C.Value(4)) && ArgToNumber(C.Value(4), C.DateSystem(), n))
    interval = static_cast<int32_t>(std::clamp(std::trunc(n), -2e9, 2e9));
  int32_t rows = 0, cols = 0;
  std::vector<TCellValue> values;
  bool ok = false;
  // A finance provider of the workbook replaces the built-in data completely: if it fails or
  // throws, the answer is "#N/A" and the stock history is not tried.
  try {
    if (const TWorkbook* workbook = C.Context().Workbook; workbook && workbook->GoogleFinanceProvider())
      ok = workbook->GoogleFinanceProvider()->GetFinanceData(ticker, attribute, hasStart, hasEnd, start, end, interval,
                                                             rows, cols, values);
    else
      ok = DefaultGoogleFinanceData(C.Context(), ticker, attribute, hasStart, hasEnd, start, end, interval, rows, cols,
                                    values);
  } catch (const std::exception&) {
    ok = false;
  }
  return ok ? ProviderBlock(rows, cols, std::move(values)) : ErrorArg(ceNA);
}

// ---- providers: translation and other spreadsheets ----

TCellValue Translate(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0, 1, 2}, e)) return e;
  const std::u16string text = C.Text(0);
  std::u16string source = u"auto", target = u"en";
  if (C.Has(1) && !IsEmptyValue(C.Value(1))) source = C.Text(1);
  if (C.Has(2) && !IsEmptyValue(C.Value(2))) target = C.Text(2);
  const TWorkbook* workbook = C.Context().Workbook;
  if (!workbook || !workbook->TranslateProvider()) return TCellValue::FromError(ceNA);
  std::u16string translated;
  try {
    if (!workbook->TranslateProvider()->TranslateText(text, source, target, translated))
      return TCellValue::FromError(ceNA);
  } catch (const std::exception&) {
    return TCellValue::FromError(ceNA);
  }
  return TCellValue::FromText(std::move(translated));
}

TCellValue DetectLanguage(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0}, e)) return e;
  const TWorkbook* workbook = C.Context().Workbook;
  if (!workbook || !workbook->TranslateProvider()) return TCellValue::FromError(ceNA);
  std::u16string language;
  // The argument's text is read inside the try block too, so a standard exception from either step
  // ends in "#N/A".
  try {
    if (!workbook->TranslateProvider()->DetectLanguage(C.Text(0), language)) return TCellValue::FromError(ceNA);
  } catch (const std::exception&) {
    return TCellValue::FromError(ceNA);
  }
  return TCellValue::FromText(std::move(language));
}

TFormulaArg ImportRange(const TFunctionCall& C) {
  if (TCellValue e; FirstError(C, {0, 1}, e)) return ScalarArg(e);
  const std::u16string url = TrimmedText(C, 0), range = TrimmedText(C, 1);
  // Only empty texts are refused here. Unlike the import functions above, this one does not
  // require a web address: what counts as a spreadsheet or a range is left to the provider.
  if (url.empty() || range.empty()) return ErrorArg(ceValue);
  const TWorkbook* workbook = C.Context().Workbook;
  if (!workbook || !workbook->ImportRangeProvider()) return ErrorArg(ceNA);
  int32_t rows = 0, cols = 0;
  std::vector<TCellValue> values;
  try {
    if (!workbook->ImportRangeProvider()->ImportRange(url, range, rows, cols, values)) return ErrorArg(ceNA);
  } catch (const std::exception&) {
    return ErrorArg(ceNA);
  }
  // The provider's sizes and values are checked against each other here, so a block that does not
  // fit gives "#N/A".
  return ProviderBlock(rows, cols, std::move(values));
}

// The arguments go on as given, errors included, without the FirstError step of the other
// functions.
TCellValue Rtd(const TFunctionCall& C) { return EvalRtd(C.Args(), C.Context()); }

using Builtins::fnfNewer;
using Builtins::fnfNone;
using Builtins::TFunctionSpec;
using Builtins::Unlimited;

// Functions that return one value stand in the first function slot; those that can return a block
// have nullptr there and stand in the second. IsWebFunctionName searches this same table, so an
// entry added here counts as a web function without further work, as ENCODEURL does although it
// makes no request.
constexpr TFunctionSpec WebTable[] = {
    {u"ENCODEURL", 1, 1, 0, fnfNewer, EncodeUrl, nullptr, 0, Builtins::NumArgs(0)},
    {u"WEBSERVICE", 1, 1, 0, fnfNewer, WebService},
    {u"FILTERXML", 2, 2, 0, fnfNewer, nullptr, FilterXml},
    {u"STOCKHISTORY", 2, Unlimited, 0, fnfNewer, nullptr, StockHistory},
    {u"IMPORTHTML", 3, 5, 0, fnfNone, nullptr, ImportHtml},
    {u"IMPORTDATA", 1, 1, 0, fnfNone, nullptr, ImportData},
    {u"IMPORTXML", 2, 2, 0, fnfNone, nullptr, ImportXml},
    {u"IMPORTFEED", 1, 4, 0, fnfNone, nullptr, ImportFeed},
    {u"GOOGLEFINANCE", 1, 5, 0, fnfNone, nullptr, GoogleFinance},
    {u"GOOGLETRANSLATE", 1, 3, 0, fnfNone, Translate},
    {u"TRANSLATE", 1, 3, 0, fnfNewer, Translate},
    {u"DETECTLANGUAGE", 1, 1, 0, fnfNewer, DetectLanguage},
    {u"IMPORTRANGE", 2, 2, 0, fnfNone, nullptr, ImportRange},
    {u"RTD", 0, Unlimited, 0, fnfNone, Rtd},
};

}  // namespace

bool IsWebFunctionName(std::u16string_view AName) {
  // The name as the evaluator reads it, so that no spelling it runs escapes this check.
  const std::u16string name = CanonicalFunctionName(AName);
  for (const TFunctionSpec& entry : WebTable)
    if (SameTextAscii(entry.Name, name)) return true;
  return false;
}

bool TryXPathSelectTexts(std::u16string_view AXml, std::u16string_view AXPath, std::vector<std::u16string>& ATexts) {
  // Emptied first, so texts from an earlier call are not mixed with the new ones.
  ATexts.clear();
  pugi::xml_document document;
  if (!LoadXml(AXml, document)) return false;
  try {
    // A wrong expression makes pugixml throw, or leaves the query false when it is built without
    // exceptions; the catch and the test below cover both.
    const pugi::xpath_query query(Utf16ToUtf8(AXPath).c_str());
    // Only expressions that select nodes are taken. One that gives a number, such as count(//a),
    // fails here.
    if (!query || query.return_type() != pugi::xpath_type_node_set) return false;
    pugi::xpath_node_set nodes = query.evaluate_node_set(document);
    // An evaluated node set need not be in document order. Sorting makes the rows follow the
    // document.
    nodes.sort();
    for (const pugi::xpath_node& node : nodes) ATexts.push_back(StringValue(node));
  } catch (const std::exception&) {
    return false;
  }
  return !ATexts.empty();
}

bool TryBuildFeedResult(std::u16string_view AXml, std::u16string_view AQuery, bool AHeaders, int32_t AMaxItems,
                        TFormulaArg& AResult) {
  // Set in advance, so that each return of false below leaves an error in AResult and not an old
  // result.
  AResult = ErrorArg(ceValue);
  std::u16string q = AsciiLowerCase(TrimBlanks(AQuery));
  if (q.empty()) q = u"items";
  pugi::xml_document document;
  if (!LoadXml(AXml, document)) return false;
  pugi::xpath_node_set items;
  try {
    // Matching on the local name finds RSS items and Atom entries at any depth, whatever their
    // namespace. The names are case-sensitive here, unlike those of the child elements read later.
    static const pugi::xpath_query itemQuery("//*[local-name()=\"item\" or local-name()=\"entry\"]");
    items = itemQuery.evaluate_node_set(document);
  } catch (const std::exception&) {
    return false;
  }
  std::size_t count = items.size();
  // A limit of 0 or less takes every item, and a limit above the number found changes nothing.
  if (AMaxItems > 0) count = std::min(count, static_cast<std::size_t>(AMaxItems));
  // Answered before the test for no items, so a feed that has none still gives its title and link.
  if (q == u"feed" || q == u"feed title" || q == u"feed url") {
    // An RSS document keeps its title and link under its channel.
    pugi::xml_node root = document.document_element();
    if (FeedChildText(root, u"title").empty())
      for (const pugi::xml_node& child : root.children())
        if (child.type() == pugi::node_element &&
            SameTextIgnoringCase(LocalName(Utf8ToUtf16(child.name())), u"channel")) {
          // Replacing root inside a loop over its children works because the range was taken
          // before the loop began and the break follows at once.
          root = child;
          break;
        }
    const std::u16string title = FeedChildText(root, u"title"), link = FeedLink(root);
    if (q == u"feed") AResult = TFormulaArg::FromRange({TCellValue::FromText(title), TCellValue::FromText(link)}, 1, 2);
    else AResult = ScalarArg(TCellValue::FromText(q == u"feed title" ? title : link));
    return true;
  }
  if (count == 0) {
    AResult = ErrorArg(ceNA);
    return true;
  }
  // One row less than the limit leaves room for the headings.
  if (count > static_cast<std::size_t>(MaxBlockRows - 1)) return false;
  // Dates are passed on as the texts the feed holds and are not turned into serials.
  auto dateOf = [](const pugi::xml_node& AItem) {
    return FirstChildText(AItem, {u"pubDate", u"updated", u"published"});
  };
  std::vector<TCellValue> cells;
  // These words give one column without headings, whatever AHeaders says. Other words, "items"
  // among them, give the three columns. "content" and "summary" are answered alike: the
  // description, else the summary, else the content.
  const bool single =
      q == u"title" || q == u"url" || q == u"date" || q == u"content" || q == u"author" || q == u"summary";
  if (!single && AHeaders)
    for (const char16_t* header : {u"Title", u"URL", u"Date"}) cells.push_back(TCellValue::FromText(header));
  for (std::size_t i = 0; i < count; ++i) {
    const pugi::xml_node item = items[i].node();
    if (q == u"title") cells.push_back(TCellValue::FromText(FeedChildText(item, u"title")));
    else if (q == u"url") cells.push_back(TCellValue::FromText(FeedLink(item)));
    else if (q == u"date") cells.push_back(TCellValue::FromText(dateOf(item)));
    else if (q == u"author") cells.push_back(TCellValue::FromText(FeedChildText(item, u"author")));
    else if (single)
      cells.push_back(TCellValue::FromText(FirstChildText(item, {u"description", u"summary", u"content"})));
    else {
      cells.push_back(TCellValue::FromText(FeedChildText(item, u"title")));
      cells.push_back(TCellValue::FromText(FeedLink(item)));
      cells.push_back(TCellValue::FromText(dateOf(item)));
    }
  }
  const int32_t cols = single ? 1 : 3;
  // The row count comes from the cells written, so it includes the headings if there are any: ten
  // items with headings are 33 cells in 3 columns, 11 rows.
  const auto rows = static_cast<int32_t>(cells.size() / static_cast<std::size_t>(cols));
  AResult = TFormulaArg::FromRange(std::move(cells), rows, cols);
  return true;
}

namespace Builtins {
// The span refers to the table itself, which lasts as long as the program, so callers may keep it.
std::span<const TFunctionSpec> WebFunctions() noexcept { return WebTable; }
}  // namespace Builtins

}  // namespace Quadrivon
