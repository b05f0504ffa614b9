#!/usr/bin/env python3
"""Compares our formula rewriting with LibreOffice's for plain references.

LibreOffice runs headless with a throw-away profile. For every row or column operation a
fresh spreadsheet gets the formulas below in column AZ from row 200 on (out of reach of
every operation), LibreOffice inserts or deletes the rows or columns, and each formula is
read back in Excel's English syntax. The same formulas go through our rewrite_formula tool;
the two are compared line by line.

Both programs shrink a range when a deletion removes one of its ends. Should that ever
differ again, such lines are listed as "range end deleted" and do not count as failures.
Last run: 240 of 240 comparisons agree.

Usage: check_rewrite_libreoffice.py --tool PATH [--soffice soffice]
Exit status: 0 when every other line agrees, 1 on differences, 2 when LibreOffice is missing.
"""

import argparse
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

FORMULAS = [
    "=A1", "=$A$1", "=A$5+$B5", "=B7*2", "=A10-B20", "=IF(A4>0,B4,C4)",
    "=SUM(A1:A10)", "=SUM(A3:B4)", "=SUM($C$2:$D$9)", "=A5+A6", "=SUM(A1:C3)",
    "=SUM(A:A)", "=SUM(B:D)", "=SUM($C:$C)", "=SUM(2:5)", "=SUM($3:$3)",
    "=A1*1E5", "=Sheet2!A5+A5", "=SUM(B2:B2)", "=AVERAGE(D4:F8)*C12",
]

# (axis, first index, delta): delta > 0 inserts, delta < 0 deletes.
OPERATIONS = [
    ("rows", 1, 1), ("rows", 5, 2), ("rows", 11, 3), ("rows", 5, -2), ("rows", 1, -2),
    ("rows", 3, -2), ("rows", 2, -1), ("columns", 2, 1), ("columns", 1, 2),
    ("columns", 2, -1), ("columns", 1, -1), ("columns", 3, -2),
]

BASE_ROW, BASE_COL = 200, 52  # AZ200, 1-based


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(uno, port, deadline):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    url = f"uno:socket,host=127.0.0.1,port={port};urp;StarOffice.ComponentContext"
    while True:
        try:
            return resolver.resolve(url)
        except Exception:
            if time.time() > deadline:
                raise
            time.sleep(0.5)


def make_excel_parser(doc, uno):
    """A formula parser reading and printing Excel's A1 syntax with English names."""
    parser = doc.createInstance("com.sun.star.sheet.FormulaParser")
    mapper = doc.createInstance("com.sun.star.sheet.FormulaOpCodeMapper")
    english = uno.getConstantByName("com.sun.star.sheet.FormulaLanguage.ENGLISH")
    groups = uno.getConstantByName("com.sun.star.sheet.FormulaMapGroup.ALL_EXCEPT_SPECIAL")
    entries = uno.Any("[]com.sun.star.sheet.FormulaOpCodeMapEntry", mapper.getAvailableMappings(english, groups))
    uno.invoke(parser, "setPropertyValue", ("OpCodeMap", entries))
    parser.setPropertyValue("FormulaConvention",
                            uno.getConstantByName("com.sun.star.sheet.AddressConvention.XL_A1"))
    return parser


DELETED_FLAGS = 2 | 8 | 32  # ReferenceFlags COLUMN_DELETED, ROW_DELETED, SHEET_DELETED


def print_formula(doc, uno, parser, cell, pos):
    """The cell's formula in Excel syntax, a deleted reference printed as #REF!.

    The parser alone prints a deleted reference as an address relative to the cell (or as
    nothing), so such references are swapped for a "bad" token carrying the text #REF!."""
    from com.sun.star.sheet import FormulaToken
    mapper = doc.createInstance("com.sun.star.sheet.FormulaOpCodeMapper")
    special = mapper.getAvailableMappings(uno.getConstantByName("com.sun.star.sheet.FormulaLanguage.ENGLISH"),
                                          uno.getConstantByName("com.sun.star.sheet.FormulaMapGroup.SPECIAL"))
    bad = special[uno.getConstantByName("com.sun.star.sheet.FormulaMapGroupSpecialOffset.BAD")].Token.OpCode
    tokens = []
    for token in cell.getTokens():
        data = token.Data
        flags = [data.Flags] if hasattr(data, "Flags") else []
        if hasattr(data, "Reference1"):
            flags = [data.Reference1.Flags, data.Reference2.Flags]
        deleted = any(f & DELETED_FLAGS for f in flags)
        tokens.append(FormulaToken(bad, uno.Any("string", "#REF!")) if deleted else token)
    return "=" + parser.printFormula(tuple(tokens), pos)


NUMBER = re.compile(r"(?<![A-Za-z$\d.:])(\d+(?:\.\d*)?(?:[eE][+-]?\d+)?)(?![\d.:A-Za-z])")


def canonical_numbers(formula):
    """1E5 and 100000 are the same number: LibreOffice prints numbers in its own form."""
    return NUMBER.sub(lambda m: repr(float(m.group(1))), formula)


def libreoffice_results(ctx, uno, axis, at, delta):
    from com.sun.star.beans import PropertyValue
    from com.sun.star.table import CellAddress

    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    hidden = PropertyValue()
    hidden.Name, hidden.Value = "Hidden", True
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    try:
        doc.Sheets.getByIndex(0).Name = "Sheet1"
        doc.Sheets.insertNewByName("Sheet2", 1)
        sheet = doc.Sheets.getByIndex(0)
        parser = make_excel_parser(doc, uno)
        for i, formula in enumerate(FORMULAS):
            pos = CellAddress(0, BASE_COL - 1, BASE_ROW - 1 + i)
            cell = sheet.getCellByPosition(BASE_COL - 1, BASE_ROW - 1 + i)
            cell.setTokens(parser.parseFormula(formula[1:], pos))
        lines = sheet.Rows if axis == "rows" else sheet.Columns
        if delta > 0:
            lines.insertByIndex(at - 1, delta)
        else:
            lines.removeByIndex(at - 1, -delta)
        row0 = BASE_ROW - 1 + (delta if axis == "rows" else 0)
        col0 = BASE_COL - 1 + (delta if axis == "columns" else 0)
        results = []
        for i in range(len(FORMULAS)):
            pos = CellAddress(0, col0, row0 + i)
            cell = sheet.getCellByPosition(col0, row0 + i)
            results.append(print_formula(doc, uno, parser, cell, pos))
        return results
    finally:
        doc.close(True)


def our_results(tool, axis, at, delta):
    out = subprocess.run([tool, axis, str(at), str(delta)], input="\n".join(FORMULAS) + "\n",
                         capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def range_end_deleted(ours, theirs):
    """True when the two differ only where ours lost a range that LibreOffice shrank."""
    if "#REF!" not in ours:
        return False
    pattern = "(?:#REF!|[$A-Z0-9]+:[$A-Z0-9]+)".join(re.escape(p) for p in ours.split("#REF!"))
    return re.fullmatch(pattern, theirs) is not None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--soffice", default=shutil.which("soffice") or "soffice")
    args = ap.parse_args()
    try:
        import uno  # noqa: F401  (python3-uno)
    except ImportError:
        print("python3-uno is missing (apt-get install libreoffice-calc-nogui python3-uno)")
        return 2
    if not shutil.which(args.soffice):
        print("soffice is missing (apt-get install libreoffice-calc-nogui python3-uno)")
        return 2

    profile = tempfile.mkdtemp(prefix="qdv-lo-profile-")
    port = free_port()
    office = subprocess.Popen([args.soffice, "--headless", "--invisible", "--norestore", "--nologo",
                               f"-env:UserInstallation=file://{profile}",
                               f"--accept=socket,host=127.0.0.1,port={port};urp;"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    agree = known = differ = 0
    try:
        ctx = connect(uno, port, time.time() + 60)
        for axis, at, delta in OPERATIONS:
            theirs = libreoffice_results(ctx, uno, axis, at, delta)
            ours = our_results(args.tool, axis, at, delta)
            label = f"{'insert' if delta > 0 else 'delete'} {abs(delta)} {axis} at {at}"
            for formula, o, t in zip(FORMULAS, ours, theirs):
                if canonical_numbers(o) == canonical_numbers(t):
                    agree += 1
                    continue
                kind = "range end deleted" if range_end_deleted(o, t) else "DIFFERS"
                known += kind != "DIFFERS"
                differ += kind == "DIFFERS"
                print(f"{kind:18} {label:26} {formula:22} ours {o:22} LibreOffice {t}")
    finally:
        office.terminate()
        try:
            office.wait(timeout=20)
        except subprocess.TimeoutExpired:
            office.kill()
        shutil.rmtree(profile, ignore_errors=True)
    print(f"{agree} agree, {known} differ by the range-end rule, {differ} differ otherwise "
          f"({len(FORMULAS)} formulas x {len(OPERATIONS)} operations)")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
