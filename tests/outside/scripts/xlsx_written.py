"""What openpyxl reads from an XLSX file that Quadrivon wrote, as JSON.

  xlsx_written.py IN.xlsx OUT.json

Per sheet: every cell with its value (numbers as repr text, so that every digit shows), its
formula, number format, font (name, size, bold, italic, underline, superscript or subscript,
colour) and fill, the merged ranges, the data validations, the print area and print titles;
for the workbook the defined names.
"""
import json
import sys

import openpyxl


def color(c):
    if c is None:
        return None
    if c.type == "theme":
        return {"theme": c.theme, "tint": round(c.tint or 0, 6)}
    return {"rgb": c.rgb}


def cell_entry(cell):
    value = cell.value
    entry = {"type": cell.data_type}
    if isinstance(value, float):
        entry["value"] = repr(value)
    elif isinstance(value, (int, bool, str)) or value is None:
        entry["value"] = value
    else:
        entry["value"] = str(value)
    font = cell.font
    entry["format"] = cell.number_format
    entry["font"] = {
        "name": font.name,
        "size": font.sz,
        "bold": bool(font.b),
        "italic": bool(font.i),
        "underline": font.u,
        "vertAlign": font.vertAlign,
        "color": color(font.color),
    }
    fill = cell.fill
    entry["fill"] = {"pattern": fill.fill_type, "fg": color(fill.fgColor) if fill.fill_type else None}
    entry["locked"] = bool(cell.protection.locked)
    entry["hidden"] = bool(cell.protection.hidden)
    if cell.hyperlink is not None:
        entry["link"] = cell.hyperlink.target or cell.hyperlink.location
    return entry


def sheet_entry(ws):
    cells = {}
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            cells[cell.coordinate] = cell_entry(cell)
    validations = []
    for dv in ws.data_validations.dataValidation:
        validations.append({
            "type": dv.type,
            "operator": dv.operator,
            "sqref": str(dv.sqref),
            "formula1": dv.formula1,
            "formula2": dv.formula2,
            "prompt": dv.prompt,
            "error": dv.error,
        })
    return {
        "name": ws.title,
        "state": ws.sheet_state,
        "cells": cells,
        "merges": sorted(str(r) for r in ws.merged_cells.ranges),
        "validations": validations,
        "print_area": ws.print_area,
        "print_title_rows": ws.print_title_rows,
        "print_title_cols": ws.print_title_cols,
    }


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    names = {}
    for name in wb.defined_names.definedName:
        names[name.name] = name.attr_text
    result = {"sheets": [sheet_entry(ws) for ws in wb.worksheets], "names": names, "active": wb.index(wb.active)}
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        json.dump(result, out, ensure_ascii=False, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
