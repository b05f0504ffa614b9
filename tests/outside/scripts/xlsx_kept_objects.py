"""A hand-written workbook of another program's making: shapes, a connector, a group and a shape
behind a markup-compatibility block beside a pie chart whose labels lean on the defaults that
program's readers assume; and what openpyxl reads of a drawing's shapes.

  xlsx_kept_objects.py write OUT.xlsx
      Sheet "Data": regions and shares in A1:B4; its drawing holds a pie chart (labels with
      percentages, chart-wide text settings in the theme's font) and the objects above. The
      extended properties name Microsoft Excel 12 (2007) as the writing program.
  xlsx_kept_objects.py read IN.xlsx OUT.json
      The workbook opened by openpyxl, and per drawing part the shapes, connectors and groups
      (with their members) that openpyxl's drawing model reads, by name.
"""
import json
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.drawing.spreadsheet_drawing import SpreadsheetDrawing

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"


def anchor(row, obj):
    def marker(tag, col, r):
        return (f"<xdr:{tag}><xdr:col>{col}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>{r}</xdr:row>"
                f"<xdr:rowOff>0</xdr:rowOff></xdr:{tag}>")
    return (f"<xdr:twoCellAnchor>{marker('from', 10, row)}{marker('to', 13, row + 3)}{obj}"
            f"<xdr:clientData/></xdr:twoCellAnchor>")


def shape(sid, name, text):
    return (f'<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="{sid}" name="{name}"/><xdr:cNvSpPr/>'
            f'</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="900000" cy="500000"/></a:xfrm>'
            f'<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr/><a:lstStyle/>'
            f'<a:p><a:r><a:rPr lang="en-US"/><a:t>{text}</a:t></a:r></a:p></xdr:txBody></xdr:sp>')


def write(out):
    share = [("North", 40), ("South", 30), ("East", 20), ("West", 10)]
    rows = "".join(
        f'<row r="{i + 1}"><c r="A{i + 1}" t="inlineStr"><is><t>{n}</t></is></c><c r="B{i + 1}"><v>{v}</v></c></row>'
        for i, (n, v) in enumerate(share))
    sheet = (f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>{rows}</sheetData>'
             f'<drawing r:id="rId1"/></worksheet>')
    cache = "".join(f'<c:pt idx="{i}"><c:v>{v}</c:v></c:pt>' for i, (_, v) in enumerate(share))
    names = "".join(f'<c:pt idx="{i}"><c:v>{n}</c:v></c:pt>' for i, (n, _) in enumerate(share))
    # Labels as the 2007 program wrote them: elements without values, which its readers take as off.
    chart = (f'<c:chartSpace xmlns:c="{C}" xmlns:a="{A}" xmlns:r="{REL}"><c:chart>'
             '<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Regional share</a:t></a:r></a:p></c:rich></c:tx>'
             '<c:overlay val="0"/></c:title><c:autoTitleDeleted val="0"/><c:plotArea><c:layout/><c:pieChart>'
             '<c:varyColors val="1"/><c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:v>Share</c:v></c:tx>'
             '<c:dLbls><c:showLegendKey/><c:showVal/><c:showCatName/><c:showSerName/>'
             '<c:showPercent val="1"/><c:showBubbleSize/></c:dLbls>'
             f'<c:cat><c:strRef><c:f>Data!$A$1:$A$4</c:f><c:strCache><c:ptCount val="4"/>{names}</c:strCache>'
             f'</c:strRef></c:cat><c:val><c:numRef><c:f>Data!$B$1:$B$4</c:f><c:numCache><c:formatCode>General'
             f'</c:formatCode><c:ptCount val="4"/>{cache}</c:numCache></c:numRef></c:val></c:ser>'
             '<c:firstSliceAng val="0"/></c:pieChart></c:plotArea><c:legend><c:legendPos val="r"/>'
             '<c:overlay val="0"/></c:legend><c:plotVisOnly val="1"/></c:chart>'
             '<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="1000"><a:solidFill><a:srgbClr val="404040"/>'
             '</a:solidFill><a:latin typeface="+mn-lt"/></a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p>'
             '</c:txPr></c:chartSpace>')
    frame = ('<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/>'
             '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/>'
             f'</xdr:xfrm><a:graphic><a:graphicData uri="{C}"><c:chart xmlns:c="{C}" r:id="rId1"/></a:graphicData>'
             '</a:graphic></xdr:graphicFrame>')
    frame_anchor = ('<xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>'
                    '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff>'
                    f'<xdr:row>18</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>{frame}<xdr:clientData/>'
                    '</xdr:twoCellAnchor>')
    connector = ('<xdr:cxnSp macro=""><xdr:nvCxnSpPr><xdr:cNvPr id="4" name="Arrow"/><xdr:cNvCxnSpPr/>'
                 '</xdr:nvCxnSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="900000" cy="0"/></a:xfrm>'
                 '<a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom></xdr:spPr></xdr:cxnSp>')
    newer = ('<mc:AlternateContent><mc:Choice xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" '
             f'Requires="a14">{shape(5, "Note box", "Newer")}</mc:Choice><mc:Fallback/></mc:AlternateContent>')
    group = ('<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="6" name="Pair"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>'
             '<xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="900000" cy="900000"/><a:chOff x="0" y="0"/>'
             '<a:chExt cx="900000" cy="900000"/></a:xfrm></xdr:grpSpPr>'
             f'{shape(7, "Left", "L")}{shape(8, "Right", "R")}</xdr:grpSp>')
    drawing = (f'<xdr:wsDr xmlns:xdr="{XDR}" xmlns:a="{A}" xmlns:r="{REL}" xmlns:mc="{MC}">{frame_anchor}'
               f'{anchor(1, shape(3, "Label", "Plain"))}{anchor(5, connector)}{anchor(9, newer)}{anchor(13, group)}'
               '</xdr:wsDr>')
    ct = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Override PartName="/xl/workbook.xml" '
          'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
          '<Override PartName="/xl/worksheets/sheet1.xml" '
          'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
          '<Override PartName="/xl/drawings/drawing1.xml" '
          'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
          '<Override PartName="/xl/charts/chart1.xml" '
          'ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>'
          '<Override PartName="/docProps/app.xml" '
          'ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>')
    def rels(items):
        return f'<Relationships xmlns="{PKG}">' + "".join(
            f'<Relationship Id="{i}" Type="{REL}/{t}" Target="{target}"/>' for i, t, target in items) + \
            "</Relationships>"
    parts = {
        "[Content_Types].xml": ct,
        "_rels/.rels": rels([("rId1", "officeDocument", "xl/workbook.xml"),
                             ("rId2", "extended-properties", "docProps/app.xml")]),
        "docProps/app.xml": ('<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/'
                             'extended-properties"><Application>Microsoft Excel</Application>'
                             '<AppVersion>12.0000</AppVersion></Properties>'),
        "xl/workbook.xml": (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                            '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>'),
        "xl/_rels/workbook.xml.rels": rels([("rId1", "worksheet", "worksheets/sheet1.xml")]),
        "xl/worksheets/sheet1.xml": sheet,
        "xl/worksheets/_rels/sheet1.xml.rels": rels([("rId1", "drawing", "../drawings/drawing1.xml")]),
        "xl/drawings/drawing1.xml": drawing,
        "xl/drawings/_rels/drawing1.xml.rels": rels([("rId1", "chart", "../charts/chart1.xml")]),
        "xl/charts/chart1.xml": chart,
    }
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def name_of(obj, nv):
    props = getattr(obj, nv, None)
    return props.cNvPr.name if props is not None else None


def read(path, out):
    openpyxl.load_workbook(path)  # opens at all
    seen = {"shapes": [], "connectors": [], "groups": [], "charts": 0}
    with zipfile.ZipFile(path) as z:
        for part in sorted(n for n in z.namelist() if n.startswith("xl/drawings/") and n.endswith(".xml")
                           and "/_rels/" not in n):
            tree = ET.fromstring(z.read(part))
            drawing = SpreadsheetDrawing.from_tree(tree)
            # openpyxl models no shapes inside groups: their names come from the XML.
            members = [[m.get("name") for m in g.iter(f"{{{XDR}}}cNvPr")][1:]
                       for g in tree.iter(f"{{{XDR}}}grpSp")]
            for a in drawing.twoCellAnchor + drawing.oneCellAnchor + drawing.absoluteAnchor:
                if a.sp is not None:
                    seen["shapes"].append(name_of(a.sp, "nvSpPr"))
                if a.cxnSp is not None:
                    seen["connectors"].append(name_of(a.cxnSp, "nvCxnSpPr"))
                if a.graphicFrame is not None:
                    seen["charts"] += 1
                if a.grpSp is not None:
                    seen["groups"].append({"name": name_of(a.grpSp, "nvGrpSpPr"),
                                           "members": members.pop(0) if members else []})
    with open(out, "w") as f:
        json.dump(seen, f)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read(sys.argv[2], sys.argv[3])
