"""Charts and pictures through openpyxl, both ways.

  xlsx_drawings.py write OUT.xlsx PICTURE.png
      A workbook whose sheet "Data" holds a small table and, on the same sheet, one chart of
      each kind (column, bar, line, area, scatter, pie, doughnut, radar, bubble, stock and a
      column-line combination) and one picture; the picture's PNG bytes go to PICTURE.png.
  xlsx_drawings.py read IN.xlsx OUT.json
      What openpyxl reads back: per sheet its charts (kind, title, anchor cell, series
      references) and its pictures (anchor cell, byte count).
"""
import io
import json
import sys

import openpyxl
from openpyxl.chart import (AreaChart, BarChart, BubbleChart, DoughnutChart, LineChart, PieChart, RadarChart,
                            Reference, ScatterChart, Series, StockChart)
from openpyxl.drawing.image import Image
from PIL import Image as PilImage

KINDS = ["Column", "Bar", "Line", "Area", "Scatter", "Pie", "Doughnut", "Radar", "Bubble", "Stock", "Combo"]


def anchor_cell(index):
    # Charts stand in a grid to the right of the data, four per row.
    col = 6 + (index % 4) * 8
    row = 2 + (index // 4) * 16
    return openpyxl.utils.get_column_letter(col) + str(row)


def write(out, picture):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Month", "Open", "High", "Low", "Close"])
    rows = [("Jan", 10, 14, 8, 12), ("Feb", 12, 15, 10, 11), ("Mar", 11, 18, 9, 17), ("Apr", 17, 19, 13, 14)]
    for r in rows:
        ws.append(list(r))
    cats = Reference(ws, min_col=1, min_row=2, max_row=5)
    data = Reference(ws, min_col=2, min_row=1, max_col=3, max_row=5)
    for i, kind in enumerate(KINDS):
        if kind in ("Column", "Bar"):
            chart = BarChart()
            chart.type = "col" if kind == "Column" else "bar"
        elif kind == "Line":
            chart = LineChart()
        elif kind == "Area":
            chart = AreaChart()
        elif kind == "Radar":
            chart = RadarChart()
        elif kind == "Pie":
            chart = PieChart()
        elif kind == "Doughnut":
            chart = DoughnutChart()
        if kind in ("Column", "Bar", "Line", "Area", "Radar"):
            chart.add_data(data, titles_from_data=True)
            chart.set_categories(cats)
        elif kind in ("Pie", "Doughnut"):
            chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
            chart.set_categories(cats)
        elif kind == "Scatter":
            chart = ScatterChart()
            xs = Reference(ws, min_col=2, min_row=2, max_row=5)
            ys = Reference(ws, min_col=3, min_row=2, max_row=5)
            chart.series.append(Series(ys, xs, title="High by open"))
        elif kind == "Bubble":
            chart = BubbleChart()
            xs = Reference(ws, min_col=2, min_row=2, max_row=5)
            ys = Reference(ws, min_col=3, min_row=2, max_row=5)
            sizes = Reference(ws, min_col=4, min_row=2, max_row=5)
            chart.series.append(Series(values=ys, xvalues=xs, zvalues=sizes, title="Bubbles"))
        elif kind == "Stock":
            chart = StockChart()
            chart.add_data(Reference(ws, min_col=3, min_row=1, max_col=5, max_row=5), titles_from_data=True)
            chart.set_categories(cats)
        elif kind == "Combo":
            chart = BarChart()
            chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
            chart.set_categories(cats)
            line = LineChart()
            line.add_data(Reference(ws, min_col=3, min_row=1, max_row=5), titles_from_data=True)
            line.set_categories(cats)
            chart += line
        chart.title = kind + " Chart"
        ws.add_chart(chart, anchor_cell(i))
    pil = PilImage.new("RGB", (40, 30), (200, 30, 30))
    buf = io.BytesIO()
    pil.save(buf, format="PNG")
    with open(picture, "wb") as f:
        f.write(buf.getvalue())
    img = Image(io.BytesIO(buf.getvalue()))
    ws.add_image(img, "B9")
    wb.save(out)


def title_text(title):
    if title is None or title.tx is None or title.tx.rich is None:
        return None
    out = ""
    for p in title.tx.rich.p:
        for r in p.r or []:
            out += r.t
    return out


def ref_of(data):
    if data is None:
        return None
    for name in ("numRef", "strRef"):
        ref = getattr(data, name, None)
        if ref is not None and ref.f:
            return ref.f
    return None


def series_entry(s):
    return {
        "val": ref_of(s.val) or ref_of(s.yVal),
        "cat": ref_of(s.cat) or ref_of(s.xVal),
        "size": ref_of(s.bubbleSize),
    }


def cell_of(anchor):
    marker = getattr(anchor, "_from", None)
    if marker is None:
        return None
    return openpyxl.utils.get_column_letter(marker.col + 1) + str(marker.row + 1)


def read(path, out):
    wb = openpyxl.load_workbook(path)
    result = {}
    for ws in wb.worksheets:
        charts = []
        for chart in ws._charts:
            entry = {"kind": chart.tagname, "title": title_text(chart.title), "anchor": cell_of(chart.anchor),
                     "series": [series_entry(s) for s in chart.series]}
            others = getattr(chart, "_charts", [])
            entry["plots"] = [c.tagname for c in others]
            entry["all_series"] = [series_entry(s) for c in others for s in c.series] or entry["series"]
            charts.append(entry)
        images = [{"anchor": cell_of(img.anchor), "bytes": len(img._data())} for img in ws._images]
        result[ws.title] = {"charts": charts, "images": images}
    with open(out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        read(sys.argv[2], sys.argv[3])
