#pragma once
// Hand-written packages of workbooks as other programs write them, for the tests of what an edit
// and a save keep: a pivot table with a layout, fields and output cells of its own.

#include <string>

#include "XlsxTestPackage.hpp"

namespace XlsxTest {

inline const std::string PivotStyles =
    "<styleSheet xmlns=\"" + MainNs +
    "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts><fonts><font><sz "
    "val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills><fill><patternFill patternType=\"none\"/></fill>"
    "</fills><borders><border/><border><left style=\"thin\"><color rgb=\"FF112233\"/></left><right style=\"thin\">"
    "<color rgb=\"FF112233\"/></right><top style=\"thin\"><color rgb=\"FF112233\"/></top><bottom style=\"thin\">"
    "<color rgb=\"FF112233\"/></bottom></border></borders><cellXfs><xf/><xf borderId=\"1\" applyBorder=\"1\"/>"
    "</cellXfs></styleSheet>";

// A pivot over Data!A1:B3 on sheet Report at B3:C6, laid out in outline form with its values on
// rows, its row field sorted, renamed and without subtotals, no style information, and output
// cells of the file's own look: the labels bordered, the values plain.
inline TParts PivotPackage() {
  const std::string data = std::string(WorksheetOpen) +
                           "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Region</t></is></c>"
                           "<c r=\"B1\" t=\"inlineStr\"><is><t>Sales</t></is></c></row><row r=\"2\"><c r=\"A2\" "
                           "t=\"inlineStr\"><is><t>North</t></is></c><c r=\"B2\"><v>5</v></c></row><row r=\"3\">"
                           "<c r=\"A3\" t=\"inlineStr\"><is><t>South</t></is></c><c r=\"B3\"><v>7</v></c></row>"
                           "</sheetData></worksheet>";
  const std::string report = std::string(WorksheetOpen) +
                             "<sheetData><row r=\"3\"><c r=\"B3\" s=\"1\" t=\"inlineStr\"><is><t>Area</t></is></c>"
                             "<c r=\"C3\" s=\"1\" t=\"inlineStr\"><is><t>Sum of Sales</t></is></c></row>"
                             "<row r=\"4\"><c r=\"B4\" s=\"1\" t=\"inlineStr\"><is><t>North</t></is></c>"
                             "<c r=\"C4\"><v>5</v></c></row><row r=\"5\"><c r=\"B5\" s=\"1\" t=\"inlineStr\">"
                             "<is><t>South</t></is></c><c r=\"C5\"><v>7</v></c></row></sheetData></worksheet>";
  TParts parts = Book({{"Data", data}, {"Report", report}}, {}, PivotStyles,
                      "<pivotCaches><pivotCache cacheId=\"3\" r:id=\"rIdPc\"/></pivotCaches>");
  AddWorkbookRel(parts, Rel("rIdPc", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"));
  parts.push_back({"xl/pivotCache/pivotCacheDefinition1.xml",
                   "<pivotCacheDefinition xmlns=\"" + MainNs +
                       "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B3\" sheet=\"Data\"/>"
                       "</cacheSource><cacheFields count=\"2\"><cacheField name=\"Region\" numFmtId=\"0\"/>"
                       "<cacheField name=\"Sales\" numFmtId=\"164\"/></cacheFields></pivotCacheDefinition>"});
  parts.push_back(
      {"xl/worksheets/_rels/sheet2.xml.rels", Rels(Rel("rId1", "pivotTable", "../pivotTables/pivotTable1.xml"))});
  parts.push_back(
      {"xl/pivotTables/pivotTable1.xml",
       "<pivotTableDefinition xmlns=\"" + MainNs +
           "\" name=\"PivotTable1\" cacheId=\"3\" dataCaption=\"Werte\" compact=\"0\" compactData=\"0\" "
           "outline=\"1\" outlineData=\"1\" dataOnRows=\"1\" indent=\"2\"><location ref=\"B3:C6\" "
           "firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/><pivotFields count=\"2\"><pivotField "
           "axis=\"axisRow\" name=\"Area\" compact=\"0\" outline=\"0\" subtotalTop=\"0\" sortType=\"descending\" "
           "defaultSubtotal=\"0\" showAll=\"0\"><items count=\"2\"><item x=\"0\"/><item x=\"1\"/></items>"
           "</pivotField><pivotField dataField=\"1\" compact=\"0\" showAll=\"0\"/></pivotFields><rowFields "
           "count=\"1\"><field x=\"0\"/></rowFields><dataFields count=\"1\"><dataField name=\"Sum of Sales\" "
           "fld=\"1\" baseField=\"0\" baseItem=\"0\"/></dataFields></pivotTableDefinition>"});
  return parts;
}

}  // namespace XlsxTest
