"""Number formats, cell lines and turns, spans of time, sheet spans and page setup, through
openpyxl, for the ODS outside checks.

  ods_print_and_formats.py write OUT.xlsx        a workbook holding them
  ods_print_and_formats.py dump IN.xlsx OUT.json what openpyxl reads of them, as JSON
"""
import datetime
import json
import sys

import openpyxl
from openpyxl.styles import Alignment, Border, Side

FORMATS = [
    (5, '0;-0;"zero";"txt: "@'),
    (150, '[>100][Green]0.0;[<0][Red]-0.0;0.00'),
    (1234567.891, '#,##0.0,'),
    (0, '0.00;-0.00;;@'),
]
BORDERS = ["thin", "medium", "thick", "dashed", "dotted", "double", "hair"]


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Print"
    for row, (value, code) in enumerate(FORMATS, start=1):
        ws.cell(row=row, column=1, value=value).number_format = code
    ws["B1"] = 1.75
    ws["B1"].number_format = "[h]:mm:ss"
    for row, style in enumerate(BORDERS, start=1):
        ws.cell(row=row, column=3, value=style).border = Border(bottom=Side(style))
    ws["D1"] = "stacked"
    ws["D1"].alignment = Alignment(text_rotation=255)
    ws["D2"] = "down"
    ws["D2"].alignment = Alignment(text_rotation=135)
    ws["D3"] = "indent"
    ws["D3"].alignment = Alignment(horizontal="left", indent=3)
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = 9
    ws.page_setup.scale = 80
    ws.page_margins.left = 0.5
    ws.page_margins.right = 0.6
    ws.page_margins.top = 1.2
    ws.page_margins.bottom = 1.1
    ws.page_margins.header = 0.4
    ws.page_margins.footer = 0.35
    ws.oddHeader.center.text = "&A report"
    ws.oddFooter.left.text = "&D"
    ws.oddFooter.right.text = "Page &P of &N"
    ws.print_options.gridLines = True
    ws.print_options.horizontalCentered = True
    other = wb.create_sheet("North")
    other["A1"] = 2
    last = wb.create_sheet("South")
    last["A1"] = 3
    ws["E1"] = "=SUM(North:South!A1)"
    wb.save(path)


def side_style(side):
    return side.style if side is not None else None


def dump(path, out):
    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                value = cell.value
                if isinstance(value, datetime.timedelta):
                    value = value.total_seconds() / 86400
                elif isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
                    value = str(value)
                cells[cell.coordinate] = {
                    "value": value,
                    "format": cell.number_format,
                    "bottom": side_style(cell.border.bottom),
                    "rotation": cell.alignment.text_rotation,
                    "indent": cell.alignment.indent,
                }
        ps, pm = ws.page_setup, ws.page_margins
        sheets.append({
            "name": ws.title,
            "cells": cells,
            "orientation": ps.orientation,
            "paper": int(ps.paperSize) if ps.paperSize is not None else None,
            "scale": int(ps.scale) if ps.scale is not None else None,
            "margins": [pm.left, pm.right, pm.top, pm.bottom, pm.header, pm.footer],
            "header": [ws.oddHeader.left.text, ws.oddHeader.center.text, ws.oddHeader.right.text],
            "footer": [ws.oddFooter.left.text, ws.oddFooter.center.text, ws.oddFooter.right.text],
            "gridlines": bool(ws.print_options.gridLines),
            "centred": bool(ws.print_options.horizontalCentered),
            "titles": [ws.print_title_rows, ws.print_title_cols],
        })
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"sheets": sheets}, f, indent=1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        dump(sys.argv[2], sys.argv[3])
