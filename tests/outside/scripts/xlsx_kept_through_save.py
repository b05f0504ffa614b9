"""A workbook written by hand (as another program would write it) with what a load and save must
keep, and a reader that says with openpyxl what a saved workbook holds of it.

  xlsx_kept_through_save.py write OUT.xlsx
      Sheet "Print": a solid fill given as six digits (A7CDF0) on A1; 1 and 2 in A1:B1; the legacy
      array formula A1:B1*10 over E1:F2 with its stored values; print scale 80 with fit sizes but
      fitting off; the page layout view. Sheet "Split": fitting on (1 page wide), the page break
      preview and a split (not frozen) at 2400 x 1200 twips with C3 at the lower right pane's
      top left.

  xlsx_kept_through_save.py read IN.xlsx
      Prints, one per line: the fill of Print!A1, Print's fit flag, scale and view, the values
      stored in Print!F1, E2 and F2, Split's fit flag, view and pane (split sizes, top-left cell,
      state).
"""
import sys
import zipfile

M = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
SHEET_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"


def rels(items):
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{g}"/>' for i, t, g in items)
    return f'{HEAD}<Relationships xmlns="{PR}">{body}</Relationships>'


def write(path):
    types = (
        f'{HEAD}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{SHEET_TYPE}"/>'
        f'<Override PartName="/xl/worksheets/sheet2.xml" ContentType="{SHEET_TYPE}"/>'
        '<Override PartName="/xl/styles.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        "</Types>"
    )
    workbook = (
        f'{HEAD}<workbook xmlns="{M}" xmlns:r="{R}"><sheets>'
        '<sheet name="Print" sheetId="1" r:id="rId1"/><sheet name="Split" sheetId="2" r:id="rId2"/>'
        "</sheets></workbook>"
    )
    styles = (
        f'{HEAD}<styleSheet xmlns="{M}"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
        '<fills count="3"><fill><patternFill patternType="none"/></fill>'
        '<fill><patternFill patternType="gray125"/></fill>'
        '<fill><patternFill patternType="solid"><fgColor rgb="A7CDF0"/><bgColor indexed="64"/></patternFill></fill>'
        '</fills><borders count="1"><border/></borders>'
        '<cellStyleXfs count="1"><xf/></cellStyleXfs>'
        '<cellXfs count="2"><xf/><xf fillId="2" applyFill="1"/></cellXfs></styleSheet>'
    )
    margins = '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
    sheet1 = (
        f'{HEAD}<worksheet xmlns="{M}" xmlns:r="{R}">'
        '<sheetViews><sheetView view="pageLayout" tabSelected="1" workbookViewId="0"/></sheetViews>'
        "<sheetData>"
        '<row r="1"><c r="A1" s="1"><v>1</v></c><c r="B1"><v>2</v></c>'
        '<c r="E1"><f t="array" ref="E1:F2">A1:B1*10</f><v>10</v></c><c r="F1"><v>20</v></c></row>'
        '<row r="2"><c r="E2"><v>10</v></c><c r="F2"><v>20</v></c></row>'
        "</sheetData>" + margins + '<pageSetup scale="80" fitToWidth="1" fitToHeight="0" orientation="portrait"/>'
        "</worksheet>"
    )
    sheet2 = (
        f'{HEAD}<worksheet xmlns="{M}" xmlns:r="{R}"><sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>'
        '<sheetViews><sheetView view="pageBreakPreview" workbookViewId="0">'
        '<pane xSplit="2400" ySplit="1200" topLeftCell="C3" activePane="bottomRight"/>'
        '<selection pane="bottomRight" activeCell="C3" sqref="C3"/></sheetView></sheetViews>'
        '<sheetData><row r="1"><c r="A1"><v>5</v></c></row></sheetData>'
        + margins + '<pageSetup fitToHeight="0" orientation="landscape"/></worksheet>'
    )
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels([("rId1", f"{R}/officeDocument", "xl/workbook.xml")]))
        z.writestr("xl/workbook.xml", workbook)
        z.writestr(
            "xl/_rels/workbook.xml.rels",
            rels([
                ("rId1", f"{R}/worksheet", "worksheets/sheet1.xml"),
                ("rId2", f"{R}/worksheet", "worksheets/sheet2.xml"),
                ("rId3", f"{R}/styles", "styles.xml"),
            ]),
        )
        z.writestr("xl/styles.xml", styles)
        z.writestr("xl/worksheets/sheet1.xml", sheet1)
        z.writestr("xl/worksheets/sheet2.xml", sheet2)


def fit_flag(ws):
    pr = ws.sheet_properties.pageSetUpPr
    return bool(pr is not None and pr.fitToPage)


def read(path):
    import openpyxl

    book = openpyxl.load_workbook(path, data_only=True)
    ws = book["Print"]
    print("fill", str(ws["A1"].fill.fgColor.rgb)[-6:])
    print("fit", fit_flag(ws), "scale", ws.page_setup.scale, "view", ws.sheet_view.view)
    print("values", ws["F1"].value, ws["E2"].value, ws["F2"].value)
    ws = book["Split"]
    pane = ws.sheet_view.pane
    print("fit", fit_flag(ws), "view", ws.sheet_view.view)
    if pane is None:
        print("pane none")
    else:
        print("pane", pane.xSplit, pane.ySplit, pane.topLeftCell, pane.state)


if __name__ == "__main__":
    {"write": write, "read": read}[sys.argv[1]](sys.argv[2])
