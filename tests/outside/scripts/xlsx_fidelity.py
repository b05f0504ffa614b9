"""Objects near the sheet's corner, preset shapes, a pivot table, a chart sheet and validations,
written by openpyxl (with the parts openpyxl cannot make added to its package) and read back.

  xlsx_fidelity.py write OUT.xlsx PICTURE.png
      Sheet "Data": a small table, a picture at A1, a chart at A2, a rounded rectangle at B1, a
      time validation and one without allowBlank; sheet "Report": a pivot table over the table;
      a chart sheet "Chart1".
  xlsx_fidelity.py read IN.xlsx OUT.json
      What openpyxl reads back (anchors with their sizes, pivots, chart sheets, validations) and
      the preset shape names in the package's drawing parts.
"""
import io
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.drawing.image import Image
from openpyxl.worksheet.datavalidation import DataValidation
from PIL import Image as PilImage

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
SHAPE = ('<oneCellAnchor><from><col>1</col><colOff>0</colOff><row>0</row><rowOff>0</rowOff></from>'
         '<ext cx="952500" cy="476250"/><sp xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
         'macro="" textlink=""><nvSpPr><cNvPr id="90" name="Rounded 1"/><cNvSpPr/></nvSpPr><spPr>'
         '<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom></spPr></sp><clientData/></oneCellAnchor>')


def write(out, picture):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Region", "Month", "Sales"])
    for r in [("North", "Jan", 5), ("South", "Jan", 7), ("North", "Feb", 3), ("South", "Feb", 4), ("East", "Jan", 10)]:
        ws.append(list(r))
    buf = io.BytesIO()
    PilImage.new("RGB", (200, 100), (200, 30, 30)).save(buf, format="PNG")
    with open(picture, "wb") as f:
        f.write(buf.getvalue())
    img = Image(io.BytesIO(buf.getvalue()))
    ws.add_image(img, "A1")
    chart = BarChart()
    chart.title = "Sales"
    chart.add_data(Reference(ws, min_col=3, min_row=1, max_row=6), titles_from_data=True)
    ws.add_chart(chart, "A2")
    t = DataValidation(type="time", operator="between", formula1="0.25", formula2="0.75", allow_blank=True)
    t.add("E2:E9")
    ws.add_data_validation(t)
    w = DataValidation(type="whole", operator="greaterThan", formula1="0")
    w.add("F2:F9")
    ws.add_data_validation(w)
    wb.create_sheet("Report")
    cs = wb.create_chartsheet("Chart1")
    c2 = BarChart()
    c2.add_data(Reference(ws, min_col=3, min_row=1, max_row=6), titles_from_data=True)
    cs.add_chart(c2)
    tmp = io.BytesIO()
    wb.save(tmp)
    # The parts openpyxl cannot make: a preset shape and a pivot table.
    src = zipfile.ZipFile(tmp)
    dst = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
    for name in src.namelist():
        if not name.endswith((".xml", ".rels")):
            dst.writestr(name, src.read(name))
            continue
        data = src.read(name).decode("utf-8")
        if name == "xl/drawings/drawing1.xml":
            data = data.replace("</wsDr>", SHAPE + "</wsDr>")
        elif name == "xl/workbook.xml":
            data = re.sub(r"(<calcPr[^>]*/>)?</workbook>",
                          r'\1<pivotCaches><pivotCache xmlns:r="%s" cacheId="1" r:id="rIdPc"/></pivotCaches></workbook>' % REL, data)
        elif name == "xl/_rels/workbook.xml.rels":
            data = data.replace("</Relationships>", '<Relationship Id="rIdPc" Type="%s/pivotCacheDefinition" '
                                'Target="pivotCache/pivotCacheDefinition1.xml"/></Relationships>' % REL)
        elif name == "[Content_Types].xml":
            data = data.replace("</Types>", '<Override PartName="/xl/pivotCache/pivotCacheDefinition1.xml" '
                                'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.'
                                'pivotCacheDefinition+xml"/><Override PartName="/xl/pivotTables/pivotTable1.xml" '
                                'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.'
                                'pivotTable+xml"/></Types>')
        dst.writestr(name, data)
    dst.writestr("xl/pivotCache/pivotCacheDefinition1.xml",
                 '<pivotCacheDefinition xmlns="%s"><cacheSource type="worksheet"><worksheetSource ref="A1:C6" '
                 'sheet="Data"/></cacheSource><cacheFields count="3"><cacheField name="Region" numFmtId="0"/>'
                 '<cacheField name="Month" numFmtId="0"/><cacheField name="Sales" numFmtId="0"/></cacheFields>'
                 '</pivotCacheDefinition>' % MAIN)
    report = [n for n in src.namelist() if n.startswith("xl/worksheets/sheet")][1]
    dst.writestr(report.replace("worksheets/", "worksheets/_rels/") + ".rels",
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="%s/pivotTable" Target="../pivotTables/pivotTable1.xml"/>'
                 '</Relationships>' % REL)
    dst.writestr("xl/pivotTables/pivotTable1.xml",
                 '<pivotTableDefinition xmlns="%s" name="SalesPivot" cacheId="1" dataCaption="Values"><location ref="A3:B7" '
                 'firstHeaderRow="1" firstDataRow="1" firstDataCol="1"/><rowFields count="1"><field x="0"/>'
                 '</rowFields><dataFields count="1"><dataField name="Sum of Sales" fld="2" subtotal="sum"/>'
                 '</dataFields></pivotTableDefinition>' % MAIN)
    dst.close()


def anchor(a):
    out = {"from": [a._from.col, a._from.row, a._from.colOff, a._from.rowOff]}
    ext = getattr(a, "ext", None)
    if ext is not None:
        out["ext"] = [ext.width, ext.height]
    to = getattr(a, "to", None)
    if to is not None:
        out["to"] = [to.col, to.row, to.colOff, to.rowOff]
    return out


def read(path, out):
    wb = openpyxl.load_workbook(path)
    result = {"sheets": wb.sheetnames, "chartsheets": [c.title for c in wb.chartsheets], "pivots": {}}
    ws = wb["Data"]
    result["pictures"] = [anchor(i.anchor) for i in ws._images]
    result["charts"] = [anchor(c.anchor) for c in ws._charts]
    result["validations"] = sorted([dv.type, bool(dv.allow_blank), str(dv.sqref)] for dv in ws.data_validations.dataValidation)
    for s in wb.worksheets:
        result["pivots"][s.title] = [[p.name, p.cache.cacheSource.worksheetSource.ref, p.location.ref]
                                     for p in s._pivots]
    presets = []
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.startswith("xl/drawings/drawing"):
                presets += re.findall(r'prst="([^"]+)"', z.read(name).decode("utf-8"))
    result["presets"] = sorted(set(presets))
    with open(out, "w") as f:
        json.dump(result, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        read(sys.argv[2], sys.argv[3])
