#pragma once
// The drawing half of the ODS reader: pictures (embedded image parts), charts (embedded chart
// objects) and shapes (rectangles, ellipses, lines, custom shapes) found inside table cells or
// among a table's shapes, as drawings of the sheet. A
// chart's series keep the cell ranges they come from; their values are read once every sheet is
// loaded (ResolveOdsCharts). A chart object or picture that cannot be read is left out; it never
// fails the load.

#include <functional>
#include <string_view>
#include <vector>

#include "Quadrivon.IO.Ods.Styles.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// Reads a package part by name (ignoring case); empty when the package lacks it.
using TOdsPartSource = std::function<std::vector<uint8_t>(std::string_view APartName)>;

// A chart as read, whose series are read from the cells once every sheet is loaded.
struct TOdsChartRead {
  TSheetDrawing* Chart = nullptr;
};

// The groups of one workbook's drawings as read: how many were numbered, and whether one sat
// deeper than a drawing keeps (it then counts as part of the deepest kept group).
struct TOdsGroupsRead {
  int32_t Count = 0;
  bool Folded = false;
};

// The frames and shapes among the children of AContainer (a table cell, or a table's shapes
// when ACol is 0) as drawings anchored at (ACol, ARow); charts are added to ACharts for
// ResolveOdsCharts. Shapes take their fill and line from the graphic styles of AStyles. Members
// of groups keep the chain of groups around them, numbered on from AGroups.
void ReadOdsDrawings(TXmlNode AContainer, int32_t ACol, int32_t ARow, TWorksheet& ASheet, const TOdsPartSource& AParts,
                     const TOdsStyleRegistry& AStyles, std::vector<TOdsChartRead>& ACharts, TOdsGroupsRead& AGroups);

// Reads the series values, categories and names of the charts from the workbook's cells.
void ResolveOdsCharts(TWorkbook& AWorkbook, const std::vector<TOdsChartRead>& ACharts);

}  // namespace Quadrivon
