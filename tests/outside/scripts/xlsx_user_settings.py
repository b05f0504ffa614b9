"""Settings a new user gives a workbook in openpyxl that a load and save must keep, and what
openpyxl reads of them.

  xlsx_user_settings.py write OUT.xlsx
      Sheet "Data": an auto-filter keeping two values and blanks of its first column, a list
      validation without a drop-down, one bordered cell per border line style, one filled cell
      per fill pattern, an orange tab, a page fitted one wide, headers of their own for even and
      first pages, a pie chart labelled with percentages and a filled radar chart; the document's
      title, subject, author, keywords, description and category.
  xlsx_user_settings.py dump IN.xlsx OUT.json
      Those settings as openpyxl reads them, as JSON.
"""
import json
import sys

import openpyxl
from openpyxl.chart import PieChart, RadarChart, Reference
from openpyxl.chart.label import DataLabelList
from openpyxl.styles import Border, PatternFill, Side
from openpyxl.worksheet.datavalidation import DataValidation

BORDERS = ["dashDot", "dashDotDot", "dashed", "dotted", "double", "hair", "medium", "mediumDashDot",
           "mediumDashDotDot", "mediumDashed", "slantDashDot", "thick", "thin"]
PATTERNS = ["solid", "darkDown", "darkGray", "darkGrid", "darkHorizontal", "darkTrellis", "darkUp", "darkVertical",
            "gray0625", "gray125", "lightDown", "lightGray", "lightGrid", "lightHorizontal", "lightTrellis", "lightUp",
            "lightVertical", "mediumGray"]


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Key", "A", "B"])
    for i in range(8):
        ws.append([f"k{i % 3}" if i != 5 else None, i + 1, 8 - i])
    ws.auto_filter.ref = "A1:C9"
    ws.auto_filter.add_filter_column(0, ["k1", "k2"], blank=True)
    dv = DataValidation(type="list", formula1='"Red,Green"', showDropDown=True)
    ws.add_data_validation(dv)
    dv.add("E1:E5")
    for i, style in enumerate(BORDERS):
        ws.cell(12, i + 1, style).border = Border(left=Side(style=style, color="FF0000"), bottom=Side(style=style))
    for i, pattern in enumerate(PATTERNS):
        ws.cell(14, i + 1, pattern).fill = PatternFill(fill_type=pattern, fgColor="FF0000", bgColor="0000FF")
    ws.sheet_properties.tabColor = "FF8800"
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    ws.oddHeader.center.text = "Odd"
    ws.evenHeader.center.text = "Even"
    ws.firstFooter.right.text = "First"
    ws.HeaderFooter.differentOddEven = True
    ws.HeaderFooter.differentFirst = True
    pie = PieChart()
    pie.add_data(Reference(ws, min_col=2, min_row=1, max_row=9), titles_from_data=True)
    pie.set_categories(Reference(ws, min_col=1, min_row=2, max_row=9))
    pie.dataLabels = DataLabelList()
    pie.dataLabels.showPercent = True
    ws.add_chart(pie, "G2")
    radar = RadarChart()
    radar.type = "filled"
    radar.add_data(Reference(ws, min_col=2, min_row=1, max_col=3, max_row=9), titles_from_data=True)
    ws.add_chart(radar, "G20")
    p = wb.properties
    p.title, p.subject, p.creator, p.keywords = "Quarter", "Sales", "Ann", "k1 k2"
    p.description, p.category = "Notes", "Finance"
    wb.save(path)


def colour(c):
    return None if c is None else (c.rgb[-6:] if c.type == "rgb" else f"{c.type}:{c.value}")


def dump(path, out):
    wb = openpyxl.load_workbook(path)
    ws = wb["Data"]
    f = ws.auto_filter
    hf = ws.HeaderFooter
    result = {
        "filter": {"ref": f.ref, "columns": [
            {"col": c.colId, "values": sorted(c.filters.filter), "blank": bool(c.filters.blank)}
            for c in f.filterColumn if c.filters is not None]},
        "hiddenDropDowns": [str(v.sqref) for v in ws.data_validations.dataValidation if v.showDropDown],
        "borders": [[ws.cell(12, i + 1).border.left.style, colour(ws.cell(12, i + 1).border.left.color),
                     ws.cell(12, i + 1).border.bottom.style] for i in range(len(BORDERS))],
        "fills": [[ws.cell(14, i + 1).fill.patternType, colour(ws.cell(14, i + 1).fill.fgColor)]
                  for i in range(len(PATTERNS))],
        "tab": colour(ws.sheet_properties.tabColor),
        "fit": [bool(ws.sheet_properties.pageSetUpPr and ws.sheet_properties.pageSetUpPr.fitToPage),
                ws.page_setup.fitToWidth, ws.page_setup.fitToHeight],
        "headers": [bool(hf.differentOddEven), bool(hf.differentFirst), hf.oddHeader.center.text,
                    hf.evenHeader.center.text, hf.firstFooter.right.text],
        "charts": [[type(c).__name__, getattr(c, "type", None) if isinstance(c, RadarChart) else None,
                    bool(c.dataLabels and c.dataLabels.showPercent)] for c in ws._charts],
        "properties": [wb.properties.title, wb.properties.subject, wb.properties.creator, wb.properties.keywords,
                       wb.properties.description, wb.properties.category],
    }
    with open(out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        dump(sys.argv[2], sys.argv[3])
