"""What openpyxl reads of the filters of a workbook: per filter (the sheet's own, each table's) its
range and per column its criterion, and per sheet the hidden rows.

  filter_criteria.py OUT.json IN.xlsx

OUT.json: {"Sheet": {"hidden": [rows], "filters": {"sheet" | table name: {"ref": "A1:B11",
"columns": {colId: {"kind": "customFilters" | "top10" | "dynamicFilter" | "filters" |
"colorFilter" | "iconFilter", ...its attributes, "items": [attributes of each child]}}}}}}
"""
import json
import sys

import openpyxl


def attributes(obj, names):
    out = {}
    for n in names:
        v = getattr(obj, n, None)
        if v is not None and v is not False:
            out[n] = v if isinstance(v, (int, float, str, bool)) else str(v)
    return out


def column(fc):
    if fc.customFilters is not None:
        c = fc.customFilters
        return {"kind": "customFilters", "and": bool(c._and),
                "items": [attributes(f, ["operator", "val"]) for f in c.customFilter]}
    if fc.top10 is not None:
        return dict(kind="top10", **attributes(fc.top10, ["top", "percent", "val", "filterVal"]))
    if fc.dynamicFilter is not None:
        return dict(kind="dynamicFilter",
                    **attributes(fc.dynamicFilter, ["type", "val", "valIso", "maxVal", "maxValIso"]))
    if fc.colorFilter is not None:
        return dict(kind="colorFilter", **attributes(fc.colorFilter, ["dxfId", "cellColor"]))
    if fc.iconFilter is not None:
        return dict(kind="iconFilter", **attributes(fc.iconFilter, ["iconSet", "iconId"]))
    if fc.filters is not None:
        f = fc.filters
        return {"kind": "filters", "blank": bool(f.blank), "values": [str(v) for v in f.filter],
                "dateGroups": [attributes(d, ["year", "month", "day", "dateTimeGrouping"]) for d in f.dateGroupItem]}
    return {"kind": None}


def auto_filter(af):
    if af is None or not af.ref:
        return None
    return {"ref": af.ref, "columns": {str(fc.colId): column(fc) for fc in af.filterColumn}}


def main():
    out, path = sys.argv[1], sys.argv[2]
    book = openpyxl.load_workbook(path)
    result = {}
    for ws in book.worksheets:
        filters = {}
        own = auto_filter(ws.auto_filter)
        if own:
            filters["sheet"] = own
        for table in ws.tables.values():
            t = auto_filter(table.autoFilter)
            if t:
                filters[table.name] = t
        hidden = sorted(r for r, d in ws.row_dimensions.items() if d.hidden)
        result[ws.title] = {"hidden": hidden, "filters": filters}
    with open(out, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
