"""A workbook for reading printed pages back, written by openpyxl.

  print_fixture.py book OUT.xlsx
      Sheet "Print": right-aligned amounts in three font families, right-to-left numbers,
      Chinese, Japanese, Korean and emoji text, a long URL in a wrapped cell, italic and
      bold-italic text, a font with CFF outlines, header and footer font codes, and a column
      chart without cached values (openpyxl writes none).
  print_fixture.py tall OUT.xlsx ROWS
      Sheet "Tall": ROWS rows of fourteen columns, fit to one page wide and automatic tall.
"""
import sys

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Alignment, Font

AMOUNTS = [2469.0, 13579.25, 86420.5, 7531.75]
FAMILIES = ["Calibri", "Arial", "Times New Roman"]


def book(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Print"
    ws.column_dimensions["A"].width = 16
    for col in "BCD":
        ws.column_dimensions[col].width = 14
    ws.column_dimensions["E"].width = 24
    ws["A1"] = "Family"
    for c, family in enumerate(FAMILIES):
        cell = ws.cell(row=1, column=2 + c, value=family)
        cell.font = Font(name=family, bold=True)
    for r, amount in enumerate(AMOUNTS):
        ws.cell(row=2 + r, column=1, value="Item %d" % (r + 1))
        for c, family in enumerate(FAMILIES):
            cell = ws.cell(row=2 + r, column=2 + c, value=amount * (c + 1))
            cell.number_format = "#,##0.00"
            cell.font = Font(name=family)
    # Right-to-left: numbers read right to left, beside Hebrew.
    ws["A7"] = "\u05e1\u05db\u05d5\u05dd"
    ws["A7"].alignment = Alignment(readingOrder=2, horizontal="right")
    for c in range(3):
        cell = ws.cell(row=7, column=2 + c, value=4321.5 * (c + 1))
        cell.number_format = "#,##0.00"
        cell.alignment = Alignment(readingOrder=2)
    ws["A8"] = "\u4e2d\u6587 \u65e5\u672c\u8a9e \ud55c\uad6d\uc5b4"
    ws["B8"] = "Smile \U0001F600"
    ws["A9"] = "Italic words"
    ws["A9"].font = Font(name="Liberation Serif", italic=True)
    ws["B9"] = "Bold italic"
    ws["B9"].font = Font(name="Liberation Serif", bold=True, italic=True)
    ws["C9"] = "Libertine 97531"
    ws["C9"].font = Font(name="Linux Libertine O")
    ws["E1"] = "https://example.com/reports/2026/quarterly-statements?region=north&year=2026"
    ws["E1"].alignment = Alignment(wrap_text=True, vertical="top")
    ws.row_dimensions[1].height = 75
    ws["A11"] = "Month"
    ws["B11"] = "Sales"
    for r, (month, sales) in enumerate([("Jan", 120), ("Feb", 340), ("Mar", 260), ("Apr", 410)]):
        ws.cell(row=12 + r, column=1, value=month)
        ws.cell(row=12 + r, column=2, value=sales)
    chart = BarChart()
    chart.title = "Sales"
    chart.add_data(Reference(ws, min_col=2, min_row=11, max_row=15), titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=12, max_row=15))
    chart.width = 10
    chart.height = 6
    ws.add_chart(chart, "D11")
    ws.oddHeader.center.text = '&"Liberation Serif,Bold Italic"&14Quarterly &Kff0000Report'
    ws.oddFooter.left.text = "&8&UPage &P of &N"
    ws.page_setup.orientation = "landscape"
    wb.save(out)


def tall(out, rows):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Tall"
    for r in range(1, rows + 1):
        ws.append(["Row %d" % r] + [r * k for k in range(1, 13)] + ["Text %d" % r])
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    wb.save(out)


if __name__ == "__main__":
    if sys.argv[1] == "book":
        book(sys.argv[2])
    elif sys.argv[1] == "tall":
        tall(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit("unknown command")
