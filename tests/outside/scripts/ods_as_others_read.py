"""What openpyxl reads from an XLSX file that LibreOffice wrote, as JSON, for comparing two of them.

  ods_as_others_read.py IN.xlsx OUT.json

Per sheet: every cell's value as last computed (numbers as repr text), number format and fill
colour; the widths of the columns and the heights, fills and number formats of rows and columns
that have them; the page margins; each chart's kind and the data labels it shows. For the
workbook the defined names.
"""
import json
import sys

import openpyxl


def value_text(value):
    if isinstance(value, float):
        return repr(round(value, 9))
    if isinstance(value, (int, bool, str)) or value is None:
        return value
    return str(value)


def fill_of(styled):
    fill = styled.fill
    if not fill or not fill.fill_type or fill.fgColor is None:
        return None
    return fill.fgColor.rgb if fill.fgColor.type == "rgb" else "theme"


def labels_of(chart):
    found = {}
    sources = [getattr(chart, "dataLabels", None)]
    for series in getattr(chart, "series", []) or []:
        sources.append(getattr(series, "dLbls", None))
    for labels in sources:
        if labels is None:
            continue
        for flag in ("showVal", "showCatName", "showSerName", "showPercent"):
            if getattr(labels, flag, None):
                found[flag] = True
    return found


def sheet_entry(ws, ws_values):
    cells = {}
    for row in ws.iter_rows():
        for cell in row:
            shown = ws_values[cell.coordinate].value
            if shown is None and cell.value is None:
                continue
            cells[cell.coordinate] = {
                "value": value_text(shown),
                "format": cell.number_format,
                "fill": fill_of(cell),
            }
    columns = {}
    for key, dim in ws.column_dimensions.items():
        columns[key] = {
            "width": round(dim.width or 0, 2),
            "min": dim.min,
            "max": dim.max,
            "format": dim.number_format if dim.style_id else None,
            "fill": fill_of(dim) if dim.style_id else None,
        }
    rows = {}
    for key, dim in ws.row_dimensions.items():
        rows[str(key)] = {
            "height": dim.height,
            "custom": bool(dim.customHeight),
            "fill": fill_of(dim) if dim.s else None,
        }
    m = ws.page_margins
    charts = [{"kind": chart.tagname, "labels": labels_of(chart)} for chart in ws._charts]
    return {
        "name": ws.title,
        "cells": cells,
        "columns": columns,
        "rows": rows,
        "margins": {"top": m.top, "bottom": m.bottom, "header": m.header, "footer": m.footer},
        "charts": charts,
    }


def main():
    source, target = sys.argv[1], sys.argv[2]
    book = openpyxl.load_workbook(source)
    values = openpyxl.load_workbook(source, data_only=True)
    names = {}
    for defined in book.defined_names.definedName:
        names[defined.name] = defined.attr_text
    result = {
        "sheets": [sheet_entry(ws, values[ws.title]) for ws in book.worksheets],
        "names": names,
    }
    with open(target, "w", encoding="utf-8") as out:
        json.dump(result, out, ensure_ascii=False, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
