"""Number styles, array formulas, scoped names, rule bounds, icon sets and scatter charts, through
openpyxl, for the ODS checks against LibreOffice.

  ods_libreoffice_forms.py write OUT.xlsx        the fixture LibreOffice turns into an ODS
  ods_libreoffice_forms.py dump IN.xlsx OUT.json what openpyxl (and the chart parts) hold of those
"""
import datetime
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.chart import Reference, ScatterChart, Series
from openpyxl.chart.series import SeriesLabel
from openpyxl.formatting.rule import CellIsRule, IconSetRule
from openpyxl.styles import Font, PatternFill
from openpyxl.workbook.defined_name import DefinedName


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = 3.25
    ws["A1"].font = Font(bold=True)
    ws["A2"] = datetime.datetime(2024, 3, 1)
    ws["A2"].number_format = "m/d/yyyy;@"
    ws["A3"] = datetime.time(9, 0)
    ws["A3"].number_format = "h:mm;@"
    ws["C5"] = "Other"
    for row, (x, y, z) in enumerate([(1, 2, 5), (2, 4, 6), (4, 9, 7), (8, 3, 8)], start=6):
        ws.cell(row, 1, x)
        ws.cell(row, 2, y)
        ws.cell(row, 3, z)
    ws["C1"] = 10
    ws["D1"] = 5
    ws["H1"] = "=A6:A9*2"
    ws.formula_attributes = {"H1": {"t": "array", "ref": "H1:H4"}}
    ws.conditional_formatting.add(
        "D1:D9", CellIsRule(operator="greaterThan", formula=["$C$1"], fill=PatternFill("solid", bgColor="FFFF0000")))
    ws.conditional_formatting.add("B6:B9", IconSetRule("3Arrows", "percent", [0, 33, 67]))
    chart = ScatterChart()
    first = Series(Reference(ws, min_col=2, min_row=6, max_row=9), Reference(ws, min_col=1, min_row=6, max_row=9))
    first.tx = SeriesLabel(v="Literal name")
    chart.series.append(first)
    chart.series.append(Series(Reference(ws, min_col=3, min_row=5, max_row=9),
                               Reference(ws, min_col=1, min_row=6, max_row=9), title_from_data=True))
    ws.add_chart(chart, "J2")
    other = wb.create_sheet("Other")
    other["A1"] = 1
    wb.defined_names.append(DefinedName("GlobalN", attr_text="Data!$A$1"))
    wb.defined_names.append(DefinedName("LocalMixed", attr_text="Other!$A$1", localSheetId=1))
    wb.save(path)


def color(c):
    if c is None or c.type != "rgb":
        return None
    return c.rgb


def dump(path, out):
    wb = openpyxl.load_workbook(path)
    result = {"names": [], "sheets": []}
    for d in wb.defined_names.definedName:
        result["names"].append({"name": d.name, "local": d.localSheetId, "value": d.attr_text})
    for ws in wb.worksheets:
        sheet = {"name": ws.title, "cells": {}, "arrays": {}, "rules": []}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None and c.fill.fill_type is None:
                    continue
                sheet["cells"][c.coordinate] = {
                    "value": c.value if isinstance(c.value, (int, float, str)) else str(c.value),
                    "format": c.number_format,
                    "fill": color(c.fill.fgColor) if c.fill.fill_type else None,
                    "font": color(c.font.color) if c.font and c.font.color else None,
                }
        for coordinate, attributes in ws.formula_attributes.items():
            sheet["arrays"][coordinate] = attributes.get("ref")
        for cf in ws.conditional_formatting:
            for rule in cf.rules:
                entry = {"sqref": str(cf.sqref), "type": rule.type, "formula": list(rule.formula or [])}
                if rule.iconSet is not None:
                    entry["icons"] = rule.iconSet.iconSet
                    entry["cfvo"] = [[v.type, v.val] for v in rule.iconSet.cfvo]
                sheet["rules"].append(entry)
        result["sheets"].append(sheet)
    # The series of the charts: their names (a reference or a text) and where their values lie.
    charts = []
    with zipfile.ZipFile(path) as z:
        for name in sorted(n for n in z.namelist() if re.match(r"xl/charts/chart\d+\.xml$", n)):
            xml = z.read(name).decode("utf-8")
            series = []
            for ser in re.findall(r"<c:ser>(.*?)</c:ser>", xml, re.S):
                tx = re.search(r"<c:tx>(.*?)</c:tx>", ser, re.S)
                title = None
                if tx:
                    ref = re.search(r"<c:f>(.*?)</c:f>", tx.group(1), re.S)
                    value = re.search(r"<c:v>(.*?)</c:v>", tx.group(1), re.S)
                    title = {"ref": ref.group(1) if ref else None, "text": value.group(1) if value else None}
                xval = re.search(r"<c:xVal>.*?<c:f>(.*?)</c:f>", ser, re.S)
                yval = re.search(r"<c:yVal>.*?<c:f>(.*?)</c:f>", ser, re.S)
                series.append({"title": title, "x": xval.group(1) if xval else None, "y": yval.group(1) if yval else None})
            charts.append({"scatter": "<c:scatterChart>" in xml, "series": series})
    result["charts"] = charts
    with open(out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        dump(sys.argv[2], sys.argv[3])
