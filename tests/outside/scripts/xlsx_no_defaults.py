"""What openpyxl reads of a workbook's page settings, chart caches and cell values, to check that
a save wrote no default the file lacked and every value the sheets show.

  xlsx_no_defaults.py dump OUT.json IN.xlsx...
        for each file, by its path, per sheet (by name):
          "page": the page elements the sheet part holds, with their attributes as written,
                  and the orientation and paper openpyxl reads (None where the file gives none)
          "charts": per chart of the sheet, per series, the point count and the points
                    (index -> value) of its values cache, and the same of its categories
          "values": how many cells hold a value that is no formula
          "cells": "A1" -> value, for the first cells of the sheet (up to 20)
"""
import json
import re
import sys
import zipfile
import posixpath

import openpyxl

PAGE = ("printOptions", "pageMargins", "pageSetup", "headerFooter", "sheetFormatPr", "sheetViews")


def sheet_parts(path):
    """The part of each worksheet by its name."""
    with zipfile.ZipFile(path) as z:
        book = z.read("xl/workbook.xml").decode("utf-8")
        rels = z.read("xl/_rels/workbook.xml.rels").decode("utf-8")
        targets = {}
        for m in re.finditer(r"<Relationship\b([^>]*)/?>", rels):
            attrs = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
            target = attrs.get("Target", "")
            targets[attrs.get("Id")] = target[1:] if target.startswith("/") else posixpath.join("xl", target)
        out = {}
        for m in re.finditer(r"<(?:\w+:)?sheet\b([^>]*)/>", book):
            attrs = dict(re.findall(r'([\w:]+)="([^"]*)"', m.group(1)))
            rid = next((v for k, v in attrs.items() if k.endswith(":id")), None)
            target = targets.get(rid)
            if target and target in z.namelist() and "worksheets/" in target:
                out[attrs["name"]] = z.read(target).decode("utf-8")
        return out


def page(part, ws):
    elements = {}
    for name in PAGE:
        m = re.search(r"<(?:\w+:)?%s\b([^>]*?)/?>" % name, part)
        if m:
            elements[name] = dict(re.findall(r'([\w:]+)="([^"]*)"', m.group(1)))
    return {"elements": elements, "orientation": ws.page_setup.orientation, "paperSize": ws.page_setup.paperSize}


def cache(ref):
    if ref is None:
        return None
    c = getattr(ref, "numCache", None) or getattr(ref, "strCache", None)
    if c is None:
        return None
    return {"count": c.ptCount, "points": {str(p.idx): p.v for p in c.pt}}


def charts(ws):
    out = []
    for chart in getattr(ws, "_charts", []):
        series = []
        for s in chart.series:
            val = s.val.numRef if s.val is not None else None
            cat = None
            if s.cat is not None:
                cat = s.cat.strRef or s.cat.numRef
            series.append({"values": cache(val), "categories": cache(cat)})
        out.append(series)
    return out


def main():
    if len(sys.argv) < 4 or sys.argv[1] != "dump":
        print(__doc__)
        return 2
    result = {}
    for path in sys.argv[3:]:
        parts = sheet_parts(path)
        wb = openpyxl.load_workbook(path)
        sheets = {}
        for ws in wb.worksheets:
            values = 0
            cells = {}
            for row in ws.iter_rows():
                for c in row:
                    if c.value is None:
                        continue
                    if not (isinstance(c.value, str) and c.value.startswith("=")) and \
                            type(c.value).__name__ != "ArrayFormula":
                        values += 1
                    if len(cells) < 20:
                        cells[c.coordinate] = c.value if isinstance(c.value, (int, float, str)) else str(c.value)
            sheets[ws.title] = {"page": page(parts.get(ws.title, ""), ws), "charts": charts(ws), "values": values,
                                "cells": cells}
        result[path] = sheets
    with open(sys.argv[2], "w") as f:
        json.dump(result, f, indent=1, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
