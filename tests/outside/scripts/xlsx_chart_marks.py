"""A chart without a title and without gridlines, and what a reader makes of it.

  xlsx_chart_marks.py write OUT.xlsx
      Sheet "Data" with months and values, and a column chart of them without a title and
      without gridlines, whose category axis has a red line.
  xlsx_chart_marks.py read IN.xlsx OUT.json
      Per chart part (by file name): what openpyxl reads (title, gridlines of both axes, the
      category axis line colour) and what the part itself says (a chart title, gridlines, the
      autoTitleDeleted mark, the cached values).
"""
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.chart.shapes import GraphicalProperties
from openpyxl.drawing.line import LineProperties


def write(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Month", "Value"])
    for row in [("Jan", 1), ("Feb", 3), ("Mar", 2)]:
        ws.append(list(row))
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
    chart.y_axis.majorGridlines = None
    chart.x_axis.spPr = GraphicalProperties(ln=LineProperties(solidFill="FF0000"))
    ws.add_chart(chart, "D2")
    wb.save(out)


def colour_of(props):
    try:
        fill = props.ln.solidFill
    except AttributeError:
        return None
    if fill is None:
        return None
    rgb = getattr(fill, "srgbClr", None)
    if rgb is None:
        return None
    return getattr(rgb, "val", rgb)


def read(path, out):
    wb = openpyxl.load_workbook(path)
    charts = []
    for ws in wb.worksheets:
        for chart in ws._charts:
            charts.append({
                "title": chart.title is not None,
                "value_gridlines": chart.y_axis.majorGridlines is not None,
                "category_gridlines": chart.x_axis.majorGridlines is not None,
                "category_line": colour_of(chart.x_axis.spPr),
            })
    parts = {}
    with zipfile.ZipFile(path) as z:
        for name in sorted(z.namelist()):
            if not re.match(r"xl/charts/chart\d+\.xml$", name):
                continue
            xml = z.read(name).decode("utf-8")
            chart = re.search(r"<(\w+:)?chart>(.*)</(\w+:)?chart>", xml, re.S)
            body = chart.group(2) if chart else ""
            # The chart's own title stands before the plot area; axis titles stand inside it.
            head = re.split(r"<(?:\w+:)?plotArea>", body)[0]
            mark = re.search(r"<(?:\w+:)?autoTitleDeleted val=\"(\w+)\"", xml)
            parts[name] = {
                "title": re.search(r"<(\w+:)?title>", head) is not None,
                "gridlines": re.search(r"Gridlines", xml) is not None,
                "auto_title_deleted": mark.group(1) if mark else None,
                "values": re.findall(r"<(?:\w+:)?v>([^<]*)</(?:\w+:)?v>", xml),
            }
    with open(out, "w") as f:
        json.dump({"charts": charts, "parts": parts}, f, indent=1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read(sys.argv[2], sys.argv[3])
