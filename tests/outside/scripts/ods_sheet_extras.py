"""Sheet parts besides cells, through openpyxl, for the ODS outside checks.

  ods_sheet_extras.py write OUT.xlsx        a workbook with comments, hyperlinks, conditional
                                            formats, a print area, row and column groups and the
                                            1904 date system
  ods_sheet_extras.py dump IN.xlsx OUT.json what openpyxl reads of those parts, as JSON
"""
import json
import sys

import openpyxl
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Font, PatternFill


def write(path):
    wb = openpyxl.Workbook()
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Parts"
    for row in range(1, 11):
        ws.cell(row=row, column=1, value=row)
    ws["B1"] = "site"
    ws["B1"].hyperlink = "https://example.org/page"
    ws["A1"].comment = Comment("check this", "Ann")
    ws.conditional_formatting.add(
        "A1:A10", CellIsRule(operator="greaterThan", formula=["5"], fill=PatternFill("solid", start_color="FFFFC7CE", end_color="FFFFC7CE")))
    ws.conditional_formatting.add(
        "A1:A10", CellIsRule(operator="between", formula=["2", "4"], font=Font(bold=True)))
    ws.print_area = "A1:B10"
    ws.row_dimensions.group(3, 6, outline_level=1)
    ws.column_dimensions.group("C", "D", outline_level=1)
    wb.create_sheet("Second")["A1"] = 1
    wb.save(path)


def rule_entry(rule):
    entry = {"type": rule.type, "operator": rule.operator, "formula": list(rule.formula or [])}
    dxf = rule.dxf
    if dxf is not None:
        if dxf.fill is not None and dxf.fill.fgColor is not None:
            entry["fill"] = dxf.fill.fgColor.rgb if dxf.fill.fgColor.type == "rgb" else None
            if dxf.fill.bgColor is not None and dxf.fill.bgColor.type == "rgb" and entry["fill"] in (None, "00000000"):
                entry["fill"] = dxf.fill.bgColor.rgb
        if dxf.font is not None:
            entry["bold"] = bool(dxf.font.b)
            if dxf.font.color is not None and dxf.font.color.type == "rgb":
                entry["color"] = dxf.font.color.rgb
    return entry


def dump(path, out):
    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        comments = {}
        links = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.comment is not None:
                    comments[cell.coordinate] = {"text": cell.comment.text, "author": cell.comment.author}
                if cell.hyperlink is not None:
                    links[cell.coordinate] = cell.hyperlink.target or cell.hyperlink.location
        conditions = []
        for cf in ws.conditional_formatting:
            for rule in cf.rules:
                entry = rule_entry(rule)
                entry["sqref"] = str(cf.sqref)
                conditions.append(entry)
        sheets.append({
            "name": ws.title,
            "comments": comments,
            "links": links,
            "conditions": conditions,
            "print_area": ws.print_area,
            "row_levels": {str(r): d.outline_level for r, d in ws.row_dimensions.items() if d.outline_level},
            "col_levels": {c: d.outline_level for c, d in ws.column_dimensions.items() if d.outline_level},
        })
    result = {"sheets": sheets,
              "epoch1904": wb.epoch == openpyxl.utils.datetime.CALENDAR_MAC_1904}
    with open(out, "w", encoding="utf-8") as f:
        json.dump(result, f, ensure_ascii=False, indent=1, sort_keys=True)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        dump(sys.argv[2], sys.argv[3])
