"""What openpyxl reads of the settings, cells and formats a load and a save must keep as the file
had them, for comparing a workbook with our copy of it.

  xlsx_as_read.py dump OUT.json IN.xlsx...   (or @LIST, a file naming one workbook a line)
        for each file, by its path: the calculation settings, the palette, the program named in
        docProps/app.xml, and per sheet the default sizes, the paper, the headers and footers,
        the links, the array formulas, the merged ranges, and per cell its value or formula, number
        format, font, fill and border, every colour resolved to RGB through the file's palette

A setting the file does not give is dumped as the value a reader takes for it, so that a file
that names a default and one that leaves it out read alike.
"""
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.styles.colors import COLOR_INDEX


def rgb(c, palette):
    if c is None:
        return None
    if c.type == "rgb":
        return str(c.rgb)[-6:].upper()
    if c.type == "indexed":
        index = c.indexed
        if index is not None and 0 <= index < len(palette):
            return str(palette[index])[-6:].upper()
        if index in (64, 65):  # the system's foreground and background
            return "000000" if index == 64 else "FFFFFF"
        return "indexed:%s" % index
    if c.type == "theme":
        return "theme%d/%.3f" % (c.theme, c.tint or 0)
    return None


def app_properties(path):
    with zipfile.ZipFile(path) as z:
        if "docProps/app.xml" not in z.namelist():
            return {}
        text = z.read("docProps/app.xml").decode("utf-8", "replace")
    out = {}
    for key in ("Application", "AppVersion"):
        m = re.search(r"<(?:\w+:)?%s>([^<]*)</(?:\w+:)?%s>" % (key, key), text)
        out[key] = m.group(1) if m else None
    return out


def calculation(wb, path):
    with zipfile.ZipFile(path) as z:
        has = b"<calcPr" in z.read("xl/workbook.xml") or b":calcPr" in z.read("xl/workbook.xml")
    c = wb.calculation if has else None

    def get(name, default):
        value = getattr(c, name, None) if c is not None else None
        return default if value is None else value
    return {"calcMode": get("calcMode", "auto"), "refMode": get("refMode", "A1"), "iterate": bool(get("iterate", False)),
            "iterateCount": get("iterateCount", 100), "iterateDelta": get("iterateDelta", 0.001),
            "calcOnSave": bool(get("calcOnSave", True)), "fullPrecision": bool(get("fullPrecision", True))}


def header_footer(hf):
    out = {}
    for name in ("oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"):
        part = getattr(hf, name, None)
        if part is None:
            continue
        texts = [getattr(part, side).text for side in ("left", "center", "right")]
        if any(texts):
            out[name] = texts
    return out


def cell_format(cell, palette):
    font, fill, border = cell.font, cell.fill, cell.border
    out = {"numFmt": cell.number_format,
           "font": [font.name, font.sz or 11.0, bool(font.b), bool(font.i), font.u, bool(font.strike),
                    rgb(font.color, palette) or "000000"]}  # no colour: text shows black
    if fill is not None and fill.fill_type:
        # A solid fill paints with its pattern colour alone.
        out["fill"] = [fill.fill_type, rgb(fill.fgColor, palette)] + \
            ([] if fill.fill_type == "solid" else [rgb(fill.bgColor, palette)])
    sides = {}
    for side in ("left", "right", "top", "bottom"):
        s = getattr(border, side)
        if s is not None and s.style:
            sides[side] = [s.style, rgb(s.color, palette) or "000000"]  # no colour: drawn black
    if sides:
        out["border"] = sides
    a = cell.alignment
    align = [a.horizontal, None if a.vertical == "bottom" else a.vertical, bool(a.wrap_text), a.indent or 0,
             a.textRotation or 0]  # bottom is where text stands unless told otherwise
    if align != [None, None, False, 0, 0]:
        out["align"] = align
    return out


def formula_text(formula):
    """The formula without the blanks between its tokens (those inside texts stay): openpyxl
    writes the members of a shared formula with its own spacing."""
    parts = formula.split('"')
    return '"'.join(re.sub(r"\s+", "", p) if i % 2 == 0 else p for i, p in enumerate(parts))


def sheet_dump(ws, palette):
    fmt = ws.sheet_format
    setup = ws.page_setup
    out = {
        "defaultColWidth": fmt.defaultColWidth,
        "baseColWidth": fmt.baseColWidth if fmt.baseColWidth not in (None, 8) else None,
        "defaultRowHeight": fmt.defaultRowHeight,
        "paperSize": setup.paperSize,
        "orientation": setup.orientation if setup.orientation not in (None, "default", "portrait") else None,
        "scale": setup.scale if setup.scale not in (None, 100) else None,
        "headerFooter": header_footer(ws.HeaderFooter),
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "arrays": sorted("%s %s" % (k, v.get("ref")) for k, v in ws.formula_attributes.items()
                         if v.get("t") == "array"),
        "links": sorted([c.hyperlink.ref or c.coordinate, c.hyperlink.target, c.hyperlink.location,
                         c.hyperlink.tooltip] for row in ws.iter_rows() for c in row if c.hyperlink is not None),
        "widths": {k: round(d.width, 2) for k, d in ws.column_dimensions.items() if d.customWidth},
        "cells": {},
    }
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and c.style_id == 0:
                continue
            value = c.value
            if not isinstance(value, (int, float, str, bool)) and value is not None:
                value = str(value)
            if isinstance(value, str) and value.startswith("="):
                value = formula_text(value)
            fmt = cell_format(c, palette)
            # An empty cell shows only its fill and borders.
            if value is None and "fill" not in fmt and "border" not in fmt:
                continue
            out["cells"][c.coordinate] = {"value": value, "format": fmt}
    return out


def dump(paths):
    out = {}
    for path in paths:
        wb = openpyxl.load_workbook(path)
        palette = list(wb._colors) if wb._colors else list(COLOR_INDEX)
        out[path] = {
            "calculation": calculation(wb, path),
            "palette": None if list(palette) == list(COLOR_INDEX) else [str(c)[-6:].upper() for c in palette],
            "app": app_properties(path),
            "names": sorted("%s=%s" % (n.name, n.attr_text) for n in wb.defined_names.definedName),
            "sheets": {ws.title: sheet_dump(ws, palette) for ws in wb.worksheets},
        }
    return out


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "dump":
        paths = []
        for arg in sys.argv[3:]:
            if arg.startswith("@"):
                with open(arg[1:]) as f:
                    paths += [line.rstrip("\n") for line in f if line.strip()]
            else:
                paths.append(arg)
        with open(sys.argv[2], "w") as f:
            json.dump(dump(paths), f, sort_keys=True, default=str)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
