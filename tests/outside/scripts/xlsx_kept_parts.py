"""A macro-enabled workbook with a form control and a group holding a picture, written by openpyxl
(with the parts openpyxl cannot make added to its package), and what other programs read of it.

  xlsx_kept_parts.py write OUT.xlsm
      Sheet "Data": 42 in A1, a check box (its control properties and legacy drawing) and a group of
      a picture and a rectangle anchored at B2; the workbook's macro project (signed).
  xlsx_kept_parts.py read IN.xlsm OUT.json
      What openpyxl keeps of the macro project (keep_vba), the package's parts with the SHA-256 of
      their bytes, the content type of the workbook part and every relationship by type.
  xlsx_kept_parts.py groups IN.xlsx OUT.json
      The group shapes of every drawing part and the kinds of their members, in order.
"""
import hashlib
import io
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.drawing.image import Image
from PIL import Image as PilImage

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
VBA = bytes((i * 37 + 11) & 0xFF for i in range(6000))
SIGNATURE = bytes((i * 13 + 5) & 0xFF for i in range(700))
CTRL = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<formControlPr '
        'xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" objectType="CheckBox" '
        'checked="Checked" lockText="1"/>')
VML = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
       'xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit"><o:idmap v:ext="edit" data="1"/>'
       '</o:shapelayout><v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201" path="m,l,21600r21600,l21600,xe">'
       '<v:stroke joinstyle="miter"/><v:path shadowok="f" o:extrusionok="f" strokeok="f" fillok="f" '
       'o:connecttype="rect"/><o:lock v:ext="edit" shapetype="t"/></v:shapetype><v:shape id="_x0000_s1025" '
       'type="#_x0000_t201" style="position:absolute;margin-left:200pt;margin-top:15pt;width:80pt;height:20pt;'
       'z-index:1" filled="f" stroked="f" o:insetmode="auto"><v:textbox style="mso-direction-alt:auto" '
       'o:singleclick="f"><div style="text-align:left"><font face="Tahoma" size="160" color="auto">Agree</font>'
       '</div></v:textbox><x:ClientData ObjectType="Checkbox"><x:Anchor>4, 0, 1, 0, 5, 40, 2, 0</x:Anchor>'
       '<x:AutoFill>False</x:AutoFill><x:AutoLine>False</x:AutoLine><x:TextVAlign>Center</x:TextVAlign>'
       '<x:Checked>1</x:Checked><x:NoThreeD/></x:ClientData></v:shape></xml>')
CONTROLS = ('<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
            '<mc:Choice Requires="x14"><controls><mc:AlternateContent><mc:Choice Requires="x14">'
            '<control shapeId="1025" r:id="rIdCtl" name="Check Box 1"><controlPr defaultSize="0" autoFill="0" '
            'autoLine="0" autoPict="0"><anchor moveWithCells="1"><from><xdr:col>4</xdr:col><xdr:colOff>0'
            '</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>5</xdr:col>'
            '<xdr:colOff>40</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></to></anchor></controlPr>'
            '</control></mc:Choice></mc:AlternateContent></controls></mc:Choice></mc:AlternateContent>')
GROUP = ('<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>'
         '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>8'
         '</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="10" name="Group 1"/>'
         '<xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="609600" y="190500"/><a:ext cx="1828800" '
         'cy="1333500"/><a:chOff x="609600" y="190500"/><a:chExt cx="1828800" cy="1333500"/></a:xfrm></xdr:grpSpPr>'
         '<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="11" name="Logo"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>'
         '<a:blip r:embed="rIdImg"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off '
         'x="609600" y="190500"/><a:ext cx="952500" cy="476250"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
         '</a:prstGeom></xdr:spPr></xdr:pic><xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="12" name="Box"/>'
         '<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="1600200" y="1000000"/><a:ext cx="838200" '
         'cy="524000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp></xdr:grpSp>'
         '<xdr:clientData/></xdr:twoCellAnchor>')


def write(out):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = 42
    buf = io.BytesIO()
    PilImage.new("RGB", (100, 50), (30, 30, 200)).save(buf, format="PNG")
    buf.seek(0)
    ws.add_image(Image(buf), "H20")  # gives the sheet a drawing part and a media part to group
    tmp = io.BytesIO()
    wb.save(tmp)
    src = zipfile.ZipFile(tmp)
    dst = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
    for name in src.namelist():
        data = src.read(name)
        if name == "xl/drawings/drawing1.xml":
            text = data.decode("utf-8")
            text = re.sub(r"(<(\w+:)?wsDr[^>]*)>", r'\1 xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/'
                          r'spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
                          r'xmlns:r="%s">' % REL, text, count=1)
            text = re.sub(r"</(\w+:)?wsDr>", GROUP + r"</\1wsDr>", text)
            data = text.encode("utf-8")
        elif name == "xl/drawings/_rels/drawing1.xml.rels":
            text = data.decode("utf-8")
            target = re.search(r'Target="([^"]+)"', text).group(1)
            text = text.replace("</Relationships>", '<Relationship Id="rIdImg" Type="%s/image" Target="%s"/>'
                                '</Relationships>' % (REL, target))
            data = text.encode("utf-8")
        elif name == "xl/worksheets/sheet1.xml":
            text = data.decode("utf-8")
            text = re.sub(r"<worksheet([^>]*)>", r'<worksheet\1 xmlns:xdr="http://schemas.openxmlformats.org/'
                          r'drawingml/2006/spreadsheetDrawing" xmlns:r="%s">' % REL, text, count=1)
            text = re.sub(r'(<drawing[^>]*/>)', r'\1<legacyDrawing r:id="rIdVml"/>' + CONTROLS, text)
            text = text.replace("<sheetPr>", '<sheetPr codeName="Sheet1">').replace("<sheetPr/>", '<sheetPr codeName="Sheet1"/>')
            if "<sheetPr" not in text:
                text = re.sub(r"(<worksheet[^>]*>)", r'\1<sheetPr codeName="Sheet1"/>', text, count=1)
            data = text.encode("utf-8")
        elif name == "xl/worksheets/_rels/sheet1.xml.rels":
            text = data.decode("utf-8")
            text = text.replace("</Relationships>",
                                '<Relationship Id="rIdVml" Type="%s/vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>'
                                '<Relationship Id="rIdCtl" Type="%s/ctrlProp" Target="../ctrlProps/ctrlProp1.xml"/>'
                                '</Relationships>' % (REL, REL))
            data = text.encode("utf-8")
        elif name == "xl/workbook.xml":
            text = data.decode("utf-8")
            text = re.sub(r"<workbookPr(\s[^>]*)?/>", r'<workbookPr codeName="ThisWorkbook"\1/>', text, count=1)
            data = text.encode("utf-8")
        elif name == "xl/_rels/workbook.xml.rels":
            text = data.decode("utf-8")
            text = text.replace("</Relationships>", '<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/'
                                'office/2006/relationships/vbaProject" Target="vbaProject.bin"/></Relationships>')
            data = text.encode("utf-8")
        elif name == "[Content_Types].xml":
            text = data.decode("utf-8")
            text = text.replace("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                                "application/vnd.ms-excel.sheet.macroEnabled.main+xml")
            text = text.replace("</Types>",
                                '<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/>'
                                '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.'
                                'vmlDrawing"/><Override PartName="/xl/ctrlProps/ctrlProp1.xml" '
                                'ContentType="application/vnd.ms-excel.controlproperties+xml"/>'
                                '<Override PartName="/xl/vbaProjectSignature.bin" '
                                'ContentType="application/vnd.ms-office.vbaProjectSignature"/></Types>')
            data = text.encode("utf-8")
        dst.writestr(name, data)
    dst.writestr("xl/vbaProject.bin", VBA)
    dst.writestr("xl/_rels/vbaProject.bin.rels",
                 '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships '
                 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" '
                 'Type="http://schemas.microsoft.com/office/2006/relationships/vbaProjectSignature" '
                 'Target="vbaProjectSignature.bin"/></Relationships>')
    dst.writestr("xl/vbaProjectSignature.bin", SIGNATURE)
    dst.writestr("xl/ctrlProps/ctrlProp1.xml", CTRL)
    dst.writestr("xl/drawings/vmlDrawing1.vml", VML)
    dst.close()


def read(path, out):
    wb = openpyxl.load_workbook(path, keep_vba=True)
    vba = {}
    if wb.vba_archive is not None:
        for name in wb.vba_archive.namelist():
            if "vbaProject" in name:
                vba[name] = hashlib.sha256(wb.vba_archive.read(name)).hexdigest()
    z = zipfile.ZipFile(path)
    parts = {n: hashlib.sha256(z.read(n)).hexdigest() for n in z.namelist()}
    types = z.read("[Content_Types].xml").decode("utf-8")
    m = re.search(r'PartName="/xl/workbook.xml" ContentType="([^"]+)"', types)
    rels = {}
    for name in z.namelist():
        if name.endswith(".rels"):
            for t, target in re.findall(r'Type="[^"]*/([^"/]+)" Target="([^"]+)"', z.read(name).decode("utf-8")):
                rels.setdefault(t, []).append(target)
    json.dump({"vba": vba, "parts": parts, "workbookType": m.group(1) if m else "", "rels": rels,
               "a1": wb["Data"]["A1"].value}, open(out, "w"), indent=1, sort_keys=True)


def groups(path, out):
    z = zipfile.ZipFile(path)
    found = []
    for name in sorted(z.namelist()):
        if not re.match(r"xl/drawings/drawing\d+\.xml$", name):
            continue
        text = z.read(name).decode("utf-8")
        for g in re.findall(r"<(?:\w+:)?grpSp>(.*?)</(?:\w+:)?grpSp>", text, re.S):
            found.append(re.findall(r"<(?:\w+:)?(pic|sp|cxnSp|graphicFrame)[ >]", g))
    json.dump(found, open(out, "w"))


if __name__ == "__main__":
    {"write": lambda: write(sys.argv[2]), "read": lambda: read(sys.argv[2], sys.argv[3]),
     "groups": lambda: groups(sys.argv[2], sys.argv[3])}[sys.argv[1]]()
