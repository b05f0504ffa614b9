"""What openpyxl writes and what it reads back, for the XLSX reader's outside checks.

  xlsx_features.py write OUT.xlsx   writes a workbook with one of every feature the reader keeps
  xlsx_features.py dump IN.xlsx OUT.json
                                    writes what openpyxl reads from any package as JSON, with
                                    the result a formula cell keeps ("cached", null for none)

Colours are dumped as openpyxl holds them, except that legacy indexed colours are resolved
through openpyxl's own palette, so that the palette is checked against a second source.
"""
import datetime
import json
import sys

import openpyxl
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.styles.colors import COLOR_INDEX
from openpyxl.utils.datetime import to_excel
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.hyperlink import Hyperlink
from openpyxl.worksheet.table import Table, TableStyleInfo


def write_values(ws):
    rows = [
        ("Hello", "=A2*2", 0.5, "0.00%"),
        (42, "=SUM(A2:A3)", 1234.5, "#,##0.00"),
        (3.14159265358979, '=A1&"!"', datetime.date(2024, 2, 29), "yyyy-mm-dd"),
        (-1e-7, "=Data!B2+1", -1234.5, '"$"#,##0.00_);[Red]\\("$"#,##0.00\\)'),
        (True, "=MyConst*2", 12345.678, "0.00E+00"),
        (False, "=IF(A5,\"yes\",\"no\")", "text", "@"),
        (datetime.datetime(2024, 1, 15, 12, 30), "=SUM(MyRange)", 0.75, "h:mm AM/PM"),
        (1.5e300, "=A2/0", 7, "0"),
        ("Ünïcödé ✓ 𝄞", "=Secret!A1", 45000, "d-mmm-yy"),
        ("line1\nline2", None, None, None),
        ("#N/A", None, None, None),
        ("00123", None, None, None),
        (123456789012, None, None, None),
        (datetime.time(6, 0), None, None, None),
        ("  padded  ", None, None, None),
    ]
    for r, (a, b, c, fmt) in enumerate(rows, start=1):
        ws.cell(r, 1, a)
        if b is not None:
            ws.cell(r, 2, b)
        if c is not None:
            cell = ws.cell(r, 3, c)
            cell.number_format = fmt
    ws.merge_cells("E1:F2")
    ws.merge_cells("E4:E6")
    ws.column_dimensions["A"].width = 24.5
    ws.column_dimensions["C"].width = 12
    ws.column_dimensions["G"].hidden = True
    ws.row_dimensions[3].height = 30
    ws.row_dimensions[9].height = 7.5
    ws.row_dimensions[12].hidden = True
    ws["H1"].hyperlink = "https://example.com/a?b=c&d=e"
    ws["H1"].value = "link"
    ws["H2"].value = "inside"
    ws["H2"].hyperlink = Hyperlink(ref="H2", location="Data!A1", display="inside")
    ws.print_area = "A1:C10"
    ws.freeze_panes = "B2"


def write_styles(ws):
    red = "FFFF0000"
    fonts = [
        Font(name="Arial", size=14, bold=True, color=red),
        Font(italic=True, underline="single"),
        Font(underline="double", strike=True, color="FF0070C0"),
        Font(vertAlign="superscript", name="Times New Roman", size=9),
        Font(vertAlign="subscript", color=openpyxl.styles.colors.Color(theme=4, tint=0.3999)),
        Font(color=openpyxl.styles.colors.Color(indexed=10)),
        Font(name="Courier New", size=10.5, bold=True, italic=True),
    ]
    for r, font in enumerate(fonts, start=1):
        ws.cell(r, 1, "font %d" % r).font = font
    fills = [
        PatternFill("solid", fgColor="FFFFFF00"),
        PatternFill("gray125"),
        PatternFill("darkGray", fgColor="FF00FF00", bgColor="FF0000FF"),
        PatternFill("lightHorizontal", fgColor="FF800080"),
        PatternFill("solid", fgColor=openpyxl.styles.colors.Color(indexed=22)),
        PatternFill("solid", fgColor=openpyxl.styles.colors.Color(theme=5, tint=-0.25)),
    ]
    for r, fill in enumerate(fills, start=1):
        ws.cell(r, 2, r).fill = fill
    sides = ["thin", "medium", "thick", "dashed", "dotted", "double", "hair"]
    for r, style in enumerate(sides, start=1):
        ws.cell(r, 3, style).border = Border(
            left=Side(style=style, color="FF112233"), top=Side(style=style),
            right=Side(style="thin", color=openpyxl.styles.colors.Color(indexed=12)),
            bottom=Side(style=style, color="FFAABBCC"))
    aligns = [
        Alignment(horizontal="center", vertical="center"),
        Alignment(horizontal="right", vertical="top", wrap_text=True),
        Alignment(horizontal="left", indent=3),
        Alignment(text_rotation=45, shrink_to_fit=True),
        Alignment(horizontal="justify", vertical="bottom"),
    ]
    for r, align in enumerate(aligns, start=1):
        ws.cell(r, 4, "align %d" % r).alignment = align
    validations = [
        DataValidation(type="list", formula1='"a,b,c"', allow_blank=True, sqref="F1:F5"),
        DataValidation(type="whole", operator="between", formula1="1", formula2="10", sqref="G1:G3 G7",
                       showErrorMessage=True, errorTitle="Out of range", error="Type 1 to 10", errorStyle="warning"),
        DataValidation(type="decimal", operator="greaterThan", formula1="0.5", sqref="H1",
                       showInputMessage=True, promptTitle="Hint", prompt="More than a half"),
        DataValidation(type="textLength", operator="lessThanOrEqual", formula1="5", sqref="H2"),
        DataValidation(type="custom", formula1="ISNUMBER(H3)", sqref="H3", errorStyle="information"),
        DataValidation(type="date", operator="notBetween", formula1="45000", formula2="45100", sqref="H4"),
    ]
    for dv in validations:
        ws.add_data_validation(dv)


def write_data(ws):
    ws.append(["Region", "Amount", "Units"])
    for row in [("North", 10.5, 3), ("South", 20.25, 4), ("East", 30, 5), ("West", 40.125, 6)]:
        ws.append(row)
    table = Table(displayName="Sales", ref="A1:C5")
    table.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    ws.add_table(table)
    ws.print_title_rows = "1:2"
    ws.print_title_cols = "A:B"
    ws.column_dimensions["B"].width = 3.5


def write(path):
    wb = openpyxl.Workbook()
    write_values(wb.active)
    wb.active.title = "Values"
    write_styles(wb.create_sheet("Styles"))
    write_data(wb.create_sheet("Data"))
    secret = wb.create_sheet("Secret")
    secret["A1"] = "hidden value"
    secret.sheet_state = "hidden"
    wb.create_sheet("Empty sheet")
    wb.defined_names.append(DefinedName("MyConst", attr_text="5"))
    wb.defined_names.append(DefinedName("MyRange", attr_text="Data!$B$2:$B$5"))
    wb.active = 2
    wb.save(path)


# ---------------------------------------------------------------- dump

def color(c):
    if c is None:
        return None
    if c.type == "rgb":
        return {"rgb": c.rgb}
    if c.type == "theme":
        return {"theme": c.theme, "tint": c.tint}
    if c.type == "indexed":
        if 0 <= c.indexed < len(COLOR_INDEX):
            return {"rgb": COLOR_INDEX[c.indexed], "indexed": c.indexed}
        return {"indexed": c.indexed}
    return None


def cell_value(cell):
    v = cell.value
    if cell.data_type == "f":
        return "f", v
    if isinstance(v, bool):
        return "b", v
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
        return "n", to_excel(v)
    if isinstance(v, datetime.timedelta):
        return "n", v.total_seconds() / 86400
    if isinstance(v, (int, float)):
        return "n", v
    if cell.data_type == "e":
        return "e", v
    return "s", v


def cell_dump(cell, cached):
    kind, value = cell_value(cell)
    f, fill, b, a = cell.font, cell.fill, cell.border, cell.alignment
    return {
        "ref": cell.coordinate, "row": cell.row, "col": cell.column, "kind": kind, "value": value,
        "cached": list(cell_value(cached)) if kind == "f" and cached.value is not None else None,
        "number_format": cell.number_format,
        "font": {"name": f.name, "size": f.sz, "b": bool(f.b), "i": bool(f.i), "u": f.u, "strike": bool(f.strike),
                 "vertAlign": f.vertAlign, "color": color(f.color)},
        "fill": {"type": getattr(fill, "patternType", None) if fill.tagname == "patternFill" else "gradient",
                 "fg": color(getattr(fill, "fgColor", None)), "bg": color(getattr(fill, "bgColor", None))},
        "border": {side: {"style": getattr(b, side).style, "color": color(getattr(b, side).color)}
                   for side in ("left", "top", "right", "bottom")},
        "align": {"h": a.horizontal, "v": a.vertical, "wrap": bool(a.wrap_text), "indent": a.indent,
                  "rotation": a.text_rotation, "shrink": bool(a.shrink_to_fit)},
    }


def validation_dump(dv):
    return {"sqref": str(dv.sqref), "type": dv.type, "operator": dv.operator, "formula1": dv.formula1,
            "formula2": dv.formula2, "allow_blank": bool(dv.allow_blank),
            "show_error": bool(dv.showErrorMessage), "show_input": bool(dv.showInputMessage),
            "error_title": dv.errorTitle, "error": dv.error, "error_style": dv.errorStyle,
            "prompt_title": dv.promptTitle, "prompt": dv.prompt}


def joined(value):
    if isinstance(value, (list, tuple)):
        return ",".join(value)
    return value


def sheet_dump(ws, values):
    cells = [cell_dump(c, values[c.coordinate]) for row in ws.iter_rows() for c in row
             if c.value is not None or c.has_style]
    links = {}
    for row in ws.iter_rows():
        for c in row:
            if c.hyperlink is not None:
                h = c.hyperlink
                # A place in the workbook as "#" and the place; an address with its place after "#".
                links[c.coordinate] = (h.target + ("#" + h.location if h.location else "")) if h.target \
                    else "#" + h.location
    return {
        "name": ws.title, "state": ws.sheet_state, "cells": cells,
        "merges": [str(m) for m in ws.merged_cells.ranges],
        "validations": [validation_dump(dv) for dv in ws.data_validations.dataValidation],
        "hyperlinks": links,
        "columns": {k: {"min": d.min, "max": d.max, "width": d.width, "custom": bool(d.customWidth),
                        "hidden": bool(d.hidden)} for k, d in ws.column_dimensions.items()},
        "rows": {str(k): {"height": d.ht, "hidden": bool(d.hidden)} for k, d in ws.row_dimensions.items()},
        "tables": [{"name": t.name, "display": t.displayName, "ref": t.ref, "header_rows": t.headerRowCount,
                    "totals_rows": t.totalsRowCount or 0, "columns": [c.name for c in t.tableColumns]}
                   for t in ws.tables.values()],
        "print_area": joined(ws.print_area), "print_title_rows": ws.print_title_rows,
        "print_title_cols": ws.print_title_cols, "freeze": ws.freeze_panes,
    }


def dump(path, out):
    wb = openpyxl.load_workbook(path)
    cached = openpyxl.load_workbook(path, data_only=True)
    data = {
        "active": wb.index(wb.active),
        "names": [{"name": d.name, "value": d.attr_text, "local": d.localSheetId}
                  for d in wb.defined_names.definedName],
        "sheets": [sheet_dump(ws, cached[ws.title]) for ws in wb.worksheets],
    }
    with open(out, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        dump(sys.argv[2], sys.argv[3])
