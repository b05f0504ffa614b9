"""Workbooks for the XLSX round-trip checks, and what openpyxl reads of the parts a round trip
must keep.

  xlsx_roundtrip.py write OUT.xlsx    comments, every kind of conditional format, a protected
                                      sheet and workbook, local and global names of the same
                                      text, a hidden name, print areas on two sheets and a
                                      reference into another workbook
  xlsx_roundtrip.py dump IN.xlsx OUT.json
                                      those parts as openpyxl reads them, as JSON

Rules are listed per sheet in priority order without their numbers, since a writer may number
them differently.
"""
import json
import sys
import zipfile

import openpyxl
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, DataBarRule, FormulaRule, IconSetRule, Rule
from openpyxl.styles import Font, PatternFill
from openpyxl.styles.differential import DifferentialStyle
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.workbook.protection import WorkbookProtection


def solid(rgb):
    return PatternFill(start_color=rgb, end_color=rgb, fill_type="solid")


def add_rules(ws):
    red = solid("FFC7CE")
    ws.conditional_formatting.add(
        "A1:A20", CellIsRule(operator="greaterThan", formula=["10"], fill=red, font=Font(color="9C0006", bold=True)))
    ws.conditional_formatting.add("A1:A20", CellIsRule(operator="between", formula=["2", "4"], fill=solid("00FF00")))
    ws.conditional_formatting.add("B1:B20", CellIsRule(operator="equal", formula=['"abc"'], fill=solid("FFFF00")))
    ws.conditional_formatting.add("C1:C20", FormulaRule(formula=["MOD(C1,2)=0"], fill=solid("9999FF")))
    ws.conditional_formatting.add(
        "C1:C20", ColorScaleRule(start_type="min", start_color="FF0000", end_type="max", end_color="00FF00"))
    ws.conditional_formatting.add("A1:A20", DataBarRule(start_type="min", end_type="max", color="638EC6"))
    ws.conditional_formatting.add("C1:C20", IconSetRule("3TrafficLights1", "percent", [0, 33, 67]))
    rule = Rule(type="containsText", operator="containsText", text="ab", dxf=DifferentialStyle(fill=solid("FFCC00")))
    rule.formula = ['NOT(ISERROR(SEARCH("ab",B1)))']
    ws.conditional_formatting.add("B1:B20", rule)
    ws.conditional_formatting.add("A1:A20", Rule(type="top10", rank=3, dxf=DifferentialStyle(font=Font(italic=True))))
    ws.conditional_formatting.add(
        "C1:C20", Rule(type="aboveAverage", dxf=DifferentialStyle(font=Font(color="0000FF"))))
    ws.conditional_formatting.add("D1:D20", Rule(type="duplicateValues", dxf=DifferentialStyle(fill=solid("CCFFCC"))))
    rule = Rule(type="timePeriod", timePeriod="today", dxf=DifferentialStyle(fill=solid("CCCCFF")))
    rule.formula = ["FLOOR(E1,1)=TODAY()"]
    ws.conditional_formatting.add("E1:E20", rule)


def add_link(path):
    """A reference into another workbook with its cached value: openpyxl writes no links itself."""
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    parts["xl/externalLinks/externalLink1.xml"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<externalLink ' + ns + '><externalBook r:id="rId1">'
        '<sheetNames><sheetName val="Uses"/></sheetNames><sheetDataSet><sheetData sheetId="0"><row r="1">'
        '<cell r="A1"><v>77</v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>').encode()
    parts["xl/externalLinks/_rels/externalLink1.xml.rels"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships '
        'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath" '
        'Target="other.xlsx" TargetMode="External"/></Relationships>').encode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    parts["xl/_rels/workbook.xml.rels"] = rels.replace("</Relationships>", (
        '<Relationship Id="rIdLinkTest" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'externalLink" Target="externalLinks/externalLink1.xml"/></Relationships>')).encode()
    book = parts["xl/workbook.xml"].decode()
    refs = '<externalReferences><externalReference r:id="rIdLinkTest"/></externalReferences>'
    book = book.replace("<definedNames", refs + "<definedNames", 1) if "<definedNames" in book \
        else book.replace("</sheets>", "</sheets>" + refs, 1)
    root_tag = book[book.index("<workbook"):book.index(">", book.index("<workbook"))]
    if "xmlns:r=" not in root_tag:
        book = book.replace("<workbook", '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/'
                            'relationships"', 1)
    parts["xl/workbook.xml"] = book.encode()
    types = parts["[Content_Types].xml"].decode()
    parts["[Content_Types].xml"] = types.replace("</Types>", (
        '<Override PartName="/xl/externalLinks/externalLink1.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"/></Types>')).encode()
    sheet = parts["xl/worksheets/sheet2.xml"].decode()
    parts["xl/worksheets/sheet2.xml"] = sheet.replace("</sheetData>", (
        '<row r="30"><c r="D30"><f>[1]Uses!$A$1</f><v>77</v></c></row></sheetData>')).encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Main"
    other = wb.create_sheet("Other")
    for r in range(1, 21):
        ws.cell(r, 1, r)
        ws.cell(r, 2, "abc" if r % 3 == 0 else "xyz" if r % 3 == 1 else "zab")
        ws.cell(r, 3, r * 1.5)
        ws.cell(r, 4, r % 4)
        other.cell(r, 1, r)
    ws["A1"].comment = Comment("First note\nsecond line", "Alice")
    ws["C5"].comment = Comment("Another <one> & \"quoted\"", "Bob")
    other["B2"].comment = Comment("On the other sheet", "Alice")
    add_rules(ws)
    ws.protection.sheet = True
    ws.protection.password = "secret"
    ws.protection.formatCells = False
    ws.protection.insertRows = False
    wb.security = WorkbookProtection(workbookPassword="book", lockStructure=True)
    wb.defined_names.append(DefinedName("Rate", attr_text="Main!$A$1"))
    wb.defined_names.append(DefinedName("Rate", attr_text="Main!$A$2", localSheetId=0))
    wb.defined_names.append(DefinedName("HiddenOne", attr_text="Main!$C$3", hidden=True))
    wb.defined_names.append(DefinedName("MixedCase", attr_text="42"))
    ws.print_area = "A1:C10"
    other.print_area = "A1:A5"
    ws["F1"] = "=Rate*2"
    ws["F2"] = "=MixedCase+1"
    wb.save(path)
    add_link(path)


def color(c):
    if c is None:
        return None
    if c.type == "rgb":
        return str(c.rgb)[-6:].upper()
    if c.type == "theme":
        return "theme%d/%.3f" % (c.theme, c.tint or 0)
    return "%s:%s" % (c.type, c.value)


def dxf_dump(dxf):
    if dxf is None:
        return None
    out = {}
    if dxf.font is not None:
        out["bold"] = bool(dxf.font.b) if dxf.font.b is not None else None
        out["italic"] = bool(dxf.font.i) if dxf.font.i is not None else None
        out["color"] = color(dxf.font.color)
    fill = dxf.fill
    if fill is not None and getattr(fill, "fill_type", None) in (None, "solid"):
        # A differential fill without a pattern is solid and paints with its background colour
        # (some writers give only the foreground one).
        bg, fg = color(fill.bgColor), color(fill.fgColor)
        picked = bg if bg not in (None, "000000") else fg if fg not in (None, "000000") else None
        if picked is not None:
            out["fill"] = picked
    return out


def cfvos(items):
    return [[v.type, None if v.val is None else str(v.val)] for v in items or []]


def rule_dump(rule):
    out = {"type": rule.type, "operator": rule.operator, "formula": list(rule.formula or []),
           "stop": bool(rule.stopIfTrue), "text": rule.text or None, "rank": rule.rank or None,
           "timePeriod": rule.timePeriod,
           "dxf": dxf_dump(rule.dxf)}
    if rule.colorScale is not None:
        out["colorScale"] = [cfvos(rule.colorScale.cfvo), [color(c) for c in rule.colorScale.color]]
    if rule.dataBar is not None:
        out["dataBar"] = [cfvos(rule.dataBar.cfvo), color(rule.dataBar.color)]
    if rule.iconSet is not None:
        out["iconSet"] = [rule.iconSet.iconSet, cfvos(rule.iconSet.cfvo)]
    return out


def dump(path, out):
    wb = openpyxl.load_workbook(path)
    result = {"sheets": {}, "names": [], "workbookProtection": None, "links": len(wb._external_links)}
    # An empty protection element protects nothing, like none at all.
    if wb.security is not None and (wb.security.lockStructure or wb.security.workbookPassword):
        result["workbookProtection"] = {"lockStructure": bool(wb.security.lockStructure),
                                        "password": wb.security.workbookPassword}
    for dn in wb.defined_names.definedName:
        if dn.name.startswith("_xlnm."):
            continue
        result["names"].append([dn.name, dn.localSheetId, bool(dn.hidden), dn.attr_text])
    result["names"].sort(key=lambda n: (n[0], -1 if n[1] is None else n[1]))
    for ws in wb.worksheets:
        rules = []
        for cf in ws.conditional_formatting:
            for rule in cf.rules:
                rules.append((rule.priority, str(cf.sqref), rule_dump(rule)))
        rules.sort(key=lambda r: r[0])
        p = ws.protection
        formulas = {c.coordinate: c.value for row in ws.iter_rows() for c in row
                    if isinstance(c.value, str) and c.value.startswith("=")}
        result["sheets"][ws.title] = {
            "comments": {c.coordinate: [c.comment.author, c.comment.text.replace("\r\n", "\n")]
                         for row in ws.iter_rows() for c in row if c.comment is not None},
            "rules": [[sqref, r] for _, sqref, r in rules],
            "protection": {"sheet": bool(p.sheet), "password": p.password, "formatCells": bool(p.formatCells),
                           "insertRows": bool(p.insertRows), "selectLockedCells": bool(p.selectLockedCells)},
            "printArea": ws.print_area,
            "formulas": formulas,
        }
    with open(out, "w") as f:
        json.dump(result, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        dump(sys.argv[2], sys.argv[3])
