"""Conditional formats beyond comparisons, through openpyxl, for the ODS outside checks.

  ods_conditions.py write OUT.xlsx        a sheet with a formula rule, bottom three, duplicates,
                                          below average, a colour scale, a data bar and icons
  ods_conditions.py dump IN.xlsx OUT.json the rules openpyxl reads, as JSON
"""
import json
import sys

import openpyxl
from openpyxl.formatting.rule import ColorScaleRule, DataBarRule, FormulaRule, IconSetRule, Rule
from openpyxl.styles import PatternFill
from openpyxl.styles.differential import DifferentialStyle


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "K"
    for row in range(1, 11):
        for col in range(1, 5):
            ws.cell(row=row, column=col, value=(row * 3 + col) % 7)
    fill = PatternFill("solid", start_color="FFFFC7CE", end_color="FFFFC7CE")
    ws.conditional_formatting.add("A1:A10", FormulaRule(formula=["$A1>4"], fill=fill))
    ws.conditional_formatting.add("A1:A10", Rule(type="top10", rank=3, bottom=True, dxf=DifferentialStyle(fill=fill)))
    ws.conditional_formatting.add("A1:A10", Rule(type="duplicateValues", dxf=DifferentialStyle(fill=fill)))
    ws.conditional_formatting.add("A1:A10", Rule(type="aboveAverage", aboveAverage=False, dxf=DifferentialStyle(fill=fill)))
    ws.conditional_formatting.add("B1:B10", ColorScaleRule(start_type="min", start_color="FFF8696B", end_type="max",
                                                           end_color="FF63BE7B"))
    ws.conditional_formatting.add("C1:C10", DataBarRule(start_type="min", end_type="max", color="FF638EC6"))
    ws.conditional_formatting.add("D1:D10", IconSetRule("3Arrows", "percent", [0, 33, 67]))
    wb.save(path)


def color(c):
    return c.rgb if c is not None and c.type == "rgb" else None


def dump(path, out):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    rules = []
    for cf in ws.conditional_formatting:
        for rule in cf.rules:
            entry = {"sqref": str(cf.sqref), "type": rule.type}
            if rule.type == "expression":  # LibreOffice adds a formula "0" to other kinds
                entry["formula"] = list(rule.formula or [])
            if rule.type == "top10":
                entry.update(rank=rule.rank, bottom=bool(rule.bottom), percent=bool(rule.percent))
            if rule.type == "aboveAverage":
                entry["above"] = rule.aboveAverage is None or bool(rule.aboveAverage)
            if rule.colorScale is not None:
                entry["cfvo"] = [v.type for v in rule.colorScale.cfvo]
                entry["colors"] = [color(c) for c in rule.colorScale.color]
            if rule.dataBar is not None:
                entry["cfvo"] = [v.type for v in rule.dataBar.cfvo]
                entry["colors"] = [color(rule.dataBar.color)]
            if rule.iconSet is not None:
                entry["icons"] = rule.iconSet.iconSet
                entry["cfvo"] = [v.type for v in rule.iconSet.cfvo]
                entry["values"] = [str(v.val) for v in rule.iconSet.cfvo]
            if rule.dxf is not None and rule.dxf.fill is not None:
                entry["fill"] = color(rule.dxf.fill.fgColor) if color(rule.dxf.fill.fgColor) not in (None, "00000000") \
                    else color(rule.dxf.fill.bgColor)
            rules.append(entry)
    rules.sort(key=lambda e: (e["sqref"], e["type"]))
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"rules": rules}, f, indent=1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        dump(sys.argv[2], sys.argv[3])
