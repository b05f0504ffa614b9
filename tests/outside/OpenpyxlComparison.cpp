/*
 * Checks a workbook model against a JSON dump of what openpyxl read. CompareWorkbook is the entry:
 * it goes through the names and sheets, and each sheet hands its cells, validations, links, sizes,
 * tables and page settings to a method of their own. Every check ends in the string form of Same,
 * which counts it and stores a line on a difference, so one run collects all mismatches for
 * Report. Cells, names and hyperlinks are walked from the dump, so extra ones on our side go
 * unnoticed; sheets, validations and tables are also counted.
 */
#include "OpenpyxlComparison.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "QdvTest.hpp"

namespace OutsideTest {

using namespace Quadrivon;
using nlohmann::json;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// Null and any other non-string value become empty text, which the callers use as "not set".
std::string Str(const json& AValue) { return AValue.is_string() ? AValue.get<std::string>() : std::string(); }

// The lookup tables below translate openpyxl's names into the model's values; a name missing
// from a table has no model equivalent and is not compared.
template <class T>
const T* Lookup(const std::map<std::string, T>& ATable, const json& AName) {
  // A null name is looked up as the empty key, which in most tables holds the default. A null
  // pointer returned from here tells the caller to skip the check.
  const auto it = ATable.find(AName.is_null() ? std::string("") : Str(AName));
  return it == ATable.end() ? nullptr : &it->second;
}

// The dark and light forms of a direction share one code, for example 6 for both horizontals, so a
// mix-up between them is not reported. A pattern that is not listed, such as gray0625, is skipped
// by CompareFill.
const std::map<std::string, int32_t> PatternCodes = {{"", 0},
                                                     {"none", 0},
                                                     {"solid", 1},
                                                     {"gray125", 2},
                                                     {"darkGray", 3},
                                                     {"mediumGray", 4},
                                                     {"lightGray", 5},
                                                     {"darkHorizontal", 6},
                                                     {"lightHorizontal", 6},
                                                     {"darkVertical", 7},
                                                     {"lightVertical", 7},
                                                     {"darkDown", 8},
                                                     {"lightDown", 8},
                                                     {"darkUp", 9},
                                                     {"lightUp", 9}};

// Styles such as dashDot are not listed, so neither the style nor the colour of such a side is
// compared.
const std::map<std::string, int32_t> BorderStyles = {
    {"", blsNone},         {"thin", blsThin},     {"medium", blsMedium}, {"thick", blsThick},
    {"dashed", blsDashed}, {"dotted", blsDotted}, {"double", blsDouble}, {"hair", blsHair}};

// The accounting underlines count as their plain forms, so the difference between the two is not
// checked.
const std::map<std::string, int32_t> Underlines = {{"", usNone},         {"none", usNone},
                                                   {"single", usSingle}, {"singleAccounting", usSingle},
                                                   {"double", usDouble}, {"doubleAccounting", usDouble}};

const std::map<std::string, int32_t> Scripts = {
    {"", spNormal}, {"baseline", spNormal}, {"superscript", spSuperscript}, {"subscript", spSubscript}};

const std::map<std::string, int32_t> Horizontals = {{"", haGeneral},       {"general", haGeneral}, {"left", haLeft},
                                                    {"center", haCenter},  {"right", haRight},     {"fill", haFill},
                                                    {"justify", haJustify}};

// An alignment without a vertical value means bottom, the spreadsheet default, so the empty key
// does not map to the first enumerator by habit but to vaBottom.
const std::map<std::string, int32_t> Verticals = {
    {"", vaBottom}, {"bottom", vaBottom}, {"center", vaCenter}, {"top", vaTop}};

// A type that is not listed, such as time, skips only the type check; the rule's operator,
// formulas and messages are still compared.
const std::map<std::string, int32_t> ValidationTypes = {{"", dvtNone},
                                                        {"none", dvtNone},
                                                        {"list", dvtList},
                                                        {"whole", dvtWhole},
                                                        {"decimal", dvtDecimal},
                                                        {"date", dvtDate},
                                                        {"textLength", dvtTextLength},
                                                        {"custom", dvtCustom}};

// The file format leaves out the operator when it is between, hence the empty key.
const std::map<std::string, int32_t> ValidationOperators = {{"", dvoBetween},
                                                            {"between", dvoBetween},
                                                            {"notBetween", dvoNotBetween},
                                                            {"equal", dvoEqual},
                                                            {"notEqual", dvoNotEqual},
                                                            {"greaterThan", dvoGreaterThan},
                                                            {"lessThan", dvoLessThan},
                                                            {"greaterThanOrEqual", dvoGreaterEqual},
                                                            {"lessThanOrEqual", dvoLessEqual}};

const std::map<std::string, int32_t> ErrorStyles = {
    {"", dvesStop}, {"stop", dvesStop}, {"warning", dvesWarning}, {"information", dvesInformation}};

// There is no empty key here, so a sheet with a null state gets no visibility check.
const std::map<std::string, int32_t> Visibilities = {
    {"visible", svVisible}, {"hidden", svHidden}, {"veryHidden", svVeryHidden}};

// "Sheet1!$A$1:$B$2" or "A1" as a range; the sheet part, if any, is dropped.
TCellRange RangeOf(const std::string& AText) {
  // The last exclamation mark is the separator, since a quoted sheet name may contain one itself:
  // 'a!b'!$A$1:$B$2 gives $A$1:$B$2.
  const std::size_t bang = AText.rfind('!');
  return TCellRange::FromA1(U16(bang == std::string::npos ? AText : AText.substr(bang + 1)));
}

// Both sides of a comparison go through this same form, so dollar signs or swapped corners in the
// dump do not count as a difference.
std::string RangeText(const TCellRange& ARange) { return U8(ARange.Normalize().ToA1()); }

// A space-separated list of ranges, sorted, so that two lists compare as sets.
std::string RangeList(const std::string& ASqref) {
  // The order is that of plain text, not of position in the sheet, which is enough because both
  // sides are sorted alike: "D5:E6 A1:B3" becomes "A1:B3 D5:E6".
  std::vector<std::string> items;
  std::istringstream in(ASqref);
  for (std::string piece; in >> piece;) items.push_back(RangeText(RangeOf(piece)));
  std::sort(items.begin(), items.end());
  std::string s;
  for (const std::string& item : items) s += (s.empty() ? "" : " ") + item;
  return s;
}

// Joins our ranges into one text and passes it to the overload above, so both sides are parsed,
// normalized and sorted by the same code.
std::string RangeList(const std::vector<TCellRange>& ARanges) {
  std::string s;
  for (const TCellRange& r : ARanges) s += (s.empty() ? "" : " ") + RangeText(r);
  return RangeList(s);
}

// Takes the last six hex digits and so ignores a leading alpha byte: FFFFC7CE gives 0xFFC7CE. The
// text needs at least six characters; with fewer, substr throws.
uint32_t RgbOf(const std::string& AHex) {
  return static_cast<uint32_t>(std::stoul(AHex.substr(AHex.size() - 6), nullptr, 16));
}

}  // namespace

// The one place that counts and records. It never stops the run, so callers that need a found item
// must return or continue themselves after a failed check.
void TOpenpyxlComparison::Same(const std::string& AWhere, const std::string& AExpected, const std::string& AActual) {
  ++FCompared;
  if (AExpected != AActual) FMismatches.push_back(AWhere + ": openpyxl \"" + AExpected + "\", ours \"" + AActual + '"');
}

// Booleans and enumerators convert to this overload as well, so a mismatch shows them as numbers,
// for instance 1 against 0 for a flag.
void TOpenpyxlComparison::Same(const std::string& AWhere, int64_t AExpected, int64_t AActual) {
  Same(AWhere, std::to_string(AExpected), std::to_string(AActual));
}

// Compares within a tolerance that is relative for expected values above 1 in size and absolute
// below that. With a tolerance of 1e-6, an expected 100 accepts a difference of 0.0001, and an
// expected 0.5 accepts 0.000001.
void TOpenpyxlComparison::Near(const std::string& AWhere, double AExpected, double AActual, double ATolerance) {
  std::ostringstream a, b;
  // Seventeen significant digits tell any two different doubles apart, so a value outside the
  // tolerance cannot print like the expected one and pass.
  a.precision(17);
  b.precision(17);
  a << AExpected;
  b << AActual;
  const bool close = std::fabs(AExpected - AActual) <= ATolerance * std::max(1.0, std::fabs(AExpected));
  // A close value is passed as the expected text itself, so Same counts the check and finds no
  // difference.
  Same(AWhere, a.str(), close ? a.str() : b.str());
}

// Gives one line for each mismatch and empty text when there is none.
std::string TOpenpyxlComparison::Report() const {
  std::string s;
  for (const std::string& line : FMismatches) s += line + '\n';
  return s;
}

// The dump must hold every key read with at(), here and in the methods below; a missing one throws
// instead of counting as a mismatch.
void TOpenpyxlComparison::CompareWorkbook(const json& ADump) {
  const json& sheets = ADump.at("sheets");
  Same("sheet count", static_cast<int64_t>(sheets.size()), FBook.SheetCount());
  Same("active sheet", ADump.at("active").get<int64_t>(), FBook.ActiveSheetIndex());
  CompareNames(ADump.at("names"));
  // Sheets are paired by position. The loop ends at the shorter side, so a differing count is
  // reported once above and does not lead to a sheet that does not exist.
  for (std::size_t i = 0; i < sheets.size() && static_cast<int32_t>(i) < FBook.SheetCount(); ++i)
    CompareSheet(sheets[i], *FBook.GetSheet(static_cast<int32_t>(i)));
}

// Print areas and titles are compared on their sheets; every other name by its formula.
void TOpenpyxlComparison::CompareNames(const json& ANames) {
  for (const json& name : ANames) {
    const std::string key = Str(name.at("name"));
    // Names with this prefix are the built-in ones of the file format.
    if (key.starts_with("_xlnm.")) continue;
    std::u16string ours;
    FBook.FindNamedFormula(U16(key), ours);
    // The dump holds the formula without its equals sign. The result of the lookup is not tested:
    // if ours stays empty, the comparison fails anyway, because the expected text has at least
    // that sign.
    Same("name " + key, '=' + Str(name.at("value")), U8(ours));
  }
}

// Labels each check with the sheet name from the dump, so a renamed sheet still reports its other
// differences under the name openpyxl gave.
void TOpenpyxlComparison::CompareSheet(const json& ASheet, const TWorksheet& AOurs) {
  const std::string name = Str(ASheet.at("name"));
  Same("sheet name", name, U8(AOurs.Name()));
  if (const int32_t* state = Lookup(Visibilities, ASheet.at("state")))
    Same(name + " state", *state, AOurs.Visibility());
  for (const json& cell : ASheet.at("cells")) CompareCell(name + '!' + Str(cell.at("ref")), cell, AOurs);
  std::vector<std::string> merges;
  for (const json& m : ASheet.at("merges")) merges.push_back(RangeText(RangeOf(Str(m))));
  std::vector<std::string> ours;
  for (const TMergedRange& m : AOurs.Merges().Items()) ours.push_back(RangeText(m.AsRange()));
  // Neither side promises an order for its merges, so both lists are sorted, then compared as one
  // printed text. This makes one check for the whole sheet, and it also catches merges that only
  // we have.
  std::sort(merges.begin(), merges.end());
  std::sort(ours.begin(), ours.end());
  Same(name + " merges", testing::PrintToString(merges), testing::PrintToString(ours));
  CompareValidations(name, ASheet.at("validations"), AOurs);
  CompareHyperlinks(name, ASheet.at("hyperlinks"), AOurs);
  CompareSizes(name, ASheet, AOurs);
  CompareTables(name, ASheet.at("tables"), AOurs);
  ComparePage(name, ASheet, AOurs);
}

// Checks the content first, then the cached result of a formula, then the format. The format comes
// from ResolveFormat with the book's style sheet, not from the cell fetched for the value.
void TOpenpyxlComparison::CompareCell(const std::string& AWhere, const json& ACell, const TWorksheet& AOurs) {
  const TCellAddress address = TCellAddress::Create(ACell.at("col").get<int32_t>(), ACell.at("row").get<int32_t>());
  const TCell cell = AOurs.GetCell(address);
  CompareValue(AWhere + " value", ACell.at("kind"), ACell.at("value"), cell.Value);
  if (ACell.at("kind") == "f") {
    const json& cached = ACell.at("cached");
    // A null result means that the formula has no stored value. Whether one is present is a check
    // of its own, and the values are compared only if both sides have one.
    Same(AWhere + " has result", !cached.is_null(), cell.HasCachedValue);
    if (!cached.is_null() && cell.HasCachedValue)
      CompareValue(AWhere + " result", cached.at(0), cached.at(1), cell.CachedValue);
  }
  const TCellFormat format = AOurs.ResolveFormat(address, &FBook.StyleSheet());
  Same(AWhere + " number format", Str(ACell.at("number_format")), U8(format.NumberFormat));
  CompareFont(AWhere + " font", ACell.at("font"), format.Font);
  CompareFill(AWhere + " fill", ACell.at("fill"), format.Fill);
  CompareBorder(AWhere + " border", ACell.at("border"), format.Border);
  CompareAlignment(AWhere + " align", ACell.at("align"), format.Alignment);
}

void TOpenpyxlComparison::CompareValue(const std::string& AWhere, const json& AKind, const json& AValue,
                                       const TCellValue& AOurs) {
  // A cell may be in the dump for its format alone. A null value then asks for an empty cell on
  // our side, whatever kind the dump gives.
  if (AValue.is_null()) {
    Same(AWhere + " kind", cvkEmpty, AOurs.Kind);
    return;
  }
  static const std::map<std::string, int32_t> Kinds = {
      {"n", cvkNumber}, {"s", cvkText}, {"b", cvkBoolean}, {"e", cvkError}, {"f", cvkFormula}};
  const std::string kind = Str(AKind);
  // Kinds.at throws for an unknown letter, so the last branch below is reached for formulas only.
  // A wrong kind does not end the check, so the value may add a second mismatch for the same cell.
  Same(AWhere + " kind", Kinds.at(kind), AOurs.Kind);
  if (kind == "n") Near(AWhere, AValue.get<double>(), AOurs.Number, 1e-15);
  else if (kind == "s") Same(AWhere, Str(AValue), U8(AOurs.Text.View()));
  else if (kind == "b") Same(AWhere, AValue.get<bool>(), AOurs.BooleanValue);
  else if (kind == "e") Same(AWhere, Str(AValue), U8(ErrorCodeToString(AOurs.ErrorCode)));
  else Same(AWhere, Str(AValue), U8(AOurs.Formula.View()));
}

void TOpenpyxlComparison::CompareFont(const std::string& AWhere, const json& AFont, const TCellFontInfo& AOurs) {
  // A font may leave out its name or size; there is then nothing to hold ours against.
  if (!AFont.at("name").is_null()) Same(AWhere + " name", Str(AFont.at("name")), U8(AOurs.Name));
  if (!AFont.at("size").is_null()) Near(AWhere + " size", AFont.at("size").get<double>(), AOurs.Size, 1e-6);
  Same(AWhere + " bold", AFont.at("b").get<bool>(), AOurs.Bold);
  Same(AWhere + " italic", AFont.at("i").get<bool>(), AOurs.Italic);
  Same(AWhere + " strike", AFont.at("strike").get<bool>(), AOurs.Strikethrough);
  if (const int32_t* u = Lookup(Underlines, AFont.at("u"))) Same(AWhere + " underline", *u, AOurs.Underline);
  if (const int32_t* v = Lookup(Scripts, AFont.at("vertAlign"))) Same(AWhere + " script", *v, AOurs.Script);
  CompareColor(AWhere + " color", AFont.at("color"), AOurs.Color);
}

// The pattern's colours matter only where the pattern shows them: the foreground of every
// pattern, the background of two-colour patterns.
void TOpenpyxlComparison::CompareFill(const std::string& AWhere, const json& AFill, const TCellFillInfo& AOurs) {
  const int32_t* code = Lookup(PatternCodes, AFill.at("type"));
  if (!code) return;
  Same(AWhere + " pattern", *code, AOurs.PatternType);
  // Without a pattern no colour shows, and after a pattern mismatch the colours would only add
  // noise to the report.
  if (*code == 0 || AOurs.PatternType != *code) return;
  CompareColor(AWhere + " foreground", AFill.at("fg"), AOurs.ForegroundColor);
  // Code 1 is solid and shows its foreground only. The text 00000000 is openpyxl's value for a
  // colour nobody set, so it is skipped; a theme colour has no rgb key, reads as empty text here
  // and is compared.
  if (*code > 1 && AFill.at("bg").value("rgb", "") != "00000000")
    CompareColor(AWhere + " background", AFill.at("bg"), AOurs.BackgroundColor);
}

void TOpenpyxlComparison::CompareBorder(const std::string& AWhere, const json& ABorder, const TCellBorderInfo& AOurs) {
  // The names serve both as keys in the dump and as labels in the report; the pointers refer to
  // the caller's border and are used only during this call.
  const std::pair<const char*, const TBorderSide*> sides[] = {
      {"left", &AOurs.Left}, {"top", &AOurs.Top}, {"right", &AOurs.Right}, {"bottom", &AOurs.Bottom}};
  for (const auto& [name, side] : sides) {
    const json& expected = ABorder.at(name);
    const int32_t* style = Lookup(BorderStyles, expected.at("style"));
    if (!style) continue;
    Same(AWhere + ' ' + name + " style", *style, side->Style);
    // A side without a line has no colour worth comparing.
    if (*style != blsNone) CompareColor(AWhere + ' ' + name + " color", expected.at("color"), side->Color);
  }
}

void TOpenpyxlComparison::CompareAlignment(const std::string& AWhere, const json& AAlign,
                                           const TCellAlignmentInfo& AOurs) {
  if (const int32_t* h = Lookup(Horizontals, AAlign.at("h"))) Same(AWhere + " horizontal", *h, AOurs.Horizontal);
  if (const int32_t* v = Lookup(Verticals, AAlign.at("v"))) Same(AWhere + " vertical", *v, AOurs.Vertical);
  Same(AWhere + " wrap", AAlign.at("wrap").get<bool>(), AOurs.WrapText);
  Same(AWhere + " shrink", AAlign.at("shrink").get<bool>(), AOurs.ShrinkToFit);
  // A missing indent counts as 0. The dump may hold a fraction type such as 1.0, which is read as
  // the integer 1.
  Same(AWhere + " indent", AAlign.value("indent", 0.0) == 0 ? 0 : AAlign.at("indent").get<int64_t>(), AOurs.Indent);
  Same(AWhere + " rotation", AAlign.at("rotation").is_null() ? 0 : AAlign.at("rotation").get<int64_t>(),
       AOurs.TextRotation);
}

// Explicit colours compare by their RGB (writers put 00 or FF in the alpha byte with the same
// meaning); legacy indexed colours arrive here already resolved through openpyxl's palette.
void TOpenpyxlComparison::CompareColor(const std::string& AWhere, const json& AColor, const TColorRef& AOurs) {
  // A null colour means that openpyxl found none, so ours is not checked. A colour with neither an
  // rgb nor a theme key is passed over as well.
  if (AColor.is_null()) return;
  if (AColor.contains("rgb")) {
    // A theme colour on our side gives -1, which no 24-bit value equals even after conversion to
    // unsigned, so it fails against an explicit colour instead of matching by chance.
    Same(AWhere + " rgb", RgbOf(Str(AColor.at("rgb"))), AOurs.IsThemeColor() ? -1 : AOurs.ARGB & 0xFFFFFFu);
  } else if (AColor.contains("theme")) {
    Same(AWhere + " theme", AColor.at("theme").get<int64_t>(), AOurs.ThemeIndex);
    Near(AWhere + " tint", AColor.at("tint").get<double>(), AOurs.Tint, 1e-12);
  }
}

// Pairs the rules by the cells they cover, since their order may differ between the two sides. The
// sorted range list is the key, so the same ranges in another order still meet.
void TOpenpyxlComparison::CompareValidations(const std::string& ASheet, const json& AItems, const TWorksheet& AOurs) {
  const TDataValidationList& list = AOurs.Validations();
  std::map<std::string, TDataValidationRule> ours;
  // If two of our rules cover the same ranges, emplace keeps the first; the count below still
  // includes both.
  for (int32_t i = 0; i < list.Count(); ++i) ours.emplace(RangeList(list.GetRule(i).Ranges), list.GetRule(i));
  Same(ASheet + " validation count", static_cast<int64_t>(AItems.size()), list.Count());
  for (const json& item : AItems) {
    const std::string ranges = RangeList(Str(item.at("sqref")));
    const std::string where = ASheet + " validation " + ranges;
    const auto it = ours.find(ranges);
    Same(where + " present", true, it != ours.end());
    // Without a partner there is nothing more to compare, and the iterator must not be read.
    if (it == ours.end()) continue;
    const TDataValidationRule& r = it->second;
    if (const int32_t* t = Lookup(ValidationTypes, item.at("type"))) Same(where + " type", *t, r.ValidationType);
    if (const int32_t* o = Lookup(ValidationOperators, item.at("operator"))) Same(where + " operator", *o, r.Operator_);
    if (const int32_t* e = Lookup(ErrorStyles, item.at("error_style"))) Same(where + " error style", *e, r.ErrorStyle);
    const std::pair<const char*, const std::u16string*> texts[] = {
        {"formula1", &r.Formula1}, {"formula2", &r.Formula2},        {"error_title", &r.ErrorTitle},
        {"error", &r.Error},       {"prompt_title", &r.PromptTitle}, {"prompt", &r.Prompt}};
    // Str turns a null text into an empty one, so a part missing from the dump has to be empty in
    // our rule too.
    for (const auto& [key, text] : texts) Same(where + ' ' + key, Str(item.at(key)), U8(*text));
    Same(where + " allow blank", item.at("allow_blank").get<bool>(), r.AllowBlank);
    Same(where + " show error", item.at("show_error").get<bool>(), r.ShowErrorMessage);
    // A rule without a prompt has nothing to show, so the model keeps its input message off.
    Same(where + " show input", item.at("show_input").get<bool>() && !Str(item.at("prompt")).empty(),
         r.ShowInputMessage);
  }
}

void TOpenpyxlComparison::CompareHyperlinks(const std::string& ASheet, const json& ALinks, const TWorksheet& AOurs) {
  for (const auto& [ref, target] : ALinks.items()) {
    const TCellAddress a = TCellAddress::FromA1(U16(ref));
    std::u16string ours;
    // The return value is not needed: a link that leaves ours empty shows up as a mismatch with
    // the expected target.
    AOurs.FindHyperlink(a.Col, a.Row, ours);
    Same(ASheet + '!' + ref + " hyperlink", Str(target), U8(ours));
  }
}

// Widths in characters and heights in points, as the package stores them.
void TOpenpyxlComparison::CompareSizes(const std::string& ASheet, const json& ASheetDump, const TWorksheet& AOurs) {
  const TRowColSizing& sizing = AOurs.Sizing();
  for (const auto& [letter, col] : ASheetDump.at("columns").items()) {
    const int32_t first = col.at("min").get<int32_t>(), last = col.at("max").get<int32_t>();
    // One entry can cover a run of columns up to the sheet's last. At most 17 of them are checked,
    // which keeps the work small: a run from 3 to 16384 is checked from 3 to 19.
    for (int32_t c = first; c <= last && c <= first + 16; ++c) {
      const std::string where = ASheet + " column " + U8(ColToLetters(c));
      // A width that is not marked as custom is not compared, while the hidden flag is checked for
      // each column visited.
      if (col.at("custom").get<bool>())
        Near(where + " width", col.at("width").get<double>(), sizing.GetColWidthChars(c), 1e-9);
      Same(where + " hidden", col.at("hidden").get<bool>(), sizing.IsColHidden(c));
    }
  }
  for (const auto& [row, dims] : ASheetDump.at("rows").items()) {
    // JSON object keys are text, so the row number has to be parsed.
    const int32_t r = std::stoi(row);
    const std::string where = ASheet + " row " + row;
    // A null height means that the row sets none of its own.
    if (!dims.at("height").is_null())
      Near(where + " height", dims.at("height").get<double>(), sizing.GetRowHeightPt(r), 1e-9);
    Same(where + " hidden", dims.at("hidden").get<bool>(), sizing.IsRowHidden(r));
  }
}

void TOpenpyxlComparison::CompareTables(const std::string& ASheet, const json& ATables, const TWorksheet& AOurs) {
  Same(ASheet + " table count", static_cast<int64_t>(ATables.size()),
       static_cast<int64_t>(AOurs.Tables().Items().size()));
  for (const json& table : ATables) {
    const std::string name = Str(table.at("name"));
    const auto& items = AOurs.Tables().Items();
    // Tables are matched by name, so their order in the sheet does not matter; a table found only
    // on our side shows up in the count alone.
    const auto it = std::find_if(items.begin(), items.end(), [&](const auto& t) { return U8(t->Name()) == name; });
    const std::string where = ASheet + " table " + name;
    Same(where + " present", true, it != items.end());
    if (it == items.end()) continue;
    const TSheetTable& ours = **it;
    Same(where + " display name", Str(table.at("display")), U8(ours.DisplayName()));
    Same(where + " ref", RangeText(RangeOf(Str(table.at("ref")))), RangeText(ours.Ref()));
    // A missing header count means one header row, the default of the format, so null and 1 both
    // expect a header and only 0 expects none.
    Same(where + " header row", table.at("header_rows").is_null() || table.at("header_rows").get<int>() != 0,
         ours.HasHeaderRow());
    Same(where + " totals row", table.at("totals_rows").get<int>() != 0, ours.HasTotalsRow());
    std::vector<std::string> columns;
    for (const auto& c : ours.ColumnNames()) columns.push_back(U8(c));
    // Printed as one text, the columns must agree in number, name and order.
    Same(where + " columns", testing::PrintToString(table.at("columns").get<std::vector<std::string>>()),
         testing::PrintToString(columns));
  }
}

void TOpenpyxlComparison::ComparePage(const std::string& ASheet, const json& ASheetDump, const TWorksheet& AOurs) {
  const TPageSetup& page = AOurs.PageSetup();
  const json& area = ASheetDump.at("print_area");
  // Empty text stands for no print area on either side, so an area that only one side has is
  // reported.
  Same(ASheet + " print area", area.is_null() ? "" : RangeText(RangeOf(Str(area))),
       page.HasPrintArea() ? RangeText(page.PrintArea()) : "");
  // Title rows read "1:2" and title columns "A:B"; a row or column of our ranges is its index.
  const json& rows = ASheetDump.at("print_title_rows");
  Same(ASheet + " title rows", Str(rows),
       page.HasTitleRows() ? std::to_string(page.TitleRows().StartRow) + ':' + std::to_string(page.TitleRows().EndRow)
                           : "");
  const json& cols = ASheetDump.at("print_title_cols");
  Same(ASheet + " title columns", Str(cols),
       page.HasTitleCols()
           ? U8(ColToLetters(page.TitleCols().StartCol)) + ':' + U8(ColToLetters(page.TitleCols().EndCol))
           : "");
  // The dump gives the first cell that still scrolls: B3 means two frozen rows and one frozen
  // column. Null counts as A1, which gives 0 for both.
  const json& freeze = ASheetDump.at("freeze");
  const TCellAddress topLeft = freeze.is_null() ? TCellAddress::Create(1, 1) : TCellAddress::FromA1(U16(Str(freeze)));
  Same(ASheet + " frozen rows", topLeft.Row - 1, AOurs.FrozenRows());
  Same(ASheet + " frozen columns", topLeft.Col - 1, AOurs.FrozenCols());
}

}  // namespace OutsideTest
