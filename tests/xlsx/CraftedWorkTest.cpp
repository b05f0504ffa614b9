// Small crafted packages that once took gigabytes or minutes: each is built here, then read in a
// child process under a memory limit of 500 MB (see BoundedRun.hpp), and must give its refusal
// or its clamped result.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../formats/OdsTestPackage.hpp"
#include "BoundedRun.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Workbook.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;
using namespace XlsxTest;

namespace CraftedWorkTestFile {

// Both functions run in the child process. Build runs before the memory limit is set, so only what
// Check adds counts against it. Check returns an empty string for the expected result, else what
// went wrong.
struct TCase {
  const char* Name;
  std::function<std::vector<uint8_t>()> Build;
  std::function<std::string(const std::vector<uint8_t>&)> Check;
};

std::string RunBounded(const TCase& ACase) {
  return BoundedRun::RunBounded<std::vector<uint8_t>>(ACase.Name, ACase.Build, ACase.Check);
}

std::vector<uint8_t> Bytes(const std::string& AText) { return {AText.begin(), AText.end()}; }

// A sheet whose drawing part holds AAnchors, with the drawing's relationships ADrawingRels and
// further parts AExtra.
TParts WithDrawing(const std::string& AAnchors, const std::string& ADrawingRels, TParts AExtra) {
  // Three links lead to the content: the sheet's drawing element names rId1, the sheet's
  // relationships take rId1 to drawing1.xml, and the drawing's relationships take the ids used in
  // AAnchors to the parts in AExtra. If one id differs, the parts behind it are not reached.
  TParts parts = Book({{"Sheet1", std::string(WorksheetOpen) + "<sheetData/><drawing r:id=\"rId1\"/></worksheet>"}});
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels", Rels("<Relationship Id=\"rId1\" Type=\"" + RelNs +
                                                               "drawing\" Target=\"../drawings/drawing1.xml\"/>")});
  // Elsewhere RelNs is a prefix that a relationship type is appended to. Its last character is cut
  // off here because the r: prefix needs the bare namespace.
  parts.push_back({"xl/drawings/drawing1.xml",
                   "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
                       RelNs.substr(0, RelNs.size() - 1) +
                       "\" xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">" + AAnchors +
                       "</xdr:wsDr>"});
  parts.push_back({"xl/drawings/_rels/drawing1.xml.rels", Rels(ADrawingRels)});
  for (auto& p : AExtra) parts.push_back(std::move(p));
  return parts;
}

// Rows wrap at 1000, so anchor 1499 sits on row 499 and shares it with anchor 499. Each anchor
// starts and ends on the same row, which keeps thousands of them near the top of the sheet.
std::string Anchor(int AIndex, const std::string& AContent) {
  const std::string row = std::to_string(AIndex % 1000);
  return "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + row +
         "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff>"
         "<xdr:row>" +
         row + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>" + AContent + "<xdr:clientData/></xdr:twoCellAnchor>";
}

// Random bytes hardly shrink under deflate, so the size of a saved package shows how many copies
// it holds. The fixed seed gives the same bytes on each run, and the cast keeps the low eight bits
// of each number.
std::string Incompressible(std::size_t ABytes, unsigned ASeed) {
  std::mt19937 rng(ASeed);
  std::string text(ABytes, ' ');
  for (char& c : text) c = static_cast<char>(rng());
  return text;
}

void LoadXlsx(TWorkbook& ABook, const std::vector<uint8_t>& ABytes, std::vector<std::string>* AMessages = nullptr) {
  TXlsxReader::LoadFromBytes(ABook, ABytes, {}, AMessages);
}

// Gives an empty string only if the load throws and the text of the exception contains AMessage. A
// std::bad_alloc is caught here as well, so in a refusal case running out of memory reads as
// "refused otherwise" and not as the child's own message about its limit.
std::string RefusedWith(const std::function<void()>& ALoad, const std::string& AMessage) {
  try {
    ALoad();
  } catch (const std::exception& e) {
    const std::string what = e.what();
    return what.find(AMessage) != std::string::npos ? "" : "refused otherwise: " + what;
  }
  return "loaded";
}

std::string SavedXlsx(TWorkbook& ABook) {
  std::ostringstream out;
  TXlsxWriter::SaveToStream(ABook, out);
  return out.str();
}

// The search goes on one character after each hit, so overlapping hits count too. It works on the
// raw bytes of a package because a zip stores entry names uncompressed, once in the local header
// and once in the directory.
std::size_t Count(const std::string& AText, const std::string& AWhat) {
  std::size_t n = 0;
  for (std::size_t at = AText.find(AWhat); at != std::string::npos; at = AText.find(AWhat, at + 1)) ++n;
  return n;
}

// ---- the crafted packages ----

std::vector<uint8_t> HugePivotLocation() {
  // The Data sheet holds a single record under two headings, and Report holds only the two heading
  // cells, so everything large in this package comes from the pivot table's stated location.
  TParts parts = Book({{"Data", std::string(WorksheetOpen) +
                                    "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Region</t></is></c>"
                                    "<c r=\"B1\" t=\"inlineStr\"><is><t>Sales</t></is></c></row><row r=\"2\">"
                                    "<c r=\"A2\" t=\"inlineStr\"><is><t>North</t></is></c><c r=\"B2\"><v>5</v></c>"
                                    "</row></sheetData></worksheet>"},
                       {"Report", std::string(WorksheetOpen) +
                                      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Region</t></is>"
                                      "</c><c r=\"B1\" t=\"inlineStr\"><is><t>Sum of Sales</t></is></c></row>"
                                      "</sheetData></worksheet>"}},
                      {}, {}, "<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rIdPc\"/></pivotCaches>");
  // The id must match the r:id in the pivotCaches element above. The pivot table then finds this
  // cache by cacheId 1, not by the relationship.
  AddWorkbookRel(parts, "<Relationship Id=\"rIdPc\" Type=\"" + RelNs +
                            "pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/>");
  parts.push_back({"xl/pivotCache/pivotCacheDefinition1.xml",
                   "<pivotCacheDefinition xmlns=\"" + MainNs +
                       "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B2\" sheet=\"Data\"/>"
                       "</cacheSource><cacheFields count=\"2\"><cacheField name=\"Region\"/>"
                       "<cacheField name=\"Sales\"/></cacheFields></pivotCacheDefinition>"});
  parts.push_back(
      {"xl/worksheets/_rels/sheet2.xml.rels",
       Rels("<Relationship Id=\"rId1\" Type=\"" + RelNs + "pivotTable\" Target=\"../pivotTables/pivotTable1.xml\"/>")});
  // The location claims the whole sheet, 16384 columns by 1048576 rows or 17179869184 cells, with
  // the data starting a million rows down. Styling or storing cells by this claim would never fit
  // the limit.
  parts.push_back({"xl/pivotTables/pivotTable1.xml",
                   "<pivotTableDefinition xmlns=\"" + MainNs +
                       "\" name=\"Huge\" cacheId=\"1\"><location ref=\"A1:XFD1048576\" firstHeaderRow=\"1\" "
                       "firstDataRow=\"1000000\" firstDataCol=\"1\"/><rowFields count=\"1\"><field x=\"0\"/>"
                       "</rowFields><dataFields><dataField fld=\"1\"/></dataFields></pivotTableDefinition>"});
  return MakeZip(parts);
}

std::string CheckHugePivotLocation(const std::vector<uint8_t>& ABytes) {
  TWorkbook book;
  LoadXlsx(book, ABytes);
  const TWorksheet& report = *book.GetSheet(1);
  if (report.PivotTables().Count() != 1) return "no pivot table";
  const TPivotTable& pivot = *report.PivotTables().GetItem(0);
  // The bounds are loose on purpose: one row field, one data field and one record need far fewer
  // than 20 rows or columns, while the stated location is far beyond them. The exact layout is
  // left open.
  if (pivot.LastBody().Height() > 20 || pivot.LastBody().Width() > 20)
    return "body " + Utf16ToUtf8(pivot.LastBody().ToA1());
  // The file puts firstDataRow at 1000000, yet a single header row has to come out, so the reader
  // may not take the header's height from that number.
  if (pivot.HeaderRowCount() != 1) return "header rows " + std::to_string(pivot.HeaderRowCount());
  if (report.CellCount() > 40) return "styled cells " + std::to_string(report.CellCount());
  return {};
}

// Empty items, with a little white space between them so that the part compresses like a real one.
std::vector<uint8_t> TooManySharedStrings() {
  std::string items;
  // An item takes at most seven characters, five for the tag and up to two spaces. With the limit
  // of 16777216 named in the expected refusal, that reserves 117440512 bytes at once and avoids
  // regrowing the string.
  items.reserve(std::size_t(TSharedStringTable::MaxLoadedItems) * 7);
  std::mt19937 rng(3);
  // The <= makes one item more than the limit, the smallest table that has to be refused.
  for (int32_t i = 0; i <= TSharedStringTable::MaxLoadedItems; ++i) {
    items += "<si/>";
    items.append(rng() % 3, ' ');
  }
  // uniqueCount claims 200000000 entries, many more than follow, so the claim is no measure to
  // reserve memory by.
  return MakeZip(OneSheet("", "<sst xmlns=\"" + MainNs + "\" uniqueCount=\"200000000\">" + items + "</sst>"));
}

std::vector<uint8_t> PicturesOfOneMediaPart() {
  std::string anchors;
  // All 1500 pictures embed the same rIdM. The ids start at 2, so each picture still has its own.
  for (int i = 0; i < 1500; ++i)
    anchors += Anchor(i, "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + std::to_string(i + 2) +
                             "\" name=\"P\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rIdM\"/>"
                             "</xdr:blipFill><xdr:spPr/></xdr:pic>");
  // Eight signature bytes and 1048560 random ones make a part of 1048568 bytes. A copy for each of
  // the 1500 pictures would take about 1.5 GB, three times the child's limit.
  const std::string png = "\x89PNG\r\n\x1a\n" + Incompressible((1 << 20) - 16, 5);
  return MakeZip(WithDrawing(anchors,
                             "<Relationship Id=\"rIdM\" Type=\"" + RelNs + "image\" Target=\"../media/image1.png\"/>",
                             {{"xl/media/image1.png", png}}));
}

std::string CheckPicturesOfOneMediaPart(const std::vector<uint8_t>& ABytes) {
  TWorkbook book;
  LoadXlsx(book, ABytes);
  const TSheetDrawingList& drawings = book.GetSheet(0)->Drawings();
  if (drawings.Count() != 1500) return "drawings " + std::to_string(drawings.Count());
  // Comparing each picture with picture 0 is enough to show that they all share one set of bytes.
  for (int32_t i = 1; i < drawings.Count(); ++i)
    if (!drawings.GetItem(i)->SharedImageBytes().SameAs(drawings.GetItem(0)->SharedImageBytes()))
      return "picture " + std::to_string(i) + " holds its own copy";
  const std::string saved = SavedXlsx(book);
  // One picture of about 1 MB and the drawing's XML fit under 3 MB. A second copy might still fit
  // too, which is why the entries are also counted below.
  if (saved.size() > (3u << 20)) return "saved " + std::to_string(saved.size()) + " bytes";
  if (Count(saved, "xl/media/image") != 2)  // the local header and the directory
    return "media entries named " + std::to_string(Count(saved, "xl/media/image")) + " times";
  return {};
}

std::vector<uint8_t> FramesOfOneChartPart() {
  std::string points;
  // The values repeat every 97 points, which keeps the part small in the package although it holds
  // 20000 cached points.
  for (int i = 0; i < 20000; ++i)
    points += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + std::to_string(i % 97) + "</c:v></c:pt>";
  const std::string chart =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea>"
      "<c:barChart><c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:val><c:numRef>"
      "<c:f>Sheet1!$A$1:$A$20000</c:f><c:numCache><c:ptCount val=\"20000\"/>" +
      points + "</c:numCache></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
  std::string anchors;
  // 2000 frames over one part of 20000 points would come to 40000000 cached values if each frame
  // kept its own.
  for (int i = 0; i < 2000; ++i)
    anchors += Anchor(i, "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + std::to_string(i + 2) +
                             "\" name=\"C\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic>"
                             "<a:graphicData><c:chart r:id=\"rIdC\"/></a:graphicData></a:graphic></xdr:graphicFrame>");
  return MakeZip(WithDrawing(anchors,
                             "<Relationship Id=\"rIdC\" Type=\"" + RelNs + "chart\" Target=\"../charts/chart1.xml\"/>",
                             {{"xl/charts/chart1.xml", chart}}));
}

std::string CheckFramesOfOneChartPart(const std::vector<uint8_t>& ABytes) {
  TWorkbook book;
  std::vector<std::string> messages;
  LoadXlsx(book, ABytes, &messages);
  const TSheetDrawingList& drawings = book.GetSheet(0)->Drawings();
  if (drawings.Count() != 2000) return "drawings " + std::to_string(drawings.Count());
  int32_t charts = 0;
  // Every drawing stays in the list, but not every one has to be a chart: past a certain amount of
  // cached values the frames are kept without theirs. The charts that are left must share the XML
  // of the first drawing.
  for (int32_t i = 0; i < drawings.Count(); ++i)
    if (drawings.GetItem(i)->Kind == sdkChart) {
      ++charts;
      if (!drawings.GetItem(i)->ChartSpaceXml.SameAs(drawings.GetItem(0)->ChartSpaceXml))
        return "chart " + std::to_string(i) + " holds its own copy of the part";
    }
  // Fewer than 100 charts would mean that too much was dropped, and all 2000 that no bound was
  // applied. The exact number in between is left open.
  if (charts < 100 || charts == 2000) return "charts kept " + std::to_string(charts);
  // Only the last message is looked at, so the note about charts left out has to be the final one
  // of the load.
  if (messages.empty() || messages.back().find("cached values") == std::string::npos)
    return "no message for the charts left out";
  return {};
}

// Many parts just under the size where each is checked alone, each almost all one byte.
std::vector<uint8_t> SmallPartsPastTheBudget() {
  // 200 parts of a million spaces each inflate to about 200 MB from very little compressed data.
  // No part is large enough to be stopped by itself, so the refusal has to come from the sum over
  // the package.
  std::vector<std::pair<std::string, std::string>> sheets;
  for (int i = 0; i < 200; ++i)
    sheets.push_back({"S" + std::to_string(i), std::string(WorksheetOpen) + "<sheetData>" + std::string(1000000, ' ') +
                                                   "</sheetData></worksheet>"});
  return MakeZip(Book(sheets));
}

// The cells carry no reference, so a reader can place them only by counting along the row. That is
// how 20000 of them run past column 16384 without naming a bad address.
std::string Cells(int ACount) {
  std::string cells;
  for (int i = 0; i < ACount; ++i) cells += "<c/>";
  return cells;
}

std::vector<uint8_t> RowsPastTheLastRow() {
  std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  // The rows are numbered 1048577 to 1050576, all past the last row of a sheet. Their 2000000
  // cells must leave nothing behind, and A1 in row 1 shows that the valid part of the sheet is
  // still read.
  for (int r = 0; r < 2000; ++r) rows += "<row r=\"" + std::to_string(1048577 + r) + "\">" + Cells(1000) + "</row>";
  return MakeZip(OneSheet(rows));
}

std::vector<uint8_t> SizesAndMergesOutOfRange() {
  // Each size is negative, huge or not a number, once as a default and then on single columns and
  // rows. Two of the merges overlap the first one.
  return MakeZip(
      Book({{"Sheet1", std::string(WorksheetOpen) +
                           "<sheetFormatPr defaultRowHeight=\"-4\" defaultColWidth=\"1e300\"/>"
                           "<cols><col min=\"1\" max=\"1\" width=\"-3\"/><col min=\"2\" max=\"2\" "
                           "width=\"1e308\"/></cols><sheetData><row r=\"1\" ht=\"1e308\" "
                           "customHeight=\"1\"/><row r=\"2\" ht=\"-7\" customHeight=\"1\"/><row r=\"3\" "
                           "ht=\"nan\" customHeight=\"1\"/></sheetData><mergeCells><mergeCell ref=\"A1:C3\"/>"
                           "<mergeCell ref=\"B2:D4\"/><mergeCell ref=\"E1:E2\"/><mergeCell ref=\"A2:A9\"/>"
                           "</mergeCells></worksheet>"}}));
}

std::string CheckSizesAndMerges(const std::vector<uint8_t>& ABytes) {
  TWorkbook book;
  LoadXlsx(book, ABytes);
  const TWorksheet& sheet = *book.GetSheet(0);
  const TRowColSizing& sizing = sheet.Sizing();
  std::ostringstream s;
  s << sizing.DefaultRowHeight() << ' ' << sizing.DefaultColWidth() << ' ' << sizing.GetColWidthChars(1) << ' '
    << sizing.GetColWidthChars(2) << ' ' << sizing.GetRowHeightPt(1) << ' ' << sizing.GetRowHeightPt(2) << ' '
    << sizing.HasCustomRowHeight(3);
  // In order: default row height -4 becomes 0, default column width 1e300 becomes 255, column 1
  // goes from -3 to 0, column 2 from 1e308 to 255, row 1 from 1e308 to 409.5 and row 2 from -7 to
  // 0. The final 0 says that row 3, with its height "nan", has no custom height.
  if (s.str() != "0 255 0 255 409.5 0 0") return "sizes " + s.str();
  const auto& merges = sheet.Merges().Items();
  // The earlier merge wins. B2:D4 and A2:A9 both overlap A1:C3 and are dropped, while E1:E2
  // touches nothing and stays.
  if (merges.size() != 2 || merges[0].AsRange().ToA1() != u"A1:C3" || merges[1].AsRange().ToA1() != u"E1:E2")
    return "merges not resolved";
  return {};
}

// ATables goes into the spreadsheet element as it is, so a caller can add database ranges after
// the tables. The prefixes are bound to one-letter namespaces, so these cases need a reader that
// accepts them.
std::string OdsContent(const std::string& ATables) {
  return OdsTest::PackageOf(
      "<office:document-content xmlns:office=\"o\" xmlns:table=\"t\" xmlns:text=\"x\"><office:body>"
      "<office:spreadsheet>" +
      ATables + "</office:spreadsheet></office:body></office:document-content>");
}

void LoadOds(TWorkbook& ABook, const std::vector<uint8_t>& ABytes) {
  std::istringstream in(std::string(ABytes.begin(), ABytes.end()), std::ios::binary);
  TOdsReader::LoadFromStream(ABook, in);
}

std::vector<TCase> Cases() {
  // Turns a loader and an expected message into a check. The outer lambda copies both, because the
  // check is kept in the case list after this call has returned. The inner one can capture by
  // reference, since RefusedWith runs it at once.
  const auto refused = [](void (*ALoad)(TWorkbook&, const std::vector<uint8_t>&), std::string AMessage) {
    return [ALoad, AMessage](const std::vector<uint8_t>& ABytes) {
      return RefusedWith(
          [&] {
            // The workbook is created inside the guarded call, so each check loads into a fresh
            // one and drops it again even when the load throws.
            TWorkbook book;
            ALoad(book, ABytes);
          },
          AMessage);
    };
  };
  // LoadXlsx has a third parameter, and its default does not carry over to a function pointer.
  // This lambda captures nothing and so converts to the two-parameter pointer that refused takes;
  // LoadOds fits as it is.
  const auto xlsx = [](TWorkbook& B, const std::vector<uint8_t>& A) { LoadXlsx(B, A); };
  return {
      {"a pivot location over the whole sheet", HugePivotLocation, CheckHugePivotLocation},
      {"more shared strings than sheets can use", TooManySharedStrings,
       refused(xlsx, "holds more than 16777216 entries")},
      {"pictures sharing one media part", PicturesOfOneMediaPart, CheckPicturesOfOneMediaPart},
      {"frames sharing one chart part", FramesOfOneChartPart, CheckFramesOfOneChartPart},
      {"small parts past the inflation budget", SmallPartsPastTheBudget, refused(xlsx, "times their compressed size")},
      {"a row past column XFD", [] { return MakeZip(OneSheet("<row r=\"1\">" + Cells(20000) + "</row>")); },
       refused(xlsx, "row 1 holds more than 16384 cells")},
      {"rows past the last row", RowsPastTheLastRow,
       [](const std::vector<uint8_t>& ABytes) {
         TWorkbook book;
         LoadXlsx(book, ABytes);
         // Only A1 of the first row may be stored. A count above 1 means that cells of the rows
         // past the end were kept.
         return book.GetSheet(0)->CellCount() == 1 ? std::string() : "cells stored";
       }},
      {"sizes and merges out of range", SizesAndMergesOutOfRange, CheckSizesAndMerges},
      {"ODS tables of one name past the sheet cap",
       [] {
         std::string tables;
         // The <= gives one table more than the cap of 10000. They all have the same name, so the
         // cap must count tables and not distinct names.
         for (int i = 0; i <= MaxSheetCount; ++i) tables += "<table:table table:name=\"T\"/>";
         return Bytes(OdsContent(tables));
       },
       refused(LoadOds, "The ODS package holds more than 10000 sheets")},
      {"ODS database ranges naming each of the most sheets",
       [] {
         // Each range's sheet and the tables before it were once looked for sheet by sheet.
         std::string tables, ranges;
         // Sheet and range share the number: "Range1" covers A1:B2 of "Sheet 1", and so on up to
         // the cap. The space in the sheet names is why the addresses put them in quotes.
         for (int i = 1; i <= MaxSheetCount; ++i) {
           const std::string n = std::to_string(i);
           tables += "<table:table table:name=\"Sheet " + n + "\"/>";
           ranges += "<table:database-range table:name=\"Range" + n + "\" table:target-range-address=\"'Sheet " + n +
                     "'.A1:'Sheet " + n + "'.B2\"/>";
         }
         return Bytes(OdsContent(tables + "<table:database-ranges>" + ranges + "</table:database-ranges>"));
       },
       [](const std::vector<uint8_t>& ABytes) {
         TWorkbook book;
         LoadOds(book, ABytes);
         // First, middle and last sheet stand for all. The index counts from 0 and the names from
         // 1, so with the cap of 10000 the sheets 0, 5000 and 9999 must hold Range1, Range5001 and
         // Range10000.
         for (const int32_t i : {0, MaxSheetCount / 2, MaxSheetCount - 1}) {
           const TWorksheet* sheet = book.GetSheet(i);
           if (!sheet || sheet->Tables().Count() != 1 || sheet->Tables().GetItem(0)->Name() != u"Range" + IntToText(i + 1))
             return "the range of sheet " + std::to_string(i + 1) + " is not its table";
         }
         return std::string();
       }},
      {"ODS formulas repeated a million times",
       [] {
         // One row element repeated 1000000 times with one cell repeated twice asks for 2000000
         // formula cells from a few hundred characters.
         return Bytes(OdsContent(
             "<table:table table:name=\"F\"><table:table-row table:number-rows-repeated=\"1000000\">"
             "<table:table-cell table:formula=\"of:=[.C1]+1\" office:value-type=\"float\" office:value=\"1\" "
             "table:number-columns-repeated=\"2\"/></table:table-row></table:table>"));
       },
       [](const std::vector<uint8_t>& ABytes) {
         TWorkbook book;
         LoadOds(book, ABytes);
         const int32_t cells = book.GetSheet(0)->CellCount();
         // The result is a range, not a number: at least the two cells of one row have to be
         // there, and at most 100002 of the 2000000 asked for.
         return cells >= 2 && cells <= 100'002 ? std::string() : "formulas " + std::to_string(cells);
       }},
  };
}

// EXPECT lets the loop go on after a failure. Each case runs in its own child, so one that dies or
// runs out of memory does not take the others with it.
TEST(CraftedWork, EachCraftedFileIsRefusedOrClampedWithinBoundedMemory) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(RunBounded(c), "");
  }
}

// Frames that share one chart part and pictures that share one media part, on two sheets: the
// saved package holds each part once, and an edited chart gets a part of its own.
TEST(CraftedWork, SharedChartsAndPicturesAreWrittenOncePerPackage) {
  const std::string chart =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea>"
      "<c:barChart><c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:val><c:numRef>"
      "<c:f>Sheet1!$A$1:$A$3</c:f><c:numCache><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>4</c:v></c:pt>"
      "</c:numCache></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
  std::string anchors;
  // Even indexes become pictures and odd ones chart frames, three of each. The checks below rely
  // on this order when they test i % 2 or pick items 1 and 3.
  for (int i = 0; i < 6; ++i)
    anchors += Anchor(i, i % 2 ? "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + std::to_string(i + 2) +
                                     "\" name=\"C\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/>"
                                     "<a:graphic><a:graphicData><c:chart r:id=\"rIdC\"/></a:graphicData></a:graphic>"
                                     "</xdr:graphicFrame>"
                               : "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + std::to_string(i + 2) +
                                     "\" name=\"P\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>"
                                     "<a:blip r:embed=\"rIdM\"/></xdr:blipFill><xdr:spPr/></xdr:pic>");
  const std::string png = "\x89PNG\r\n\x1a\n" + Incompressible(4000, 9);
  TWorkbook book;
  LoadXlsx(book, MakeZip(WithDrawing(anchors,
                                     "<Relationship Id=\"rIdC\" Type=\"" + RelNs +
                                         "chart\" Target=\"../charts/chart1.xml\"/><Relationship Id=\"rIdM\" Type=\"" +
                                         RelNs + "image\" Target=\"../media/image1.png\"/>",
                                     {{"xl/charts/chart1.xml", chart}, {"xl/media/image1.png", png}})));
  const TSheetDrawingList& first = book.GetSheet(0)->Drawings();
  ASSERT_EQ(first.Count(), 6);
  TWorksheet& second = *book.AddSheet(u"Copy");
  // Each drawing is copied into an object of its own on the second sheet, so the edit further down
  // changes one frame there and leaves the first sheet's alone.
  for (int32_t i = 0; i < first.Count(); ++i) second.Drawings().Add(std::make_unique<TSheetDrawing>(*first.GetItem(i)));
  std::string saved = SavedXlsx(book);
  // Each entry's name shows in its local header and in the directory.
  EXPECT_EQ(Count(saved, "xl/media/image"), 2u);
  // Six frames on two sheets give two hits, which is one chart part with its name in two places.
  EXPECT_EQ(Count(saved, "xl/charts/chart"), 2u);
  // Read back, every frame on both sheets shows the chart and every picture its bytes.
  TWorkbook again;
  LoadXlsx(again, std::vector<uint8_t>(saved.begin(), saved.end()));
  ASSERT_EQ(again.SheetCount(), 2);
  for (int32_t s = 0; s < 2; ++s) {
    const TSheetDrawingList& list = again.GetSheet(s)->Drawings();
    ASSERT_EQ(list.Count(), 6) << s;
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TSheetDrawing& d = *list.GetItem(i);
      EXPECT_EQ(d.Kind, i % 2 ? sdkChart : sdkPicture) << s << " " << i;
      // One assertion serves both kinds: a chart must have its one series again, a picture 4008
      // bytes, eight of signature and 4000 random ones.
      EXPECT_EQ(d.Kind == sdkChart ? d.Series().size() : d.ImageBytes().size(), d.Kind == sdkChart ? 1u : png.size());
    }
  }
  // A frame whose chart was edited here no longer shows the shared part's chart.
  second.Drawings().GetItem(3)->Title = u"Edited";
  saved = SavedXlsx(book);
  // Four hits are two parts: the one still shared by the other five frames and a new one for the
  // edited frame.
  EXPECT_EQ(Count(saved, "xl/charts/chart"), 4u);
  TWorkbook edited;
  LoadXlsx(edited, std::vector<uint8_t>(saved.begin(), saved.end()));
  EXPECT_EQ(edited.GetSheet(1)->Drawings().GetItem(3)->Title, u"Edited");
  // Item 1 shares the sheet and item 3 of the first sheet was the source of the copy. Neither may
  // pick up the new title.
  EXPECT_EQ(edited.GetSheet(1)->Drawings().GetItem(1)->Title, u"");
  EXPECT_EQ(edited.GetSheet(0)->Drawings().GetItem(3)->Title, u"");
}

// Anchors past the format's coordinates and anchors that end before they start are written
// inside the sheet and its coordinate range.
TEST(CraftedWork, DrawingOffsetsAndInvertedAnchorsAreWrittenInsideTheSheet) {
  // The anchor starts in the last column and row, counted from 0, and ends at column 2, row 1, so
  // its end lies before its start. The column offset is far too large and the row offset is
  // negative.
  const std::string anchor =
      "<xdr:twoCellAnchor><xdr:from><xdr:col>16383</xdr:col><xdr:colOff>99999999999999999</xdr:colOff>"
      "<xdr:row>1048575</xdr:row><xdr:rowOff>-5</xdr:rowOff></xdr:from><xdr:to><xdr:col>2</xdr:col><xdr:colOff>0"
      "</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" "
      "name=\"S\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:sp>"
      "<xdr:clientData/></xdr:twoCellAnchor>";
  TWorkbook book;
  LoadXlsx(book, MakeZip(WithDrawing(anchor, "", {})));
  ASSERT_EQ(book.GetSheet(0)->Drawings().Count(), 1);
  // The offset has to be cut down while loading, not just when writing, so it is checked before
  // the save and again after the round trip.
  EXPECT_LE(book.GetSheet(0)->Drawings().GetItem(0)->Anchor.FromColOffEmu, 27273042316900);
  const std::string saved = SavedXlsx(book);
  TWorkbook back;
  TXlsxReader::LoadFromBytes(back, std::vector<uint8_t>(saved.begin(), saved.end()));
  ASSERT_EQ(back.GetSheet(0)->Drawings().Count(), 1);
  const TDrawingAnchor& a = back.GetSheet(0)->Drawings().GetItem(0)->Anchor;
  EXPECT_LE(a.ToCol, MaxColumns);
  EXPECT_LE(a.ToRow, MaxRows);
  // Equal corners pass. With the start in the last column and row there is no room beyond it, so a
  // corrected end may fall on the same cell.
  EXPECT_GE(a.ToCol, a.FromCol);
  EXPECT_GE(a.ToRow, a.FromRow);
  EXPECT_LE(a.FromColOffEmu, 27273042316900);
}

}  // namespace CraftedWorkTestFile
