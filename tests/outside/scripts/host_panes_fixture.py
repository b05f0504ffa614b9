"""The workbooks of the hosts' split-pane and filter-button window tests, written by openpyxl as
another program would:
- PANES.xlsx: a sheet split in four panes (three default columns and five default rows lead; the
  bottom right pane starts at AD61, the view itself at A1) with a coloured cell at the first cell
  each pane shows: A1 red, AD1 magenta, A61 green, AD61 blue;
- FILTER.xlsx: an auto-filter over A1:A4 (the header "Key", then b, a, c).

usage: host_panes_fixture.py PANES.xlsx FILTER.xlsx
"""
import sys

import openpyxl
from openpyxl.styles import PatternFill
from openpyxl.worksheet.views import Pane

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Panes"
for ref, colour in (("A1", "FF0000"), ("AD1", "FF00FF"), ("A61", "00C000"), ("AD61", "0000FF")):
    sheet[ref].fill = PatternFill("solid", fgColor=colour)
sheet["BZ300"] = "end"  # room to scroll every pane
# 192 by 100 pixels at 96 DPI, in twentieths of a point.
sheet.sheet_view.pane = Pane(xSplit=2880, ySplit=1500, topLeftCell="AD61", activePane="bottomRight", state="split")
sheet.sheet_view.selection[0].pane = "bottomRight"
sheet.sheet_view.selection[0].activeCell = "AD61"
sheet.sheet_view.selection[0].sqref = "AD61"
book.save(sys.argv[1])

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Filter"
for row, text in enumerate(("Key", "b", "a", "c"), start=1):
    sheet.cell(row, 1, text)
sheet.auto_filter.ref = "A1:A4"
book.save(sys.argv[2])
