"""A hand-written workbook whose sheet has two notes and a button in one legacy drawing; and what
openpyxl reads of a sheet's notes.

  xlsx_notes_beside_button.py write OUT.xlsx
      Sheet "Data": numbers in A1:A2, notes on A1 ("Ann": "first") and B2 ("Ann": "second"), and a
      button running macro "Go", all in one legacy drawing.
  xlsx_notes_beside_button.py read IN.xlsx OUT.json
      The notes openpyxl reads (cell, author, text), after openpyxl saved the workbook once more
      with the drawing it kept merged with the notes (so the drawing must be XML it can read).
"""
import json
import os
import sys
import zipfile

import openpyxl

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


def note(shape_id, row, col):
    return (f'<v:shape id="_x0000_s{shape_id}" type="#_x0000_t202" style="position:absolute;'
            f'margin-left:59.25pt;margin-top:1.5pt;width:108pt;height:59.25pt;z-index:1;visibility:hidden" '
            f'fillcolor="#ffffe1" o:insetmode="auto"><v:fill color2="#ffffe1"/><v:textbox '
            f'style="mso-direction-alt:auto"><div style="text-align:left"></div></v:textbox>'
            f'<x:ClientData ObjectType="Note"><x:MoveWithCells/><x:SizeWithCells/>'
            f'<x:Anchor>{col + 1}, 15, {row}, 10, {col + 3}, 15, {row + 3}, 4</x:Anchor>'
            f'<x:AutoFill>False</x:AutoFill><x:Row>{row}</x:Row><x:Column>{col}</x:Column></x:ClientData></v:shape>')


VML = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
       'xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit"><o:idmap v:ext="edit" '
       'data="1"/></o:shapelayout><v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" '
       'path="m,l,21600r21600,l21600,xe"><v:stroke joinstyle="miter"/><v:path gradientshapeok="t" '
       'o:connecttype="rect"/></v:shapetype><v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201" '
       'path="m,l,21600r21600,l21600,xe"><v:stroke joinstyle="miter"/><v:path shadowok="f" o:extrusionok="f" '
       'strokeok="f" fillok="f" o:connecttype="rect"/><o:lock v:ext="edit" shapetype="t"/></v:shapetype>'
       + note(1025, 0, 0) +
       '<v:shape id="_x0000_s1026" type="#_x0000_t201" style="position:absolute;margin-left:150pt;'
       'margin-top:30pt;width:72pt;height:24pt;z-index:2" o:button="t" fillcolor="buttonFace [67]" '
       'strokecolor="windowText [64]" o:insetmode="auto"><v:fill color2="buttonFace [67]" o:detectmouseclick="t"/>'
       '<o:lock v:ext="edit" rotation="t"/><v:textbox style="mso-direction-alt:auto" o:singleclick="f">'
       '<div style="text-align:center"><font face="Calibri" size="220" color="#000000">Run</font></div>'
       '</v:textbox><x:ClientData ObjectType="Button"><x:Anchor>3, 0, 1, 0, 4, 40, 2, 10</x:Anchor>'
       '<x:PrintObject>False</x:PrintObject><x:AutoFill>False</x:AutoFill><x:FmlaMacro>[0]!Go</x:FmlaMacro>'
       '<x:TextHAlign>Center</x:TextHAlign><x:TextVAlign>Center</x:TextVAlign></x:ClientData></v:shape>'
       + note(1027, 1, 1) + '</xml>')


def write(path):
    parts = {
        "[Content_Types].xml":
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>'
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '<Override PartName="/xl/comments1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/></Types>',
        "_rels/.rels":
            f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" '
            'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
            '</sheets></workbook>',
        "xl/_rels/workbook.xml.rels":
            f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/worksheet" '
            'Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml":
            f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData><row r="1"><c r="A1"><v>1</v></c></row>'
            '<row r="2"><c r="A2"><v>2</v></c></row></sheetData><legacyDrawing r:id="rId2"/></worksheet>',
        "xl/worksheets/_rels/sheet1.xml.rels":
            f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/comments" '
            f'Target="../comments1.xml"/><Relationship Id="rId2" Type="{REL}/vmlDrawing" '
            'Target="../drawings/vmlDrawing1.vml"/></Relationships>',
        "xl/comments1.xml":
            f'<comments xmlns="{MAIN}"><authors><author>Ann</author></authors><commentList>'
            '<comment ref="A1" authorId="0"><text><t>first</t></text></comment>'
            '<comment ref="B2" authorId="0"><text><t>second</t></text></comment></commentList></comments>',
        "xl/drawings/vmlDrawing1.vml": VML,
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def notes_of(path):
    book = openpyxl.load_workbook(path)
    return [{"cell": c.coordinate, "author": c.comment.author, "text": c.comment.text}
            for row in book.active.iter_rows() for c in row if c.comment is not None]


def read(path, out):
    seen = {"notes": notes_of(path)}
    # openpyxl writes the notes into the legacy drawing it kept, which it must parse for that.
    book = openpyxl.load_workbook(path, keep_vba=True)
    again = os.path.join(os.path.dirname(out), "openpyxl-again.xlsx")
    book.save(again)
    seen["notes_again"] = notes_of(again)
    with open(out, "w") as f:
        json.dump(seen, f)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read(sys.argv[2], sys.argv[3])
