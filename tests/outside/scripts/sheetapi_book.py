"""What openpyxl reads from a workbook built through the sheet authoring façade, as JSON.

  sheetapi_book.py IN.xlsx OUT.json

For the first sheet: every cell (value, formula, number format, font, fill, borders, alignment,
hyperlink, comment), merged ranges, column widths, tables, data validations, conditional
formats, frozen panes and the print area.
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


def side(s):
    return {"style": s.style, "color": color(s.color) if s.style else None}


def cell_entry(cell):
    value = cell.value
    entry = {"value": value if isinstance(value, (int, bool, str)) or value is None else repr(value)}
    entry["format"] = cell.number_format
    font = cell.font
    entry["font"] = {"name": font.name, "size": font.sz, "bold": bool(font.b), "italic": bool(font.i),
                     "underline": font.u, "color": color(font.color)}
    entry["fill"] = {"pattern": cell.fill.fill_type,
                     "fg": color(cell.fill.fgColor) if cell.fill.fill_type else None}
    b = cell.border
    entry["border"] = {"left": side(b.left), "right": side(b.right), "top": side(b.top), "bottom": side(b.bottom)}
    a = cell.alignment
    entry["align"] = {"horizontal": a.horizontal, "vertical": a.vertical, "wrap": bool(a.wrap_text)}
    if cell.hyperlink is not None:
        entry["link"] = cell.hyperlink.target or cell.hyperlink.location
    if cell.comment is not None:
        entry["comment"] = {"text": cell.comment.text, "author": cell.comment.author}
    return entry


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    ws = book.worksheets[0]
    out = {"title": ws.title, "cells": {}}
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is not None or cell.has_style or cell.hyperlink is not None:
                out["cells"][cell.coordinate] = cell_entry(cell)
    out["merged"] = sorted(str(r) for r in ws.merged_cells.ranges)
    out["widths"] = {k: round(v.width, 2) for k, v in ws.column_dimensions.items() if v.customWidth}
    out["tables"] = {t.name: {"ref": t.ref, "header": t.headerRowCount != 0} for t in ws.tables.values()}
    out["validations"] = [{"type": dv.type, "sqref": str(dv.sqref), "formula1": dv.formula1,
                           "operator": dv.operator, "prompt": dv.prompt}
                          for dv in ws.data_validations.dataValidation]
    cfs = []
    for rng, rules in ws.conditional_formatting._cf_rules.items():
        for rule in rules:
            dxf = rule.dxf
            cfs.append({"sqref": str(rng.sqref), "type": rule.type, "operator": rule.operator,
                        "formula": list(rule.formula or []), "stop": bool(rule.stopIfTrue),
                        "fill": color(dxf.fill.fgColor) if dxf is not None and dxf.fill is not None else None,
                        "bold": bool(dxf.font.b) if dxf is not None and dxf.font is not None else False})
    out["conditional"] = cfs
    out["freeze"] = ws.freeze_panes
    out["print_area"] = ws.print_area
    json.dump(out, open(sys.argv[2], "w"), indent=1, sort_keys=True)


main()
