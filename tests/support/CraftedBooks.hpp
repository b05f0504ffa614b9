/*
 * Pairs builders of file bytes in memory with checks of the workbook loaded from them, and lists
 * the pairs as cases to run. A case's Build gives the bytes, Load hands them to the reader of the
 * case's format together with a list for messages, and Check looks at the workbook and those
 * messages. Checks compare shown cell text, so the workbook has to be recalculated between Load
 * and Check. A builder and its check share their counts and ranges as arguments, and several
 * checks rely on the sheet order the builder made, so the two have to change together.
 */
#pragma once
// Small crafted files that once loaded but could not be saved, or took gigabytes: each is built
// here in memory (XLSX, ODS or the native format) by its case, for the tests that load them and
// save them in every format (tests/xlsx) and have the saved XLSX read by openpyxl (tests/outside).

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "../formats/OdsTestPackage.hpp"
#include "../xlsx/XlsxTestPackage.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace CraftedBooks {

// Names the reader a case's bytes are for. Load switches over these values with no default branch,
// so a new format needs a case there too.
enum TFormat { cfXlsx, cfOds, cfQdv };

// Build and Check are stored as functions, so making the list of cases builds no file. A large one
// takes memory when its own case runs.
struct TCrafted {
  std::string Name;
  TFormat Format;
  // Gives the whole file as bytes held in a string. They may contain zeros, so use the string's
  // size and do not pass it on as a C string.
  std::function<std::string()> Build;
  // "" when the loaded workbook (recalculated) and the load's messages are as they must be, else
  // what is wrong.
  std::function<std::string(Quadrivon::TWorkbook&, const std::vector<std::string>&)> Check;
};

// Fills ABook from the bytes and passes AMessages to the reader for what it has to tell. Nothing
// is recalculated here; a check that reads formula results needs that done by the caller first.
inline void Load(Quadrivon::TWorkbook& ABook, TFormat AFormat, const std::string& ABytes,
                 std::vector<std::string>& AMessages) {
  using namespace Quadrivon;
  // Binary mode keeps the bytes as they are on platforms that translate line ends in text streams.
  // The ODS and native readers take this stream, while the XLSX reader gets a copy of the bytes.
  std::istringstream in(ABytes, std::ios::binary);
  switch (AFormat) {
    case cfXlsx: TXlsxReader::LoadFromBytes(ABook, {ABytes.begin(), ABytes.end()}, {}, &AMessages); break;
    case cfOds: TOdsReader::LoadFromStream(ABook, in, &AMessages); break;
    case cfQdv: TQdvIO::LoadFromStream(ABook, in, &AMessages); break;
  }
}

// Ends with a slash so that a kind can be appended directly: RelNs + "image" is the relationship
// type of a picture.
inline const std::string RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// AItems goes in as it is, normally as a run of Rel results. The closing tag has to keep this
// exact spelling, because AddRels searches for it when it adds to a part made here.
inline std::string Rels(const std::string& AItems) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + AItems +
         "</Relationships>";
}

// The arguments are put in unescaped, so they must already be fit for an XML attribute. ATarget is
// relative to the folder of the part that owns the relationship: "../media/image0.png" related
// from xl/drawings/drawing1.xml means xl/media/image0.png.
inline std::string Rel(const std::string& AId, const std::string& AType, const std::string& ATarget) {
  return "<Relationship Id=\"" + AId + "\" Type=\"" + AType + "\" Target=\"" + ATarget + "\"/>";
}

// Adds relationships to the relationship part APart, whether the package has it yet or not.
// Looking for it first matters: a second entry of the same name would leave the package with two
// relationship parts for one owner.
inline void AddRels(XlsxTest::TParts& AParts, const std::string& APart, const std::string& AItems) {
  for (auto& [name, content] : AParts)
    if (name == APart) {
      // Inserting before the closing tag keeps the relationships already there, such as those from
      // the workbook to its sheets. If the part had no such tag, find would give npos and insert
      // would throw std::out_of_range.
      content.insert(content.find("</Relationships>"), AItems);
      return;
    }
  // No such part yet, so a new one is made with these relationships alone. This is the path for a
  // sheet that had none.
  AParts.push_back({APart, Rels(AItems)});
}

// Copies the archive from a byte vector into a string, the type TCrafted::Build returns.
inline std::string Zip(const XlsxTest::TParts& AParts) {
  const std::vector<uint8_t> bytes = XlsxTest::MakeZip(AParts);
  return {bytes.begin(), bytes.end()};
}

// AAfter follows the cell data, where the worksheet schema puts elements such as validations,
// drawings and the extension list. Both arguments are raw XML. With ARows empty the sheet has no
// cells but is still well formed.
inline std::string Sheet(const std::string& ARows, const std::string& AAfter = {}) {
  return std::string(XlsxTest::WorksheetOpen) + "<sheetData>" + ARows + "</sheetData>" + AAfter + "</worksheet>";
}

// A legacy array formula over ARef (from A1) in an XLSX package.
inline std::string XlsxBlock(const std::string& ARef) {
  // The file holds a single cell whatever ARef says. Over A1:XFD1048576 that one cell stands for
  // 16,384 x 1,048,576 = 17,179,869,184 cells, so a reader that made a cell or value for each
  // would run out of memory.
  return Zip(XlsxTest::OneSheet("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"" + ARef + "\">1+1</f><v>2</v></c></row>"));
}

// The same in the native format: a workbook made here and saved.
inline std::string QdvBlock(int32_t ARows, int32_t ACols) {
  using namespace Quadrivon;
  // A new workbook already has a sheet at index 0, which the builders of native files use without
  // adding one.
  TWorkbook book;
  TCell cell = TCell::CreateEmpty();
  cell.Value = TCellValue::FromFormula(u"=1+1");
  // Rows come first here, while cell addresses and CheckBlock take the column first.
  // QdvBlock(MaxRows, 10) is therefore checked with CheckBlock(B, 10, MaxRows).
  cell.ArrayArea = {ARows, ACols};
  book.GetSheet(0)->SetCell(TCellAddress::Create(1, 1), cell);
  std::ostringstream out(std::ios::binary);
  TQdvIO::SaveToStream(book, out);
  return out.str();
}

// Checks that a block of 1+1 from A1 to the given last cell shows 2 throughout, yet holds its
// result as a single value. Works for blocks of any of the three formats, since it asks the loaded
// model and not the file.
inline std::string CheckBlock(Quadrivon::TWorkbook& ABook, int32_t ALastCol, int32_t ALastRow) {
  using namespace Quadrivon;
  // Held by reference: the checks below read the sheet inside the workbook.
  const TWorksheet& sheet = *ABook.GetSheet(0);
  // Three probes stand for the block, as visiting billions of cells would take too long: its first
  // cell, its last and one near the middle. For 10 columns by 1,048,576 rows the middle one is
  // column 6, row 524,289.
  for (const auto& [col, row] : {std::pair{1, 1}, {ALastCol, ALastRow}, {ALastCol / 2 + 1, ALastRow / 2 + 1}})
    if (sheet.GetDisplayText(TCellAddress::Create(col, row), &ABook.StyleSheet()) != u"2")
      return "cell " + Utf16ToUtf8(TCellAddress::Create(col, row).ToA1()) + " shows \"" +
             Utf16ToUtf8(sheet.GetDisplayText(TCellAddress::Create(col, row), &ABook.StyleSheet())) + "\"";
  // One spill with one value means the result is shared by the block's cells and not copied to
  // each. The count is tested first, so begin() is not dereferenced when there are no spills.
  if (sheet.Spills().SpillCount() != 1 || sheet.Spills().Items().begin()->second.Values.size() != 1)
    return "the block's result is not held once";
  return {};
}

// Looks for APart anywhere inside a message, with case counting. Checks can thus pin a telling
// phrase without repeating the whole wording; an empty list gives false.
inline bool Has(const std::vector<std::string>& AMessages, const std::string& APart) {
  for (const std::string& m : AMessages)
    if (m.find(APart) != std::string::npos) return true;
  return false;
}

// A workbook relating ACount tiny parts of a kind nothing here understands.
inline std::string UnknownParts(int ACount) {
  // The sheet itself is empty; what the case is about hangs from the workbook's relationships.
  XlsxTest::TParts parts = XlsxTest::OneSheet("");
  std::string rels;
  for (int i = 0; i < ACount; ++i) {
    const std::string n = std::to_string(i);
    // The target is relative to xl/, the workbook's folder, and so leads to the part pushed on the
    // next line. The number in the id keeps the ids apart within the one relationship part.
    rels += Rel("rIdU" + n, "http://example.com/unknown", "custom/part" + n + ".bin");
    parts.push_back({"xl/custom/part" + n + ".bin", "u" + n});
  }
  // The relationships are gathered first and added in one go, after those the workbook already
  // has. Adding them one at a time would search the growing text again for each part.
  AddRels(parts, "xl/_rels/workbook.xml.rels", rels);
  return Zip(parts);
}

// A workbook relating the first of AParts tiny parts of a kind nothing here understands, each
// relating the next: the parts past the cap are reached only through the ones before them.
inline void AddChain(XlsxTest::TParts& AParts, int ACount) {
  // Adds ACount parts and ACount - 1 relationship parts. Three parts give c0, c1 and c2 with
  // relationship parts for c0 and c1, five entries in all; CheckKeptPartsChain counts on this sum.
  // Nothing here relates c0, so the caller has to do that.
  for (int i = 0; i < ACount; ++i) {
    const std::string n = std::to_string(i);
    AParts.push_back({"xl/custom/c" + n + ".bin", "c" + n});
    // The last part relates nothing, which ends the chain. The id "rIdN" can repeat because every
    // link has a relationship part of its own.
    if (i + 1 < ACount)
      AParts.push_back({"xl/custom/_rels/c" + n + ".bin.rels",
                        Rels(Rel("rIdN", "http://example.com/chain", "c" + std::to_string(i + 1) + ".bin"))});
  }
}

inline std::string KeptPartsChain(int AParts) {
  XlsxTest::TParts parts = XlsxTest::OneSheet("");
  AddChain(parts, AParts);
  // This link makes the chain reachable. Without it no relationship would lead to c0, nor to
  // anything behind it.
  AddRels(parts, "xl/_rels/workbook.xml.rels", Rel("rIdC", "http://example.com/chain", "custom/c0.bin"));
  return Zip(parts);
}

// The parts of the chain and the relationship parts between them are kept up to the cap of
// 10,000 (past it, the first 5,000 parts with their relationship parts); the message counts all
// the others, however deep in the chain.
inline std::string CheckKeptPartsChain(Quadrivon::TWorkbook& ABook, const std::vector<std::string>& AMessages,
                                       int AParts) {
  // AParts must be at least 1, as the unsigned subtraction would wrap at 0. With 5,100 parts the
  // chain has 2 x 5,100 - 1 = 10,199 entries, of which 10,000 are kept and 199 left out.
  const std::size_t all = 2 * static_cast<std::size_t>(AParts) - 1, kept = std::min<std::size_t>(all, 10000);
  if (ABook.KeptParts().Parts.size() != kept) return "kept parts " + std::to_string(ABook.KeptParts().Parts.size());
  // When everything fits under the cap, a message about parts left out would be wrong, so its
  // presence is the failure here.
  if (all == kept) return Has(AMessages, "more are left out") ? "parts told left out" : std::string();
  // The message has to carry the exact number, grouped the same way as the reader's messages. This
  // catches a reader that counts just the first part it turned away and not those behind it.
  const std::string leftOut = Quadrivon::GroupedDigits(all - kept) + " more are left out";
  return Has(AMessages, leftOut) ? std::string() : "no message \"" + leftOut + "\"";
}

// Checks the flat set that UnknownParts makes, where the workbook relates every part directly.
inline std::string CheckUnknownParts(Quadrivon::TWorkbook& ABook, const std::vector<std::string>& AMessages,
                                     int ACount) {
  const std::size_t kept = ABook.KeptParts().Parts.size();
  // Up to 10,000 parts, every one has to be kept; above that the number kept may not exceed the
  // cap. The cast is harmless, as kept is at most 10,000 when it is reached.
  if (kept > 10000 || (ACount <= 10000 && static_cast<int>(kept) != ACount))
    return "kept parts " + std::to_string(kept);
  // Thousands of parts of one kind must not give thousands of messages, so their number is bounded
  // whatever ACount is.
  if (AMessages.size() > 3) return std::to_string(AMessages.size()) + " messages";
  if (!Has(AMessages, "more like it")) return "the parts' messages are not grouped";
  if (ACount > 10000 && !Has(AMessages, "more are left out")) return "no message for the parts left out";
  return {};
}

// A sheet of ACount pictures, each of its own small media part.
inline std::string Pictures(int ACount) {
  // Two texts grow side by side in the loop: the anchors become the drawing part, the
  // relationships that part's relationship part. An anchor finds its picture through the id that
  // both share.
  std::string anchors, rels;
  XlsxTest::TParts parts = XlsxTest::Book(
      {{"Sheet1", std::string(XlsxTest::WorksheetOpen) + "<sheetData/><drawing r:id=\"rIdD\"/></worksheet>"}});
  for (int i = 0; i < ACount; ++i) {
    // Pictures go down a column of 1,000 rows and then on to the next column, so that no two have
    // the same anchor cell. Picture 1,234 is at zero-based column 1, row 234.
    const std::string n = std::to_string(i), row = std::to_string(i % 1000);
    anchors += "<xdr:oneCellAnchor><xdr:from><xdr:col>" + std::to_string(i / 1000) +
               "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + row +
               "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"9525\" cy=\"9525\"/><xdr:pic>"
               "<xdr:nvPicPr><xdr:cNvPr id=\"" +
               std::to_string(i + 2) +
               "\" name=\"P\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rIdM" + n +
               "\"/></xdr:blipFill><xdr:spPr/></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>";
    // The id has to match the r:embed of the anchor above. The target is relative to xl/drawings/,
    // because these relationships belong to the drawing and not to the sheet.
    rels += Rel("rIdM" + n, RelNs + "image", "../media/image" + n + ".png");
    // Distinct bytes behind a PNG signature: no two pictures share a part.
    parts.push_back({"xl/media/image" + n + ".png", "\x89PNG\r\n\x1a\n" + n});
  }
  // First link of the path from sheet to drawing to picture. The id "rIdD" is the one the sheet's
  // drawing element names.
  AddRels(parts, "xl/worksheets/_rels/sheet1.xml.rels", Rel("rIdD", RelNs + "drawing", "../drawings/drawing1.xml"));
  parts.push_back({"xl/drawings/drawing1.xml",
                   "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
                       anchors + "</xdr:wsDr>"});
  // Second link of that path: without this part the r:embed ids in the drawing would lead to no
  // picture.
  parts.push_back({"xl/drawings/_rels/drawing1.xml.rels", Rels(rels)});
  return Zip(parts);
}

// Two sheets (and the workbook, when AWorkbookToo) relating one part of the kind ARelType at APath.
inline std::string SharedKeptPart(const std::string& ARelType, const std::string& APath, bool AWorkbookToo) {
  // APath is counted from the package root with no leading slash. The part is stored once, however
  // many owners relate it.
  XlsxTest::TParts parts = XlsxTest::Book({{"A", Sheet("")}, {"B", Sheet("")}});
  // A sheet is in xl/worksheets/, two folders below the root, hence the "../../" before APath.
  for (const char* sheet : {"sheet1", "sheet2"})
    AddRels(parts, std::string("xl/worksheets/_rels/") + sheet + ".xml.rels", Rel("rIdK", ARelType, "../../" + APath));
  // The workbook is in xl/, one folder down, so a single "../" reaches the same part. The id may
  // be the same as in the sheets, since ids need to be unique only within one relationship part.
  if (AWorkbookToo) AddRels(parts, "xl/_rels/workbook.xml.rels", Rel("rIdK", ARelType, "../" + APath));
  parts.push_back({APath, "shared bytes"});
  return Zip(parts);
}

// Both sheets have to list the part among their own kept parts. A reader that gives a shared part
// to the first sheet that relates it, and skips it for the next, fails on sheet 2.
inline std::string CheckSharedKeptPart(Quadrivon::TWorkbook& ABook, const std::string& APath) {
  for (int32_t s = 0; s < 2; ++s) {
    bool found = false;
    for (const Quadrivon::TKeptPart& part : ABook.GetSheet(s)->KeptParts().Parts)
      found = found || Quadrivon::Utf16ToUtf8(part.Path) == APath;
    if (!found) return "sheet " + std::to_string(s + 1) + " does not keep the part";
  }
  return {};
}

// A workbook keeping a part at xl/metadata.xml, the name the writer gives its own metadata part,
// beside a dynamic-array formula that makes the writer write that part.
inline std::string KeptMetadataBesideDynamicArray() {
  // The formula is a plain one in the file, with no array attribute and no range. Its result of
  // three values is what makes it a dynamic array.
  XlsxTest::TParts parts =
      XlsxTest::OneSheet("<row r=\"1\"><c r=\"A1\"><f>SEQUENCE(3)</f><v>1</v></c></row>");
  // The target is relative to xl/, so it means xl/metadata.xml. The type is unknown, so the part
  // can be kept but not read as the metadata the name suggests.
  AddRels(parts, "xl/_rels/workbook.xml.rels", Rel("rIdK", "http://example.com/custom", "metadata.xml"));
  parts.push_back({"xl/metadata.xml", "<custom xmlns=\"urn:example\"/>"});
  return Zip(parts);
}

// The hostile sheet names of each format and what must read them.
inline const std::vector<std::u16string>& HostileNames() {
  // The order counts. 'Q1/Q2' has to be first, because the Reader formulas name it and expect its
  // value 1; the name with NUL has to be last, because the XML builders leave out the last one.
  // "Data" and "DATA" differ in case alone and so clash as sheet names. The length 5 is given
  // because the text would otherwise end at the NUL.
  static const std::vector<std::u16string> Names = {
      u"Q1/Q2", u"'q'", u"Tab\there", u"", std::u16string(40, u'L'), u"Data", u"DATA", std::u16string(u"Nul\0x", 5)};
  return Names;
}

// Meant for the names above: it turns a tab and an apostrophe into references and drops NUL. Other
// characters are cut to one byte and not escaped, so a new name with an ampersand, a quotation
// mark, "<" or anything beyond ASCII needs more handling here.
inline std::string XmlAttrEscaped(const std::u16string& AName) {
  std::string out;
  for (const char16_t c : AName) {
    // Written as a reference because an XML parser turns a raw tab in an attribute value into a
    // space, and the name would arrive without its tab.
    if (c == u'\t') out += "&#9;";
    else if (c == u'\'') out += "&apos;";
    else if (c == 0) continue;  // XML cannot carry it at all
    else out += static_cast<char>(c);
  }
  return out;
}

// Every hostile name (but NUL, which XML cannot carry) on a sheet of its own, and a last sheet
// whose formula reads the first of them.
inline std::string XlsxHostileNames() {
  std::vector<std::pair<std::string, std::string>> sheets;
  // Stops one short of the end to leave out the name with NUL. The other seven sheets hold 1 to 7
  // in A1, in the order of the names.
  for (std::size_t i = 0; i + 1 < HostileNames().size(); ++i)
    sheets.push_back({XmlAttrEscaped(HostileNames()[i]), Sheet("<row r=\"1\"><c r=\"A1\"><v>" + std::to_string(i + 1) +
                                                               "</v></c></row>")});
  // The formula uses the name as the file spells it. The reader renames that sheet, so it has to
  // carry the new name into the formula for the result to stay 1 x 10 = 10.
  sheets.push_back({"Reader", Sheet("<row r=\"1\"><c r=\"A1\"><f>'Q1/Q2'!A1*10</f><v>10</v></c></row>")});
  return Zip(XlsxTest::Book(sheets));
}

// The same sheets and values as in XlsxHostileNames, so one check serves both. The Reader formula
// is in OpenFormula syntax, with the quoted sheet name inside the brackets.
inline std::string OdsHostileNames() {
  std::string tables;
  for (std::size_t i = 0; i + 1 < HostileNames().size(); ++i)
    tables += "<table:table table:name=\"" + XmlAttrEscaped(HostileNames()[i]) +
              "\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" +
              std::to_string(i + 1) + "\"/></table:table-row></table:table>";
  tables +=
      "<table:table table:name=\"Reader\"><table:table-row><table:table-cell table:formula=\"of:=['Q1/Q2'.A1]*10\" "
      "office:value-type=\"float\" office:value=\"10\"/></table:table-row></table:table>";
  return OdsTest::PackageOf(
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>" +
      tables + "</office:spreadsheet></office:body></office:document-content>");
}

inline std::string QdvHostileNames() {
  using namespace Quadrivon;
  TWorkbook book;
  for (std::size_t i = 0; i < HostileNames().size(); ++i) {
    // The first name goes to the sheet a new workbook already has. The others are added under a
    // plain name and renamed at once by SetName, before the next "x" is added.
    TWorksheet* sheet = i == 0 ? book.GetSheet(0) : book.AddSheet(u"x");
    sheet->SetName(HostileNames()[i]);
    // Numbers the sheets from 1 as the XML builders do, which is what makes the Reader formula
    // give 10 here too.
    sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(static_cast<double>(i + 1)));
  }
  // Set as a formula with no result, unlike in the XML builders: the 10 has to come from
  // recalculation.
  TCell reader = TCell::CreateEmpty();
  reader.Value = TCellValue::FromFormula(u"='Q1/Q2'!A1*10");
  book.AddSheet(u"Reader")->SetCell(TCellAddress::Create(1, 1), reader);
  std::ostringstream out(std::ios::binary);
  TQdvIO::SaveToStream(book, out);
  return out.str();
}

// ANames is how many of the names the format could carry: seven for XLSX and ODS, eight for the
// native format, which holds the one with NUL as well. The Reader sheet comes on top of that.
inline std::string CheckHostileNames(Quadrivon::TWorkbook& ABook, const std::vector<std::string>& AMessages,
                                     std::size_t ANames) {
  using namespace Quadrivon;
  if (ABook.SheetCount() != static_cast<int32_t>(ANames) + 1) return "sheets " + std::to_string(ABook.SheetCount());
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) {
    const std::u16string& name = ABook.GetSheet(i)->Name();
    // Tested on the Reader sheet too, so the name of every sheet in the workbook has to be valid
    // after loading.
    if (!IsValidSheetName(name)) return "invalid name \"" + Utf16ToUtf8(name) + "\"";
    // Compares with the earlier sheets without regard to ASCII case, so "Data" beside "DATA"
    // counts as a duplicate. The check is quadratic, which is fine for nine sheets at most.
    for (int32_t j = 0; j < i; ++j)
      if (AsciiLowerCase(name) == AsciiLowerCase(ABook.GetSheet(j)->Name())) return "duplicate " + Utf16ToUtf8(name);
  }
  // The builders put the Reader last, so it is found by position. Any sheet added after it would
  // break this check.
  const TWorksheet& reader = *ABook.GetSheet(ABook.SheetCount() - 1);
  if (reader.GetDisplayText(TCellAddress::Create(1, 1), &ABook.StyleSheet()) != u"10")
    return "the formula naming a renamed sheet shows \"" +
           Utf16ToUtf8(reader.GetDisplayText(TCellAddress::Create(1, 1), &ABook.StyleSheet())) + "\"";
  // There are two reasons for a rename, and both have to be told: a name that is not allowed, such
  // as "Q1/Q2", and one that an earlier sheet has, such as "DATA".
  if (!Has(AMessages, "cannot be used") || !Has(AMessages, "is used by an earlier sheet")) {
    // Lists the messages that did come, so that a failed check shows at once whether the wording
    // changed or a rename went untold.
    std::string told = "the renames are not told:";
    for (const std::string& m : AMessages) told += " [" + m + "]";
    return told;
  }
  return {};
}

// A drawing anchored far past the last column, its end before its start, in the native format.
inline std::string QdvAnchorPastLastColumn() {
  using namespace Quadrivon;
  TWorkbook book;
  auto shape = std::make_unique<TSheetDrawing>();
  shape->Kind = sdkShape;
  // Starts from an empty anchor, so that the two columns set below are what the case depends on.
  shape->Anchor = TDrawingAnchor::Empty();
  // The largest value of a signed 32-bit integer: code that adds 1 to it before bringing it into
  // range overflows.
  shape->Anchor.FromCol = 2147483647;
  shape->Anchor.ToCol = 3;
  // Ownership passes to the drawing list here, and shape is empty afterwards.
  book.GetSheet(0)->Drawings().Add(std::move(shape));
  std::ostringstream out(std::ios::binary);
  TQdvIO::SaveToStream(book, out);
  return out.str();
}

// The file counts columns from 0, so 16383 is the last column, number 16,384 when counted from 1.
// The anchor ends at column 1, before it starts, as in the native case. The position is within the
// sheet, so moving it back by one column would be an error.
inline std::string XlsxAnchorAtLastColumn() {
  const std::string anchor =
      "<xdr:twoCellAnchor><xdr:from><xdr:col>16383</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0"
      "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"S\"/><xdr:cNvSpPr/>"
      "</xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>";
  XlsxTest::TParts parts = XlsxTest::Book(
      {{"Sheet1", std::string(XlsxTest::WorksheetOpen) + "<sheetData/><drawing r:id=\"rIdD\"/></worksheet>"}});
  AddRels(parts, "xl/worksheets/_rels/sheet1.xml.rels", Rel("rIdD", RelNs + "drawing", "../drawings/drawing1.xml"));
  parts.push_back({"xl/drawings/drawing1.xml",
                   "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" +
                       anchor + "</xdr:wsDr>"});
  return Zip(parts);
}

// Serves both anchor cases, which have to end at the same place: 2147483647 is brought down to the
// last column, and the file's zero-based 16383 becomes MaxColumns counted from 1.
inline std::string CheckAnchor(Quadrivon::TWorkbook& ABook) {
  using namespace Quadrivon;
  const TSheetDrawingList& drawings = ABook.GetSheet(0)->Drawings();
  // The drawing has to be kept and not dropped for its odd anchor. This test also makes GetItem(0)
  // below valid.
  if (drawings.Count() != 1) return "drawings " + std::to_string(drawings.Count());
  const TDrawingAnchor& a = drawings.GetItem(0)->Anchor;
  if (a.FromCol != MaxColumns) return "from column " + std::to_string(a.FromCol);
  return {};
}

// A sheet whose extension list holds an entry with a prefix nothing declares and one with a
// character XML forbids, beside a good one.
inline std::string BrokenExtensionXml() {
  // The first entry uses the prefix y but declares q, and the second holds the character reference
  // &#1;, which XML 1.0 does not allow even in escaped form. The third is well formed, so the list
  // is not bad as a whole.
  return Zip(XlsxTest::OneSheet(
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", {}, {},
      "<extLst><ext uri=\"{A}\"><y:thing xmlns:q=\"urn:q\"/></ext><ext uri=\"{B}\" xmlns:z=\"urn:z\"><z:t>bad &#1; "
      "char</z:t></ext><ext uri=\"{C}\" xmlns:z=\"urn:z\"><z:t>kept</z:t></ext></extLst>"));
}

// Two legacy array formulas whose blocks overlap.
inline std::string OverlappingBlocks() {
  // The blocks A1:B2 and B2:C3 share the cell B2. The second begins right there, inside the first,
  // so a reader going row by row meets it when the block at A1 already exists. The case expects
  // one block to stay and the message to name A1.
  return Zip(XlsxTest::OneSheet(
      "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:B2\">1</f><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"B2\"><f t=\"array\" ref=\"B2:C3\">2</f><v>2</v></c></row>"));
}

// ---- ranges that name no cells, names no writer takes, repeated structures ----

inline const std::string X14Ns = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
// Namespace of the xm:f and xm:sqref elements, which hold the formulas and ranges of entries in
// the extension list.
inline const std::string XmNs = "http://schemas.microsoft.com/office/excel/2006/main";

// A list validation kept in the extension list over "#REF!" (as a workbook of another program
// holds one whose cells were deleted), a whole-number one over B2 and "#REF!", and a conditional
// format over "#REF!".
inline std::string RefErrorValidation() {
  // The list validation has no range but "#REF!" and so has to go. The whole-number one loses
  // "#REF!" and lives on over B2, which is why one validation is expected. The elements stand in
  // the order of the worksheet schema: conditional formats, validations, extension list.
  return Zip(XlsxTest::OneSheet(
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>5</v></c></row>", {}, {},
      "<conditionalFormatting sqref=\"#REF!\"><cfRule type=\"expression\" priority=\"1\"><formula>TRUE</formula>"
      "</cfRule></conditionalFormatting><dataValidations count=\"1\"><dataValidation type=\"whole\" "
      "operator=\"greaterThan\" sqref=\"B2 #REF!\"><formula1>0</formula1></dataValidation></dataValidations>"
      "<extLst><ext uri=\"{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}\" xmlns:x14=\"" +
          X14Ns + "\"><x14:dataValidations count=\"1\" xmlns:xm=\"" + XmNs +
          "\"><x14:dataValidation type=\"list\" allowBlank=\"1\" showInputMessage=\"1\" showErrorMessage=\"1\">"
          "<x14:formula1><xm:f>Sheet1!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>#REF!</xm:sqref></x14:dataValidation>"
          "</x14:dataValidations></ext></extLst>"));
}

// The same validation made in the model and saved in the native format.
inline std::string QdvRefErrorValidation() {
  using namespace Quadrivon;
  TWorkbook book;
  TDataValidationRule rule;
  rule.ValidationType = dvtWhole;
  rule.Formula1 = u"0";
  // One range in its default state, which is not the same as a list with no ranges. It names no
  // cells and is the rule's sole range, so the rule itself is expected to be gone after loading.
  rule.Ranges = {TCellRange{}};
  book.GetSheet(0)->Validations().AddRule(rule);
  book.GetSheet(0)->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(1));
  std::ostringstream out(std::ios::binary);
  TQdvIO::SaveToStream(book, out);
  return out.str();
}

// AValidations is the number of rules that still have a range: 1 for the XLSX file and 0 for the
// native one.
inline std::string CheckRangesNamingNoCells(Quadrivon::TWorkbook& ABook, const std::vector<std::string>& AMessages,
                                            int32_t AValidations) {
  using namespace Quadrivon;
  const TDataValidationList& list = ABook.GetSheet(0)->Validations();
  if (list.Count() != AValidations) return "validations " + std::to_string(list.Count());
  // A rule that stays may keep ranges that name cells and no others, so every range of every rule
  // is tested, not just the first.
  for (int32_t i = 0; i < list.Count(); ++i)
    for (const TCellRange& r : list.GetRule(i).Ranges)
      if (!RangeNamesCells(r)) return "a validation keeps a range that names no cells";
  for (const TConditionalFormatRule& rule : ABook.GetSheet(0)->ConditionalFormats().Rules())
    for (const TCellRange& r : rule.Ranges)
      if (!RangeNamesCells(r)) return "a conditional format keeps a range that names no cells";
  // Dropping a range changes what the user had, so it must also be told in a message.
  return Has(AMessages, "names no cells") ? std::string() : std::string("not told");
}

// Used both as the name and as the formula that reads it, so the two have to be the same text. It
// is 300 characters long, past the limit of 255.
inline std::string LongName() { return std::string(300, 'L'); }

// Defined names the XLSX writer refuses: with a space, past 255 characters (read by a formula),
// reading as a reference (local to the sheet), beside a good one.
inline std::string RefusedDefinedNames() {
  // "My_Name" is there because it is what "My Name" becomes when the space gives way to an
  // underscore. A rename that did not look for it would clash. D1 would tell: with My_Name still 1
  // it shows 14 + 1 = 15, but it would show 14 + 7 = 21 if the name came to mean A1.
  return Zip(XlsxTest::Book(
      {{"Sheet1", Sheet("<row r=\"1\"><c r=\"A1\"><v>7</v></c><c r=\"B1\"><f>Total</f></c><c r=\"C1\"><f>" + LongName() +
                        "</f></c><c r=\"D1\"><f>Total+My_Name</f></c></row>")}},
      {}, {},
      "<definedNames><definedName name=\"My Name\">Sheet1!$A$1</definedName><definedName name=\"My_Name\">1"
      "</definedName><definedName name=\"Total\">Sheet1!$A$1*2</definedName><definedName name=\"" +
          LongName() +
          "\">Sheet1!$A$1*3</definedName><definedName name=\"A1\" localSheetId=\"0\">5</definedName></definedNames>"));
}

inline std::string CheckRefusedDefinedNames(Quadrivon::TWorkbook& ABook, const std::vector<std::string>& AMessages) {
  using namespace Quadrivon;
  // The map is searched by key, while NameSpelling gives the name as it is written. The spelling
  // is tested, since a writer has to put that into the file.
  for (const auto& [key, formula] : ABook.NamedFormulas())
    if (!IsValidDefinedName(ABook.NameSpelling(key))) return "invalid name \"" + Utf16ToUtf8(ABook.NameSpelling(key)) + "\"";
  for (const auto& [key, local] : ABook.GetSheet(0)->LocalNames())
    if (!IsValidDefinedName(local.Name)) return "invalid local name \"" + Utf16ToUtf8(local.Name) + "\"";
  // Names are to be changed, not dropped: four belong to the workbook (two of them refused as they
  // stand) and one to the sheet.
  if (ABook.NamedFormulas().size() != 4 || ABook.GetSheet(0)->LocalNames().size() != 1) return "names lost";
  const TWorksheet& sheet = *ABook.GetSheet(0);
  // With A1 = 7, B1 reads Total = 7 x 2 = 14, C1 reads the long name = 7 x 3 = 21 and D1 adds 1 to
  // 14. C1 shows 21 only if its formula followed the long name to its new spelling.
  for (const auto& [col, shown] : {std::pair{2, u"14"}, {3, u"21"}, {4, u"15"}})
    if (sheet.GetDisplayText(TCellAddress::Create(col, 1), &ABook.StyleSheet()) != shown)
      return "column " + std::to_string(col) + " shows \"" +
             Utf16ToUtf8(sheet.GetDisplayText(TCellAddress::Create(col, 1), &ABook.StyleSheet())) + "\"";
  return Has(AMessages, "the defined name") ? std::string() : std::string("not told");
}

// A sheet relating a part at xl/drawings/x.bin, which a save writes as keptx.bin, and one the
// package holds under that name already.
inline std::string KeptPartBesideItsKeptName() {
  XlsxTest::TParts parts = XlsxTest::OneSheet("");
  // Both targets are relative to xl/worksheets/. The part x.bin is related first, so its new name
  // is wanted while keptx.bin is also to be kept.
  AddRels(parts, "xl/worksheets/_rels/sheet1.xml.rels",
          Rel("rIdA", "http://example.com/custom", "../drawings/x.bin") +
              Rel("rIdB", "http://example.com/custom", "../drawings/keptx.bin"));
  parts.push_back({"xl/drawings/x.bin", "the first part"});
  parts.push_back({"xl/drawings/keptx.bin", "the second part"});
  return Zip(parts);
}

// Asks for no particular path. The check stays true whatever the parts are called, as long as
// their names differ and neither content is lost.
inline std::string CheckKeptPartNames(Quadrivon::TWorkbook& ABook) {
  std::vector<std::string> paths, bytes;
  for (const Quadrivon::TKeptPart& part : ABook.GetSheet(0)->KeptParts().Parts) {
    // Lower case, because package part names that differ in case alone count as the same name.
    paths.push_back(Quadrivon::Utf16ToUtf8(Quadrivon::AsciiLowerCase(part.Path)));
    bytes.emplace_back(part.Bytes.begin(), part.Bytes.end());
  }
  // Sorting brings equal paths together; adjacent_find compares neighbours and would miss
  // duplicates further apart.
  std::sort(paths.begin(), paths.end());
  if (std::adjacent_find(paths.begin(), paths.end()) != paths.end()) return "two kept parts share a name";
  // Compares the contents and not the number of parts, so one part written over the other shows up
  // as a lost text.
  for (const char* b : {"the first part", "the second part"})
    if (std::find(bytes.begin(), bytes.end(), b) == bytes.end()) return std::string("lost \"") + b + "\"";
  return {};
}

// Extension entries our parser takes but namespace-aware readers refuse: two prefixes of one
// namespace giving one attribute, and a conditional format whose formula holds a control
// character; a good entry beside them.
inline std::string NamespaceBrokenExtensionXml() {
  // In the first entry a:v and b:v look different as text, but both prefixes stand for urn:z, so
  // they are one attribute given twice. Finding that takes a comparison of namespace and local
  // name, not of the spelled names.
  return Zip(XlsxTest::OneSheet(
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", {}, {},
      "<extLst><ext uri=\"{D}\" xmlns:a=\"urn:z\" xmlns:b=\"urn:z\"><a:t a:v=\"1\" b:v=\"2\"/></ext>"
      "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"" +
          X14Ns + "\"><x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=\"" + XmNs +
          "\"><x14:cfRule type=\"expression\" priority=\"1\" id=\"{00000000-0000-0000-0000-000000000001}\">"
          "<xm:f>A1&#1;=1</xm:f><x14:dxf/></x14:cfRule><xm:sqref>A1</xm:sqref></x14:conditionalFormatting>"
          "</x14:conditionalFormattings></ext><ext uri=\"{C}\" xmlns:z=\"urn:z\"><z:t>kept</z:t></ext></extLst>"));
}

// A legacy array formula over ACols x ARows cells in an ODS document, its other cells left out
// as a save leaves them for the reading program to compute.
inline std::string OdsBlock(int32_t ACols, int32_t ARows) {
  // The two "spanned" attributes alone carry the size, so the file stays small whatever they say.
  // Columns come first here, the reverse of QdvBlock. The result is again 2, as CheckBlock
  // expects.
  return OdsTest::PackageOf(
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"Sheet1\"><table:table-row><table:table-cell table:formula=\"of:=1+1\" "
      "table:number-matrix-columns-spanned=\"" +
      std::to_string(ACols) + "\" table:number-matrix-rows-spanned=\"" + std::to_string(ARows) +
      "\" office:value-type=\"float\" office:value=\"2\"/></table:table-row></table:table>"
      "</office:spreadsheet></office:body></office:document-content>");
}

// ACount sheets named "a/b", all of one sheet part.
inline std::string SheetsOfOneInvalidName(int ACount) {
  // Starts from a normal package with one sheet; the loop below then makes a new sheet list that
  // points at that sheet's part ACount times. The text of the list is all that grows.
  XlsxTest::TParts parts = XlsxTest::Book({{"a/b", Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}});
  std::string sheets;
  for (int i = 0; i < ACount; ++i)
    sheets += "<sheet name=\"a/b\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId1\"/>";
  // Goes through the parts by reference, so the change is made in the package itself.
  for (auto& [name, content] : parts)
    if (name == "xl/workbook.xml") {
      // The 8 is the length of "<sheets>", so the position is just behind the tag. Both tags stay
      // and what is between them is replaced, the original entry included.
      const std::size_t from = content.find("<sheets>") + 8;
      content.replace(from, content.find("</sheets>") - from, sheets);
    }
  return Zip(parts);
}

inline std::string CheckSheetsOfOneName(Quadrivon::TWorkbook& ABook, const std::vector<std::string>& AMessages,
                                        int ACount) {
  using namespace Quadrivon;
  // No sheet may be dropped or merged because it shares its name or part with another.
  if (ABook.SheetCount() != ACount) return "sheets " + std::to_string(ABook.SheetCount());
  // A hash set keeps the test for duplicates linear. Comparing every pair, as CheckHostileNames
  // does, would be slow for as many sheets as a workbook may hold.
  std::unordered_set<std::u16string> seen;
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) {
    const std::u16string& name = ABook.GetSheet(i)->Name();
    // insert reports false in second when the name is already there. Names go in lower-cased, so
    // two that differ in ASCII case alone are caught as well.
    if (!IsValidSheetName(name) || !seen.insert(AsciiLowerCase(name)).second)
      return "sheet " + std::to_string(i + 1) + " is named \"" + Utf16ToUtf8(name) + "\"";
  }
  // The renames have to be grouped: one message for each sheet would be far more than this.
  if (AMessages.size() > 4) return std::to_string(AMessages.size()) + " messages";
  return Has(AMessages, "cannot be used") ? std::string() : std::string("not told");
}

// AOpen tall blocks side by side in row 1, then ALater rows of short blocks inside them, each
// overlapping one of them.
inline std::string ManyOverlappingBlocks(int32_t AOpen, int32_t ALater) {
  using Quadrivon::ColToLetters;
  using Quadrivon::Utf16ToUtf8;
  // With AOpen = 3 and ALater = 2 the tall blocks are A1:A4, B1:B4 and C1:C4, and rows 2 and 3
  // start short ones such as A2:A3 and A3:A4. The whole file has AOpen x (ALater + 1) array
  // formulas.
  std::string rows = "<row r=\"1\">";
  for (int32_t c = 1; c <= AOpen; ++c) {
    const std::string col = Utf16ToUtf8(ColToLetters(c));
    // Reaches row ALater + 2, where the last short block ends, so that every short block is wholly
    // inside a tall one.
    rows += "<c r=\"" + col + "1\"><f t=\"array\" ref=\"" + col + "1:" + col + std::to_string(ALater + 2) +
            "\">1</f><v>1</v></c>";
  }
  rows += "</row>";
  // The last round is row ALater + 1, whose blocks end one row further down.
  for (int32_t r = 2; r < ALater + 2; ++r) {
    const std::string row = std::to_string(r), next = std::to_string(r + 1);
    rows += "<row r=\"" + row + "\">";
    // Each row tries all the columns again, so the reader has to test every short block while
    // AOpen tall ones are open. Comparing each with each open block would take about AOpen x AOpen
    // steps a row.
    for (int32_t c = 1; c <= AOpen; ++c) {
      const std::string col = Utf16ToUtf8(ColToLetters(c));
      rows += "<c r=\"" + col + row + "\"><f t=\"array\" ref=\"" + col + row + ":" + col + next + "\">2</f></c>";
    }
    rows += "</row>";
  }
  return Zip(XlsxTest::OneSheet(rows));
}

inline std::string CheckManyOverlappingBlocks(Quadrivon::TWorkbook& ABook, const std::vector<std::string>& AMessages,
                                              int32_t AOpen) {
  const std::size_t blocks = ABook.GetSheet(0)->Cells().ArrayBlocks().size();
  // The tall blocks come first in the file and win, so exactly AOpen blocks are left: none of the
  // short ones may stay or push a tall one out.
  if (blocks != static_cast<std::size_t>(AOpen)) return "blocks kept " + std::to_string(blocks);
  if (AMessages.size() > 3) return std::to_string(AMessages.size()) + " messages";
  return Has(AMessages, "more like it") ? std::string() : std::string("the overlaps are not grouped");
}

// ASheets sheets each relating the first of a chain of AParts kept parts: past the cap, the
// chain is counted once, not once per sheet.
inline std::string ChainFromManySheets(int ASheets, int AParts) {
  std::vector<std::pair<std::string, std::string>> sheets;
  for (int s = 0; s < ASheets; ++s) sheets.push_back({"S" + std::to_string(s + 1), Sheet("")});
  XlsxTest::TParts parts = XlsxTest::Book(sheets);
  // Sheet parts are numbered from 1 while the loop counts from 0. All the sheets relate the same
  // c0.bin, reached from xl/worksheets/ through "../custom/".
  for (int s = 0; s < ASheets; ++s)
    AddRels(parts, "xl/worksheets/_rels/sheet" + std::to_string(s + 1) + ".xml.rels",
            Rel("rIdC", "http://example.com/chain", "../custom/c0.bin"));
  // The chain is in the package once, however many sheets lead to it.
  AddChain(parts, AParts);
  return Zip(parts);
}

inline std::string CheckChainFromManySheets(Quadrivon::TWorkbook& ABook, const std::vector<std::string>& AMessages,
                                            int AParts) {
  // Adds up the kept parts of all sheets, as the cap is for the workbook as a whole and not for a
  // single sheet.
  std::size_t kept = 0;
  for (int32_t s = 0; s < ABook.SheetCount(); ++s) kept += ABook.GetSheet(s)->KeptParts().Parts.size();
  const std::size_t all = 2 * static_cast<std::size_t>(AParts) - 1;
  // Exactly the cap, so AParts has to be above 5,000 for this check to hold. With 10,001 parts the
  // chain has 20,001 entries, 10,000 are kept and the message has to say 10,001, not 200 times as
  // many.
  if (kept != 10000) return "kept parts " + std::to_string(kept);
  const std::string leftOut = Quadrivon::GroupedDigits(all - kept) + " more are left out";
  return Has(AMessages, leftOut) ? std::string() : "no message \"" + leftOut + "\"";
}

// A sheet "Block" holding legacy array formulas (block, formula) whose blocks begin on row 1, a
// sheet "Reads" whose formulas (in A1, A2, ...) read them, and an empty sheet "Empty".
inline std::string BlocksAndReads(const std::vector<std::pair<std::string, std::string>>& ABlocks,
                                  const std::vector<std::string>& AReads) {
  // The blocks share one row element, so they have to be given from left to right. References and
  // formulas go into the XML unescaped and must not hold "&" or "<".
  std::string blocks, reads;
  for (const auto& [ref, formula] : ABlocks)
    blocks += "<c r=\"" + ref.substr(0, ref.find(':')) + "\"><f t=\"array\" ref=\"" + ref + "\">" + formula +
              "</f><v>0</v></c>";
  for (std::size_t i = 0; i < AReads.size(); ++i) {
    const std::string row = std::to_string(i + 1);
    reads += "<row r=\"" + row + "\"><c r=\"A" + row + "\"><f>" + AReads[i] + "</f></c></row>";
  }
  // The order is fixed: checks find "Block" at index 0 and "Reads" at index 1. With no blocks the
  // first sheet gets no row at all.
  return Zip(XlsxTest::Book({{"Block", Sheet(blocks.empty() ? "" : "<row r=\"1\">" + blocks + "</row>")},
                             {"Reads", Sheet(reads)},
                             {"Empty", Sheet("")}}));
}

// "" when each formula of the sheet "Reads" shows what AShows gives for it, else what differs.
inline std::string CheckReads(Quadrivon::TWorkbook& ABook, const std::vector<std::string>& AShows) {
  using namespace Quadrivon;
  // Gathers the differences of all the rows instead of stopping at the first, so one run shows
  // every formula that is wrong. It stays empty when everything fits, which is the sign of
  // success.
  std::string wrong;
  for (std::size_t i = 0; i < AShows.size(); ++i) {
    // The formula at index 0 was put in A1, so the row is the index plus 1.
    const auto row = static_cast<int32_t>(i + 1);
    const std::string shown = Utf16ToUtf8(ABook.GetSheet(1)->GetDisplayText(TCellAddress::Create(1, row), &ABook.StyleSheet()));
    if (shown != AShows[i]) wrong += " [row " + std::to_string(row) + " shows " + shown + ", not " + AShows[i] + "]";
  }
  return wrong;
}

// A crafted file whose formulas read huge blocks: the formulas read, and what each shows.
struct TReadsCase {
  std::string Name;
  // Pairs of a block's range and its formula. Empty for the cases that read nothing but the sheet
  // "Empty".
  std::vector<std::pair<std::string, std::string>> Blocks;
  std::vector<std::pair<std::string, std::string>> Reads;  // (formula, shows)
};

// Files of a few kilobytes whose formulas would read every cell of a block of billions of cells
// one by one, or build or keep results as large: each formula reads in runs or answers "#NUM!",
// and legacy blocks whose results together would hold more than the workbook keeps show "#NUM!"
// with a message.
inline std::vector<TCrafted> HugeReadCases() {
  using namespace Quadrivon;
  // The full block has 17,179,869,184 cells of 2, so SUM gives twice that, SUMSQ four times, and
  // XOR is FALSE as the number of true values is even. For the date functions the block is one
  // holiday, day 2, a Monday: days 1 to 100 hold 71 weekdays, less one is 70, and ten workdays
  // after day 1 is day 16. REDUCE over ten cells shows that small ranges are still calculated.
  const std::vector<TReadsCase> reads = {
      {"cell-by-cell readers over a whole-sheet block",
       {{"A1:XFD1048576", "1+1"}},
       {{"SUM(Block!A:XFD)", "34359738368"},
        {"RANK(2,Block!A:XFD)", "1"},
        {"SUMSQ(Block!A:XFD)", "68719476736"},
        {"AND(Block!A:XFD)", "TRUE"},
        {"OR(Block!A:XFD)", "TRUE"},
        {"XOR(Block!A:XFD)", "FALSE"},
        {"IMSUM(Block!A:XFD)", "34359738368"},
        {"IMPRODUCT(Block!A:XFD)", "#NUM!"},
        {"SUMXMY2(Block!A:XFD,Block!A:XFD)", "#NUM!"},
        {"SUMX2PY2(Block!A:XFD,Block!A:XFD)", "#NUM!"},
        {"AGGREGATE(14,6,Block!A:XFD,1)", "#NUM!"},
        {"NPV(0.1,Block!A:XFD)", "#NUM!"},
        {"F.TEST(Block!A:XFD,Block!A:XFD)", "#NUM!"},
        {"NETWORKDAYS(1,100,Block!A:XFD)", "70"},
        {"WORKDAY(1,10,Block!A:XFD)", "16"},
        {"ROWS(TRIMRANGE(Block!A:XFD))", "1048576"}}},
      {"cell-at-a-time readers over an empty B2:XFD1048576",
       {},
       {{"SUM(Empty!B2:XFD1048576)", "0"},
        {"SUMSQ(Empty!B2:XFD1048576)", "0"},
        {"RANK(1,Empty!B2:XFD1048576)", "#N/A"},
        {"SUMXMY2(Empty!B2:XFD1048576,Empty!B2:XFD1048576)", "#NUM!"},
        {"SUMX2MY2(Empty!B2:XFD1048576,Empty!B2:XFD1048576)", "#NUM!"}}},
      {"LAMBDA helpers over an empty B2:XFD1048576",
       {},
       {{"ROWS(SCAN(0,Empty!B2:XFD1048576,LAMBDA(a,b,a+1)))", "#NUM!"},
        {"REDUCE(0,Empty!B2:XFD1048576,LAMBDA(a,b,a+1))", "#NUM!"},
        {"ROWS(MAP(Empty!B2:XFD1048576,LAMBDA(x,x)))", "#NUM!"},
        {"REDUCE(0,Empty!B2:B11,LAMBDA(a,b,a+1))", "10"}}},
  };
  std::vector<TCrafted> cases;
  for (const TReadsCase& c : reads) {
    // Splits the pairs in two: the formulas go to the builder and the expected texts to the check,
    // matched by position.
    std::vector<std::string> formulas, shows;
    for (const auto& [formula, shown] : c.Reads) {
      formulas.push_back(formula);
      shows.push_back(shown);
    }
    // Both functions hold copies of what they need. They run after this function has returned,
    // when the table and the loop variable are gone.
    cases.push_back({c.Name, cfXlsx, [blocks = c.Blocks, formulas] { return BlocksAndReads(blocks, formulas); },
                     [shows](TWorkbook& B, const std::vector<std::string>&) { return CheckReads(B, shows); }});
  }
  // Six blocks of 8 x 1,048,575 distinct values each: more than the workbook keeps.
  std::vector<std::pair<std::string, std::string>> large;
  // Blocks of eight columns side by side: A to H for i = 0, up to AO to AV for i = 5. Each has 8 x
  // 1,048,575 = 8,388,600 values, 50,331,600 together. A value is ten times the row read plus a
  // column from 1 to 8, so no two in a block are equal (the first is 2 x 10 + 1 = 21) and they
  // cannot be held as one.
  for (int32_t i = 0; i < 6; ++i)
    large.push_back({Utf16ToUtf8(TCellRange::Create(8 * i + 1, 1, 8 * i + 8, MaxRows - 1).ToA1()),
                     "ROW(Empty!A2:A1048576)*10+COLUMN(Empty!A1:H1)"});
  cases.push_back({"six legacy blocks whose results are as large as their blocks", cfXlsx,
                   [large] { return BlocksAndReads(large, {"SUM(Block!A1:H1)"}); },
                   [](TWorkbook& B, const std::vector<std::string>& AMessages) {
                     const TWorksheet& block = *B.GetSheet(0);
                     // Looks at a cell inside each block, B100 for the first, rather than at the
                     // one with the formula. All six have to show the error: the blocks are
                     // refused together, not just those past the limit.
                     for (int32_t i = 0; i < 6; ++i)
                       if (block.GetEffectiveValue(8 * i + 2, 100).ErrorCode != ceNum)
                         return "block " + std::to_string(i + 1) + " is kept";
                     if (!Has(AMessages, "is not kept")) return std::string("not told");
                     // The one formula on "Reads" sums the first row of the first block and has to
                     // pass on its error, not give a sum of missing values.
                     return CheckReads(B, {"#NUM!"});
                   }});
  return cases;
}

// Every case: AUnknownParts tiny parts (and a chain of half as many and 100, which passes the cap
// on kept parts when they do), APictures pictures, a block of ASumRows rows that a sum reads,
// ARepeats sheets of one name, and a hundredth as many short blocks overlapping tall ones.
inline std::vector<TCrafted> Cases(int AUnknownParts, int APictures, int32_t ASumRows = Quadrivon::MaxRows,
                                   int ARepeats = Quadrivon::MaxSheetCount) {
  using namespace Quadrivon;
  using M = const std::vector<std::string>&;
  // A local value that the case below captures by copy, since its builder runs after this function
  // has returned.
  const std::string printer = RelNs + "printerSettings";
  return {
      {"a legacy block over 10 x 1048576 (XLSX)", cfXlsx, [] { return XlsxBlock("A1:J1048576"); },
       [](TWorkbook& B, M) { return CheckBlock(B, 10, MaxRows); }},
      {"a legacy block over the whole sheet (XLSX)", cfXlsx, [] { return XlsxBlock("A1:XFD1048576"); },
       [](TWorkbook& B, M) { return CheckBlock(B, MaxColumns, MaxRows); }},
      {"a legacy block over 10 x 1048576 (native)", cfQdv, [] { return QdvBlock(MaxRows, 10); },
       [](TWorkbook& B, M) { return CheckBlock(B, 10, MaxRows); }},
      {"a legacy block over the whole sheet (native)", cfQdv, [] { return QdvBlock(MaxRows, MaxColumns); },
       [](TWorkbook& B, M) { return CheckBlock(B, MaxColumns, MaxRows); }},
      {"a legacy block over 10 columns read by SUM (XLSX)", cfXlsx,
       [ASumRows] {
         // The sum is in L1, outside the columns A to J that it reads, as inside them it would
         // read itself. SUM(A:J) covers whole columns, so it takes in the block at any ASumRows.
         return Zip(XlsxTest::OneSheet("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:J" + std::to_string(ASumRows) +
                                       "\">1+1</f><v>2</v></c><c r=\"L1\"><f>SUM(A:J)</f></c></row>"));
       },
       [ASumRows](TWorkbook& B, M) {
         const std::u16string sum = B.GetSheet(0)->GetDisplayText(TCellAddress::Create(12, 1), &B.StyleSheet());
         // Ten columns of 2 make 20 a row: 1,048,576 rows give 20,971,520.
         return sum == Utf8ToUtf16(std::to_string(20 * ASumRows)) ? std::string() : "the sum shows " + Utf16ToUtf8(sum);
       }},
      {"overlapping legacy blocks", cfXlsx, OverlappingBlocks,
       [](TWorkbook& B, M AMessages) {
         // The test for one block fails if both are kept and also if both are dropped.
         if (B.GetSheet(0)->Cells().ArrayBlocks().size() != 1) return std::string("both blocks kept");
         return Has(AMessages, "overlaps the one at A1") ? std::string() : std::string("not told");
       }},
      {"unknown parts", cfXlsx, [AUnknownParts] { return UnknownParts(AUnknownParts); },
       [AUnknownParts](TWorkbook& B, M AMessages) { return CheckUnknownParts(B, AMessages, AUnknownParts); }},
      {"a relationship chain of kept parts", cfXlsx, [AUnknownParts] { return KeptPartsChain(AUnknownParts / 2 + 100); },
       [AUnknownParts](TWorkbook& B, M AMessages) {
         // The same expression as in the builder above, and the two have to stay equal. With
         // AUnknownParts = 10,000 it makes 5,100 parts, whose 10,199 entries are just past the
         // cap.
         return CheckKeptPartsChain(B, AMessages, AUnknownParts / 2 + 100);
       }},
      {"distinct pictures", cfXlsx, [APictures] { return Pictures(APictures); },
       [APictures](TWorkbook& B, M AMessages) {
         const int32_t kept = B.GetSheet(0)->Drawings().Count();
         // Below the cap every picture has to be there; above it exactly 10,000 are kept.
         if (kept != std::min(APictures, 10000)) return "pictures " + std::to_string(kept);
         if (APictures > 10000 && !Has(AMessages, "more pictures are left out"))
           return std::string("no message for the pictures left out");
         return std::string();
       }},
      {"a printer-settings part of two sheets", cfXlsx,
       [printer] { return SharedKeptPart(printer, "xl/printerSettings/printerSettings1.bin", false); },
       [](TWorkbook& B, M) { return CheckSharedKeptPart(B, "xl/printerSettings/printerSettings1.bin"); }},
      {"an unknown part of the workbook and two sheets", cfXlsx,
       [] { return SharedKeptPart("http://example.com/custom", "xl/custom/shared.bin", true); },
       [](TWorkbook& B, M) { return CheckSharedKeptPart(B, "xl/custom/shared.bin"); }},
      {"a kept xl/metadata.xml beside a dynamic-array formula", cfXlsx, KeptMetadataBesideDynamicArray,
       [](TWorkbook& B, M) {
         // The writer needs this path for its own part, so the kept one must have moved to another
         // name by the time the file is loaded.
         for (const TKeptPart& part : B.KeptParts().Parts)
           if (part.Path == u"xl/metadata.xml") return std::string("kept under the writer's own name");
         // Moving it must not lose it: the loop above would also pass if nothing had been kept.
         return B.KeptParts().Parts.empty() ? std::string("not kept") : std::string();
       }},
      {"hostile sheet names (XLSX)", cfXlsx, XlsxHostileNames,
       [](TWorkbook& B, M AMessages) { return CheckHostileNames(B, AMessages, HostileNames().size() - 1); }},
      {"hostile sheet names (ODS)", cfOds, OdsHostileNames,
       [](TWorkbook& B, M AMessages) { return CheckHostileNames(B, AMessages, HostileNames().size() - 1); }},
      {"hostile sheet names (native)", cfQdv, QdvHostileNames,
       [](TWorkbook& B, M AMessages) { return CheckHostileNames(B, AMessages, HostileNames().size()); }},
      {"an anchor past the last column (native)", cfQdv, QdvAnchorPastLastColumn,
       [](TWorkbook& B, M) { return CheckAnchor(B); }},
      {"an anchor at the last column (XLSX)", cfXlsx, XlsxAnchorAtLastColumn,
       [](TWorkbook& B, M) { return CheckAnchor(B); }},
      {"broken extension XML", cfXlsx, BrokenExtensionXml, [](TWorkbook&, M) { return std::string(); }},
      {"a validation over #REF! (XLSX)", cfXlsx, RefErrorValidation,
       [](TWorkbook& B, M AMessages) { return CheckRangesNamingNoCells(B, AMessages, 1); }},
      {"a validation over no cells (native)", cfQdv, QdvRefErrorValidation,
       [](TWorkbook& B, M AMessages) { return CheckRangesNamingNoCells(B, AMessages, 0); }},
      {"defined names the XLSX writer refuses", cfXlsx, RefusedDefinedNames,
       [](TWorkbook& B, M AMessages) { return CheckRefusedDefinedNames(B, AMessages); }},
      {"a kept part beside one of its kept name", cfXlsx, KeptPartBesideItsKeptName,
       [](TWorkbook& B, M) { return CheckKeptPartNames(B); }},
      {"extension XML namespace-aware readers refuse", cfXlsx, NamespaceBrokenExtensionXml,
       [](TWorkbook&, M) { return std::string(); }},
      {"a legacy block over 10 x 1048576 (ODS)", cfOds, [] { return OdsBlock(10, MaxRows); },
       [](TWorkbook& B, M) { return CheckBlock(B, 10, MaxRows); }},
      {"sheets of one invalid name sharing one part", cfXlsx, [ARepeats] { return SheetsOfOneInvalidName(ARepeats); },
       [ARepeats](TWorkbook& B, M AMessages) { return CheckSheetsOfOneName(B, AMessages, ARepeats); }},
      {"short blocks overlapping tall ones", cfXlsx, [ARepeats] { return ManyOverlappingBlocks(1000, ARepeats / 100); },
       [](TWorkbook& B, M AMessages) { return CheckManyOverlappingBlocks(B, AMessages, 1000); }},
      {"a chain past the cap reached from 200 sheets", cfXlsx, [] { return ChainFromManySheets(200, 10001); },
       [](TWorkbook& B, M AMessages) { return CheckChainFromManySheets(B, AMessages, 10001); }},
  };
}

}  // namespace CraftedBooks
