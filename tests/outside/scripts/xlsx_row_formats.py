"""A sheet whose rows carry formats and heights of their own, written by openpyxl; and what
openpyxl reads back of them.

  xlsx_row_formats.py write OUT.xlsx
      Sheet "Rows": row 2 with a yellow fill and a value in A2, row 4 with a percent format and
      no cells, row 6 with a blue fill and a cell B6 of the default format, rows 7 and 8 20 and
      15 points high by hand, row 9 30 points high with no customHeight (as the row's contents gave it, the way
      Excel writes such rows), column C with a green fill and C8 a cell of the default format in
      it, value 1 in A10.
  xlsx_row_formats.py read IN.xlsx OUT.json
      What openpyxl reads: per row with a dimension, its format's fill colour and number format
      when the row has a format of its own, and its height; the fill colour and number format of
      B6 and C8.
"""
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.styles import PatternFill


def fill(ARgb):
    return PatternFill(fill_type="solid", start_color=ARgb, end_color=ARgb)


def write(APath):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Rows"
    sheet["A2"] = "in a yellow row"
    sheet.row_dimensions[2].fill = fill("FFFFFF00")
    sheet.row_dimensions[4].number_format = "0.00%"
    sheet.row_dimensions[6].fill = fill("FF0000FF")
    sheet.row_dimensions[8].height = 15  # so that row 8 is written, to take C8
    sheet.row_dimensions[7].height = 20
    sheet.row_dimensions[9].height = 30
    sheet.column_dimensions["C"].fill = fill("FF00FF00")
    sheet["A10"] = 1
    book.save(APath)
    # Row 9's height is the one its contents gave it: written without customHeight.
    with zipfile.ZipFile(APath) as source:
        parts = {name: source.read(name) for name in source.namelist()}
    part = "xl/worksheets/sheet1.xml"
    text = parts[part].decode("utf-8")
    text, count = re.subn(r'(<row r="9"[^>]*?) customHeight="1"', r"\1", text)
    assert count == 1, text
    # openpyxl leaves out empty cells: B6 and C8 go in as cells of the default format (s="0").
    for ref in ("B6", "C8"):
        text, count = re.subn(rf'(<row r="{ref[1:]}"[^>]*>)', rf'\1<c r="{ref}" s="0"/>', text)
        assert count == 1, text
    parts[part] = text.encode("utf-8")
    with zipfile.ZipFile(APath, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in parts.items():
            target.writestr(name, data)


def colour(AFill):
    if AFill is None or AFill.fill_type is None:
        return None
    return AFill.fgColor.rgb


def read(APath, AOut):
    book = openpyxl.load_workbook(APath)
    sheet = book["Rows"]
    rows = {}
    for index, dimension in sorted(sheet.row_dimensions.items()):
        entry = {"height": dimension.height}
        if dimension.customFormat:
            entry["fill"] = colour(dimension.fill)
            entry["format"] = dimension.number_format
        rows[str(index)] = entry
    cells = {}
    for ref in ("B6", "C8"):
        cell = sheet[ref]
        cells[ref] = [colour(cell.fill), cell.number_format]
    with open(AOut, "w") as out:
        json.dump({"rows": rows, "cells": cells}, out, indent=1, sort_keys=True)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read(sys.argv[2], sys.argv[3])
