"""A workbook with what only the newer parts of the format carry, written with the standard library
(as another program would write it), for a load and save check against LibreOffice.

  xlsx_sheet_extras.py write OUT.xlsx
      Sheet "Sheet1": -4..5 in A1:A10 under a data bar whose negative fill (red) and axis colour
      (green) live in the sheet's extension list, tied to the main rule by an id; "centre across
      selection" on C1:D1; a time validation on B1:B4 without allowBlank; a note on B2 shown all
      the time; the package's custom property "Client" = "Acme".

  xlsx_sheet_extras.py ranges IN.xlsx
      Opens the workbook with openpyxl and prints the ranges of the first sheet's conditional
      formats, one per line.
"""
import sys
import zipfile

M = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def rels(items):
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{g}"/>' for i, t, g in items)
    return f'{HEAD}<Relationships xmlns="{PR}">{body}</Relationships>'


def write(path):
    types = (
        f'{HEAD}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/styles.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        '<Override PartName="/xl/comments1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/>'
        '<Override PartName="/docProps/custom.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.custom-properties+xml"/></Types>')
    styles = (
        f'{HEAD}<styleSheet xmlns="{M}"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
        '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/>'
        '</fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>'
        '<cellXfs count="2"><xf fontId="0"/><xf fontId="0" applyAlignment="1">'
        '<alignment horizontal="centerContinuous"/></xf></cellXfs></styleSheet>')
    rows = []
    for r in range(1, 11):
        extra = '<c r="C1" s="1"><v>5</v></c><c r="D1" s="1"/>' if r == 1 else ""
        rows.append(f'<row r="{r}"><c r="A{r}"><v>{r - 5}</v></c>{extra}</row>')
    guid = "{00000000-0000-0000-0000-0000000000A1}"
    sheet = (
        f'{HEAD}<worksheet xmlns="{M}" xmlns:r="{R}" '
        'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" '
        'xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
        f'<sheetData>{"".join(rows)}</sheetData>'
        '<conditionalFormatting sqref="A1:A10"><cfRule type="dataBar" priority="1"><dataBar><cfvo type="min"/>'
        '<cfvo type="max"/><color rgb="FF638EC6"/></dataBar><extLst>'
        f'<ext uri="{{B025F937-C7B1-47D3-B67F-A62EFF666E3E}}"><x14:id>{guid}</x14:id></ext></extLst></cfRule>'
        '</conditionalFormatting><dataValidations count="1"><dataValidation type="time" operator="between" '
        'sqref="B1:B4"><formula1>0.375</formula1><formula2>0.75</formula2></dataValidation></dataValidations>'
        '<legacyDrawing r:id="rId2"/><extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}">'
        f'<x14:conditionalFormattings><x14:conditionalFormatting><x14:cfRule type="dataBar" id="{guid}">'
        '<x14:dataBar minLength="0" maxLength="100" negativeBarColorSameAsPositive="0" axisPosition="middle">'
        '<x14:cfvo type="autoMin"/><x14:cfvo type="autoMax"/><x14:negativeFillColor rgb="FFFF0000"/>'
        '<x14:axisColor rgb="FF00AA00"/></x14:dataBar></x14:cfRule><xm:sqref>A1:A10</xm:sqref>'
        '</x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst></worksheet>')
    comments = (
        f'{HEAD}<comments xmlns="{M}"><authors><author>Ann</author></authors><commentList>'
        '<comment ref="B2" authorId="0"><text><t>Shown note</t></text></comment></commentList></comments>')
    vml = (
        '<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
        'xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shape id="_x0000_s1025" type="#_x0000_t202" '
        'style="position:absolute;visibility:visible"><x:ClientData ObjectType="Note">'
        '<x:Anchor>2, 15, 0, 10, 4, 15, 4, 4</x:Anchor><x:Row>1</x:Row><x:Column>1</x:Column><x:Visible/>'
        '</x:ClientData></v:shape></xml>')
    custom = (
        f'{HEAD}<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
        'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"><property '
        'fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="Client"><vt:lpwstr>Acme</vt:lpwstr>'
        '</property></Properties>')
    parts = [
        ("[Content_Types].xml", types),
        ("_rels/.rels", rels([("rId1", f"{R}/officeDocument", "xl/workbook.xml"),
                              ("rId2", f"{R}/custom-properties", "docProps/custom.xml")])),
        ("xl/workbook.xml", f'{HEAD}<workbook xmlns="{M}" xmlns:r="{R}"><sheets>'
                            '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>'),
        ("xl/_rels/workbook.xml.rels", rels([("rId1", f"{R}/worksheet", "worksheets/sheet1.xml"),
                                             ("rId2", f"{R}/styles", "styles.xml")])),
        ("xl/styles.xml", styles),
        ("xl/worksheets/sheet1.xml", sheet),
        ("xl/worksheets/_rels/sheet1.xml.rels", rels([("rId1", f"{R}/comments", "../comments1.xml"),
                                                      ("rId2", f"{R}/vmlDrawing", "../drawings/vmlDrawing1.vml")])),
        ("xl/comments1.xml", comments),
        ("xl/drawings/vmlDrawing1.vml", vml),
        ("docProps/custom.xml", custom),
    ]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            z.writestr(name, text)


def ranges(path):
    import warnings
    import openpyxl
    warnings.simplefilter("ignore")  # openpyxl drops extension lists it does not read, and says so
    ws = openpyxl.load_workbook(path).worksheets[0]
    for cf in ws.conditional_formatting:
        print(str(cf.sqref))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "ranges":
        ranges(sys.argv[2])
    else:
        sys.exit(__doc__)
