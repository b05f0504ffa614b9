#pragma once
// Hand-written packages of a sheet of series cells and a column chart over them, with caches as
// the file had them, for the tests of how a save refills chart caches from the cells.

#include <string>

#include "XlsxTestPackage.hpp"

namespace XlsxTest {

inline const std::string ChartNamespaces =
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// A column chart of one series: categories ACategories, values AValues, their caches as the cells
// were when the file was saved (ACount points of 1 to ACount, labels "Lk").
inline std::string ColumnChart(const std::string& APivot, const std::string& ACategories, const std::string& AValues,
                        int ACount) {
  std::string labels, numbers;
  for (int i = 0; i < ACount; ++i) {
    const std::string n = std::to_string(i + 1);
    labels += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>L" + n + "</c:v></c:pt>";
    numbers += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + n + "</c:v></c:pt>";
  }
  const std::string count = "<c:ptCount val=\"" + std::to_string(ACount) + "\"/>";
  return "<c:chartSpace " + ChartNamespaces + ">" + APivot +
         "<c:chart><c:plotArea><c:layout/><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
         "<c:varyColors val=\"0\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:cat><c:strRef><c:f>" +
         ACategories + "</c:f><c:strCache>" + count + labels + "</c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>" +
         AValues + "</c:f><c:numCache><c:formatCode>General</c:formatCode>" + count + numbers +
         "</c:numCache></c:numRef></c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
         "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
         "<c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation "
         "val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>"
         "</c:plotArea><c:plotVisOnly val=\"1\"/></c:chart></c:chartSpace>";
}

// The drawing of one chart on the sheet part ASheetNumber, with its relationships.
inline void AddChart(TParts& AParts, int ASheetNumber, const std::string& AChartXml) {
  const std::string n = std::to_string(ASheetNumber);
  for (auto& [name, content] : AParts)
    if (name == "xl/worksheets/sheet" + n + ".xml")
      content.insert(content.find("</worksheet>"), "<drawing r:id=\"rIdDrawing\"/>");
  bool hasRels = false;
  for (auto& [name, content] : AParts)
    if (name == "xl/worksheets/_rels/sheet" + n + ".xml.rels") {
      content.insert(content.find("</Relationships>"), Rel("rIdDrawing", "drawing", "../drawings/drawing1.xml"));
      hasRels = true;
    }
  if (!hasRels)
    AParts.push_back({"xl/worksheets/_rels/sheet" + n + ".xml.rels",
                      Rels(Rel("rIdDrawing", "drawing", "../drawings/drawing1.xml"))});
  AParts.push_back(
      {"xl/drawings/drawing1.xml",
       "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
           RelNs.substr(0, RelNs.size() - 1) +
           "\"><xdr:twoCellAnchor><xdr:from><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
           "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>12</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15"
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr>"
           "<xdr:cNvPr id=\"2\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>"
           "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
           "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId1\"/></a:graphicData>"
           "</a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>"});
  AParts.push_back({"xl/drawings/_rels/drawing1.xml.rels", Rels(Rel("rId1", "chart", "../charts/chart1.xml"))});
  AParts.push_back({"xl/charts/chart1.xml", AChartXml});
}

// Labels L1.. in A2.. and numbers 1.. in B2.., ARows of them, under a header row.
inline TParts SeriesSheet(int ARows) {
  std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Label</t></is></c></row>";
  for (int i = 1; i <= ARows; ++i) {
    const std::string r = std::to_string(i + 1), n = std::to_string(i);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>L" + n + "</t></is></c><c r=\"B" + r +
            "\"><v>" + n + "</v></c></row>";
  }
  return Book({{"Data", std::string(WorksheetOpen) + "<sheetData>" + rows + "</sheetData></worksheet>"}});
}

}  // namespace XlsxTest
