"""A workbook as another program writes it, to be read, edited in one cell and saved by us; and what
openpyxl reads back of the parts that edit must leave as they were.

  xlsx_edited_roundtrip.py write OUT.xlsx
      Sheet "Data": regions in A2:A3, sales in B2:B3 (the defined name "Sales"), "Revenue" in D1,
      a note on F5 in a box of its own size; a bar chart of [0]!Sales (its cache filled) titled by
      cell D1. Chart sheet "Trend": the same chart at 85 per cent fitted to the window, landscape
      on paper 9, its own margins and a centred header "Quarterly".
  xlsx_edited_roundtrip.py read IN.xlsx OUT.json
      The chart's value reference and cache, its title's reference, and the chart sheet's view
      and page, as openpyxl reads them.
  xlsx_edited_roundtrip.py pivot IN.xlsx OUT.json
      The layout, style and first field of the pivot table on sheet "Report", as openpyxl reads them.
"""
import json
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.chart.data_source import StrRef
from openpyxl.chart.text import Text
from openpyxl.chart.title import Title
from openpyxl.comments import Comment
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.header_footer import HeaderFooter
from openpyxl.worksheet.page import PageMargins, PrintPageSetup as CsPageSetup


def chart():
    c = BarChart()
    c.add_data(Reference(None, range_string="Data!$B$2:$B$3"))
    c.set_categories(Reference(None, range_string="Data!$A$2:$A$3"))
    c.series[0].val.numRef.f = "[0]!Sales"
    c.title = Title(tx=Text(strRef=StrRef(f="Data!$D$1")))
    return c


CACHE = ('<numCache><formatCode>General</formatCode><ptCount val="2"/><pt idx="0"><v>1</v></pt>'
         '<pt idx="1"><v>2</v></pt></numCache>')


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for row in (("Region", "Sales"), ("East", 1), ("West", 2)):
        ws.append(row)
    ws["D1"] = "Revenue"
    ws["F5"] = "noted"
    ws["F5"].comment = Comment("Check this", "Ann", width=320, height=160)
    wb.defined_names.append(DefinedName("Sales", attr_text="Data!$B$2:$B$3"))
    ws.add_chart(chart(), "H2")
    cs = wb.create_chartsheet("Trend")
    cs.add_chart(chart())
    view = cs.sheetViews.sheetView[0]
    view.zoomScale = 85
    view.zoomToFit = True
    cs.pageMargins = PageMargins(left=0.3, right=0.3, top=0.4, bottom=0.4, header=0.2, footer=0.2)
    cs.pageSetup = CsPageSetup(orientation="landscape", paperSize=9)
    cs.headerFooter = HeaderFooter()
    cs.headerFooter.oddHeader.center.text = "Quarterly"
    wb.save(path)
    # openpyxl writes no caches; a spreadsheet program would have.
    with zipfile.ZipFile(path) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    for name in parts:
        if name.startswith("xl/charts/chart"):
            text = parts[name].decode("utf-8")
            parts[name] = text.replace("<f>[0]!Sales</f>", "<f>[0]!Sales</f>" + CACHE).encode("utf-8")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def read(path, out):
    wb = openpyxl.load_workbook(path)
    result = {"charts": []}
    for c in wb["Data"]._charts + wb["Trend"]._charts:
        ref = c.series[0].val.numRef
        cache = ref.numCache
        result["charts"].append({
            "values": ref.f,
            "count": cache.ptCount if cache is not None else None,
            "cache": [float(p.v) for p in cache.pt] if cache is not None else [],
            "title": c.title.tx.strRef.f if c.title is not None and c.title.tx is not None
            and c.title.tx.strRef is not None else None,
        })
    cs = wb["Trend"]
    view = cs.sheetViews.sheetView[0]
    result["chartsheet"] = {
        "zoomScale": view.zoomScale,
        "zoomToFit": bool(view.zoomToFit),
        "left": cs.pageMargins.left if cs.pageMargins is not None else None,
        "orientation": cs.pageSetup.orientation if cs.pageSetup is not None else None,
        "paperSize": cs.pageSetup.paperSize if cs.pageSetup is not None else None,
        "header": cs.headerFooter.oddHeader.center.text if cs.headerFooter is not None else None,
    }
    with open(out, "w") as f:
        json.dump(result, f)


def pivot(path, out):
    table = openpyxl.load_workbook(path)["Report"]._pivots[0]
    field = table.pivotFields[0]
    result = {name: getattr(table, name) for name in ("compact", "compactData", "outline", "dataOnRows",
                                                      "dataCaption", "indent")}
    result["style"] = table.pivotTableStyleInfo is not None
    result["field"] = {name: getattr(field, name) for name in ("name", "compact", "outline", "subtotalTop",
                                                               "sortType", "defaultSubtotal")}
    with open(out, "w") as f:
        json.dump(result, f)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "pivot":
        pivot(sys.argv[2], sys.argv[3])
    else:
        read(sys.argv[2], sys.argv[3])
