"""The workbook behind docs/sample-screen.png, written with openpyxl.

  sample_workbook.py OUT.xlsx

A quarterly sales sheet that exercises the sheet renderer: a merged title on a fill, turned
column headers, borders, currency, percent and date formats, a negative amount in red, a wrapped
note, a column chart read from the cells, a picture, and panes frozen below the headers.
`make sample-screen` paints its first screen with `demo OUT.xlsx --png docs/sample-screen.png`.
"""
import datetime
import io
import sys

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.drawing.image import Image
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from PIL import Image as PilImage, ImageDraw

REGIONS = [("North", 48250.5, 0.124, 45292), ("South", 39120.0, -0.031, 45300), ("East", 52875.25, 0.087, 45310),
           ("West", 31490.75, 0.052, 45321), ("Central", 44210.0, -0.014, 45330)]


def picture():
    im = PilImage.new("RGB", (120, 80), (255, 255, 255))
    draw = ImageDraw.Draw(im)
    for x in range(120):
        draw.line([(x, 0), (x, 79)], fill=(40 + x, 90 + x // 2, 200 - x))
    draw.ellipse([30, 15, 90, 65], fill=(255, 210, 60), outline=(120, 80, 0))
    out = io.BytesIO()
    im.save(out, "PNG")
    out.seek(0)
    return Image(out)


def build(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sales"
    thin = Side(style="thin", color="7F7F7F")
    box = Border(left=thin, right=thin, top=thin, bottom=thin)
    ws.merge_cells("A1:F1")
    ws["A1"] = "Quarterly sales by region"
    ws["A1"].font = Font(name="Calibri", size=16, bold=True, color="FFFFFF")
    ws["A1"].fill = PatternFill("solid", fgColor="1F4E79")
    ws["A1"].alignment = Alignment(horizontal="center", vertical="center")
    ws.row_dimensions[1].height = 30
    headers = ["Region", "Revenue", "Change", "Closed", "Share", "Note"]
    for c, text in enumerate(headers, start=1):
        cell = ws.cell(row=3, column=c, value=text)
        cell.font = Font(bold=True)
        cell.fill = PatternFill("solid", fgColor="DDEBF7")
        cell.border = box
        cell.alignment = Alignment(textRotation=45 if c in (2, 3, 4, 5) else 0, horizontal="center",
                                   vertical="center")
    ws.row_dimensions[3].height = 48
    total = sum(r[1] for r in REGIONS)
    for i, (region, revenue, change, closed, ) in enumerate(REGIONS, start=4):
        ws.cell(row=i, column=1, value=region).border = box
        cell = ws.cell(row=i, column=2, value=revenue)
        cell.number_format = '"$"#,##0.00'
        cell.border = box
        cell = ws.cell(row=i, column=3, value=change)
        cell.number_format = '0.0%;[Red]-0.0%'
        cell.border = box
        cell = ws.cell(row=i, column=4, value=datetime.date(1899, 12, 30) + datetime.timedelta(days=closed))
        cell.number_format = "d mmm yyyy"
        cell.border = box
        cell = ws.cell(row=i, column=5, value="=B%d/B%d" % (i, 4 + len(REGIONS)))
        cell.number_format = "0%"
        cell.border = box
        if i % 2 == 0:
            for c in range(1, 6):
                ws.cell(row=i, column=c).fill = PatternFill("solid", fgColor="F2F2F2")
    last = 4 + len(REGIONS)
    ws.cell(row=last, column=1, value="Total").font = Font(bold=True)
    cell = ws.cell(row=last, column=2, value="=SUM(B4:B%d)" % (last - 1))
    cell.number_format = '"$"#,##0.00'
    cell.font = Font(bold=True)
    cell.border = Border(top=thin, bottom=Side(style="double", color="000000"))
    ws["F4"] = "Two new accounts opened in March; renewals due after the audit."
    ws["F4"].alignment = Alignment(wrap_text=True, vertical="top")
    ws.merge_cells("F4:F6")
    ws.column_dimensions["A"].width = 12
    ws.column_dimensions["B"].width = 14
    ws.column_dimensions["D"].width = 13
    ws.column_dimensions["F"].width = 24
    chart = BarChart()
    chart.title = "Revenue"
    chart.add_data(Reference(ws, min_col=2, min_row=3, max_row=last - 1), titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=4, max_row=last - 1))
    chart.legend = None
    chart.width = 12
    chart.height = 7
    ws.add_chart(chart, "B12")
    image = picture()
    ws.add_image(image, "H5")
    ws.freeze_panes = "A4"
    wb.save(path)


if __name__ == "__main__":
    build(sys.argv[1])
