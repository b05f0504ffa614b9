"""The workbook the hosts' window tests open: a chart sheet shown first, a sheet "Data" with a
legacy array formula over tall, wide cells beside plain numbers, and single and double underlined
text in cells of their own, and a sheet "Other". Written by openpyxl, as another program would.

usage: host_screen_fixture.py OUT.xlsx
"""
import sys

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Font

book = openpyxl.Workbook()
data = book.active
data.title = "Data"
data.column_dimensions["B"].width = 30
data.column_dimensions["D"].width = 30
for row in range(1, 4):
    data.row_dimensions[row].height = 40
    data.cell(row, 1, row)
# The block's own cell shows the first element; the others hold nothing of their own.
data["B1"] = "=A1:A3*100"
data.formula_attributes["B1"] = {"t": "array", "ref": "B1:B3"}
for row, underline in ((5, "single"), (7, "double"), (9, None)):
    data.row_dimensions[row].height = 40
    data.cell(row, 4, "IIIIIIII").font = Font(size=20, underline=underline)
book.create_sheet("Other")["A1"] = "other"
chart_sheet = book.create_chartsheet("Chart1", 0)
chart = BarChart()
chart.add_data(Reference(data, min_col=1, min_row=1, max_row=3))
chart_sheet.add_chart(chart)
book.active = 0
book.save(sys.argv[1])
