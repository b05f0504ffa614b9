"""What openpyxl reads from XLSX files (LibreOffice's conversions of our ODS files, or the
originals they came from), as one JSON document, for comparing computed values.

  ods_as_libreoffice_computes.py OUT.json IN1.xlsx [IN2.xlsx ...]

Per input file (keyed by its path): per sheet, every cell's value as last computed (numbers as
floats, errors and texts as text) and whether it wraps; each formula cell's formula; the
conditional formats (ranges, type, operator, formulas); the workbook's iteration settings.
"""
import json
import sys

import openpyxl


def value_of(value):
    if isinstance(value, (int, float, bool, str)) or value is None:
        return value
    return str(value)


def sheet_entry(ws, ws_values):
    cells = {}
    for row in ws.iter_rows():
        for cell in row:
            shown = ws_values[cell.coordinate].value
            if shown is None and cell.value is None:
                continue
            entry = {"value": value_of(shown)}
            if isinstance(cell.value, str) and cell.value.startswith("="):
                entry["formula"] = cell.value
            if cell.alignment is not None and cell.alignment.wrap_text:
                entry["wrap"] = True
            cells[cell.coordinate] = entry
    conditions = []
    for ranges, rules in ws.conditional_formatting._cf_rules.items():
        for rule in rules:
            conditions.append({
                "ranges": str(ranges.sqref),
                "type": rule.type,
                "operator": rule.operator,
                "formulas": list(rule.formula or []),
            })
    return {"name": ws.title, "cells": cells, "conditions": conditions}


def book_entry(source):
    book = openpyxl.load_workbook(source)
    values = openpyxl.load_workbook(source, data_only=True)
    calc = book.calculation
    return {
        "sheets": [sheet_entry(ws, values[ws.title]) for ws in book.worksheets],
        "iterate": bool(calc.iterate) if calc is not None else False,
        "iterateCount": calc.iterateCount if calc is not None else None,
        "iterateDelta": calc.iterateDelta if calc is not None else None,
    }


def main():
    target = sys.argv[1]
    result = {source: book_entry(source) for source in sys.argv[2:]}
    with open(target, "w", encoding="utf-8") as out:
        json.dump(result, out, ensure_ascii=False)


if __name__ == "__main__":
    main()
