"""A 3-D line chart whose legend and plot area are placed by hand, and what a reader makes of it.

  xlsx_chart_placed.py write OUT.xlsx
      Sheet "Data" with months and two series, and a 3-D line chart of them whose legend stands
      at a manual place (edge mode) and whose plot area is placed in inner mode.
  xlsx_chart_placed.py read IN.xlsx OUT.json
      Per chart, what openpyxl reads: the plot element, the manual layouts of the legend and the
      plot area, whether there is a series axis; per chart part, the cached values.
"""
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.chart import LineChart3D, Reference
from openpyxl.chart.layout import Layout, ManualLayout


def write(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Month", "North", "South"])
    for row in [("Jan", 1, 4), ("Feb", 3, 2), ("Mar", 2, 5)]:
        ws.append(list(row))
    chart = LineChart3D()
    chart.add_data(Reference(ws, min_col=2, max_col=3, min_row=1, max_row=4), titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
    chart.legend.layout = Layout(manualLayout=ManualLayout(xMode="edge", yMode="edge", x=0.7, y=0.1, w=0.25, h=0.3))
    chart.layout = Layout(manualLayout=ManualLayout(layoutTarget="inner", x=0.05, y=0.05, w=0.6, h=0.8))
    ws.add_chart(chart, "E2")
    wb.save(out)


def layout_of(layout):
    manual = getattr(layout, "manualLayout", None) if layout is not None else None
    if manual is None:
        return None
    return {k: getattr(manual, k) for k in ("layoutTarget", "xMode", "yMode", "x", "y", "w", "h")}


def read(path, out):
    wb = openpyxl.load_workbook(path)
    charts = []
    for ws in wb.worksheets:
        for chart in ws._charts:
            charts.append({
                "type": chart.tagname,
                "legend": layout_of(chart.legend.layout if chart.legend is not None else None),
                "plot": layout_of(chart.layout),
                "series_axis": getattr(chart, "z_axis", None) is not None,
            })
    parts = {}
    with zipfile.ZipFile(path) as z:
        for name in sorted(z.namelist()):
            if re.match(r"xl/charts/chart\d+\.xml$", name):
                xml = z.read(name).decode("utf-8")
                parts[name] = {"values": re.findall(r"<(?:\w+:)?v>([^<]*)</(?:\w+:)?v>", xml)}
    with open(out, "w") as f:
        json.dump({"charts": charts, "parts": parts}, f, indent=1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read(sys.argv[2], sys.argv[3])
