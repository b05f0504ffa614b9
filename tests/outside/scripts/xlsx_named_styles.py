"""A workbook with a Normal font of its own, named cell styles, styled column spans to the sheet's
last column, a base column width and a chart, written by openpyxl; and what openpyxl and
LibreOffice read back from it.

  xlsx_named_styles.py write OUT.xlsx
      Seven sheets like "Data1": a Normal style in Century Gothic 9 of family 2, character set 0
      and the theme's minor scheme (font 0 too), cell C3 in Cambria of the major scheme, cells in the
      styles Heading 1, Heading 2, Heading 3, Title and Percent, column B 20 wide, columns F to
      XFD 13 wide in a bold style, baseColWidth 10; a bar chart without title or gridlines on the
      first sheet.
  xlsx_named_styles.py read IN.xlsx OUT.json
      What openpyxl reads: the Normal font and font 0 (with their family, character set and
      scheme), the font of Data1!C3 likewise, the named styles with their fonts, the
      cells' style names, each sheet's column spans (with the bold of their style) and base width,
      and the raw `col` elements of each sheet part.
  xlsx_named_styles.py lo IN.fods OUT.json
      What LibreOffice read (from its flat ODS export): the Default style's font, the fonts of the
      five named styles, and the width in pixels of columns 1 to 12 and of the last column of
      the first sheet, with its column count.
"""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
import openpyxl.workbook.workbook as workbook_module
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Border, Font, NamedStyle, Side
from openpyxl.worksheet.dimensions import ColumnDimension

NORMAL = dict(name="Century Gothic", sz=9, family=2, charset=0, scheme="minor")
# The font of cell C3, beside the cell the test edits: the theme's heading font with a character set.
CELL_FONT = dict(name="Cambria", sz=12, family=1, charset=161, scheme="major")
STYLES = [("Heading 1", 16, Font(name="Century Gothic", size=15, bold=True)),
          ("Heading 2", 17, Font(name="Century Gothic", size=13, bold=True)),
          ("Heading 3", 18, Font(name="Century Gothic", size=11, bold=True)),
          ("Title", 15, Font(name="Cambria", size=18)),
          ("Percent", 5, Font(**NORMAL))]


def write(out):
    # openpyxl takes font 0 and the Normal style's font from this one.
    workbook_module.DEFAULT_FONT = Font(**NORMAL)
    wb = openpyxl.Workbook()
    for name, builtin, font in STYLES:
        style = NamedStyle(name=name, builtinId=builtin, font=font)
        if name == "Percent":
            style.number_format = "0%"
        if name == "Heading 1":
            style.border = Border(bottom=Side(style="thick", color="FF4472C4"))
        wb.add_named_style(style)
    for index in range(7):
        ws = wb.active if index == 0 else wb.create_sheet()
        ws.title = "Data%d" % (index + 1)
        for row, (name, _, _) in enumerate(STYLES, start=1):
            ws.cell(row=row, column=1, value=0.25 * row if name == "Percent" else name).style = name
            ws.cell(row=row, column=2, value=row * 10)
            ws.cell(row=row, column=3, value=row * 3)
        ws["C3"].font = Font(**CELL_FONT)
        ws.column_dimensions["B"].width = 20
        span = ColumnDimension(ws, index="F", width=13)
        span.min, span.max = 6, 16384
        span.font = Font(name="Century Gothic", size=9, bold=True)
        ws.column_dimensions["F"] = span
        ws.sheet_format.baseColWidth = 10
        if index == 0:
            chart = BarChart()
            chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=5))
            chart.title = None
            chart.y_axis.majorGridlines = None
            ws.add_chart(chart, "H2")
    wb.save(out)


def font_of(font):
    return [font.name, float(font.sz or 0), bool(font.b)]


def details_of(font):
    return [font.family, font.charset, font.scheme]


def read(path, out):
    wb = openpyxl.load_workbook(path)
    result = {
        "normal": font_of(wb._named_styles["Normal"].font),
        "font0": font_of(wb._fonts[0]),
        "normal_details": details_of(wb._named_styles["Normal"].font),
        "font0_details": details_of(wb._fonts[0]),
        "cell_font": font_of(wb.worksheets[0]["C3"].font) + details_of(wb.worksheets[0]["C3"].font),
        "styles": {s.name: font_of(s.font) + [s.number_format] for s in wb._named_styles},
        "sheets": {},
    }
    for ws in wb.worksheets:
        spans = []
        for key, dim in sorted(ws.column_dimensions.items(), key=lambda kv: kv[1].min or 0):
            if dim.min is None:
                continue
            spans.append([dim.min, dim.max, dim.width, bool(dim.font.b) if dim.has_style else None])
        result["sheets"][ws.title] = {
            "cells": [ws.cell(row=r, column=1).style for r in range(1, 6)],
            "spans": spans,
            "base": ws.sheet_format.baseColWidth,
        }
    with zipfile.ZipFile(path) as z:
        names = [n for n in z.namelist() if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", n)]
        result["cols"] = {n: re.findall(r"<col [^>]*>", z.read(n).decode()) for n in sorted(names)}
    with open(out, "w") as f:
        json.dump(result, f, indent=1)


NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
}


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def length_px(text):
    value, unit = re.fullmatch(r"([0-9.]+)([a-z]+)", text).groups()
    per_inch = {"in": 1, "cm": 2.54, "mm": 25.4, "pt": 72}[unit]
    return round(float(value) / per_inch * 96)


def lo(path, out):
    root = ET.parse(path).getroot()
    # Styles name a font face by a name of the document's own ("Century Gothic1"); its family is the font.
    faces = {face.get(q("style", "name")): face.get(q("svg", "font-family"), "").strip("'")
             for face in root.iter(q("style", "font-face"))}
    cell_styles, column_widths = {}, {}
    for style in root.iter(q("style", "style")):
        family = style.get(q("style", "family"))
        name = style.get(q("style", "display-name")) or style.get(q("style", "name"))
        if family == "table-cell":
            text = style.find(q("style", "text-properties"))
            if text is not None:
                face = text.get(q("style", "font-name"))
                cell_styles[name] = [faces.get(face, face), text.get(q("fo", "font-size")),
                                     text.get(q("fo", "font-weight"))]
        elif family == "table-column":
            props = style.find(q("style", "table-column-properties"))
            if props is not None and props.get(q("style", "column-width")):
                column_widths[style.get(q("style", "name"))] = length_px(props.get(q("style", "column-width")))
    table = next(root.iter(q("table", "table")))
    columns = []
    for child in table:  # the sheet's own columns, not those of the chart inside it
        if child.tag == q("table", "table-column"):
            columns.append(child)
        elif child.tag in (q("table", "table-columns"), q("table", "table-header-columns")):
            columns.extend(c for c in child if c.tag == q("table", "table-column"))
    widths = []
    for column in columns:
        repeat = int(column.get(q("table", "number-columns-repeated"), "1"))
        widths.extend([column_widths.get(column.get(q("table", "style-name")))] * repeat)
    result = {
        "default": cell_styles.get("Default"),
        # LibreOffice keeps the spreadsheet's built-in styles under names of their own.
        "styles": {name: cell_styles.get("Excel Built-in " + name, cell_styles.get(name)) for name, _, _ in STYLES},
        "widths": widths[:12],
        "last": widths[-1] if widths else None,
        "columns": len(widths),
    }
    with open(out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    {"write": write, "read": read, "lo": lo}[sys.argv[1]](*sys.argv[2:])
