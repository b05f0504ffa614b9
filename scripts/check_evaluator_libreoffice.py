#!/usr/bin/env python3
"""Manual outside check of the formula evaluator: LibreOffice (headless) computes a small
workbook of formulas from the common ground of both programs, and its results are compared
with ours (examples/formula_eval). Not part of CI.

Usage: check_evaluator_libreoffice.py --tool PATH [--soffice soffice]

LibreOffice shows TRUE and FALSE as the numbers 1 and 0; they are compared as such. Its
versions before 24.8 know no SEQUENCE, SORT or FILTER, so spills are left out here.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_rewrite_libreoffice import connect, free_port, make_excel_parser  # noqa: E402

CELLS = [
    ("Data", "A1", "3"), ("Data", "A2", "5"), ("Data", "A3", "8"), ("Data", "A4", "13"),
    ("Data", "B1", "apple"), ("Data", "B2", "pear"), ("Data", "B3", "plum"), ("Data", "B4", "fig"),
    ("Data", "C1", "1.5"), ("Data", "C2", "-2"), ("Data", "C3", "0"), ("Data", "C4", "10"),
    ("Calc", "A1", "=1+2*3"), ("Calc", "A2", "=2^10-1"), ("Calc", "A3", "=(1+2)/4"),
    ("Calc", "A4", "=Data!A1+Data!A2*2"), ("Calc", "A5", "=SUM(Data!A1:A4)"),
    ("Calc", "A6", "=SUM(Data!A1:C4)"), ("Calc", "A7", "=AVERAGE(Data!C1:C4)"),
    ("Calc", "A8", "=IF(Data!A3>6,\"big\",\"small\")"), ("Calc", "A9", "=IF(Data!C3,1,2)"),
    ("Calc", "A10", "=INDEX(Data!B1:B4,MATCH(8,Data!A1:A4,0))"),
    ("Calc", "A11", "=INDEX(Data!A1:C4,3,3)"), ("Calc", "A12", "=MATCH(\"fig\",Data!B1:B4,0)"),
    ("Calc", "A13", "=MATCH(9,Data!A1:A4,1)"), ("Calc", "A14", "=A1*A2-A5"),
    ("Calc", "A15", "=Data!B1&\"-\"&Data!A1"), ("Calc", "A16", "=1/0"),
    ("Calc", "A17", "=IFERROR(1/0,\"none\")"), ("Calc", "A18", "=SUM(A1:A5)"),
    ("Calc", "A19", "=MAX(Data!A1:A4)-MIN(Data!C1:C4)"), ("Calc", "A20", "=COUNT(Data!A1:C4)"),
    ("Calc", "A21", "=COUNTA(Data!A1:C4)"), ("Calc", "A22", "=ROUND(Data!C1*3.3,1)"),
    ("Calc", "A23", "=SUMIF(Data!A1:A4,\">4\",Data!C1:C4)"), ("Calc", "A24", "=VLOOKUP(8,Data!A1:C4,2,FALSE)"),
    ("Calc", "A25", "=VLOOKUP(100,Data!A1:C4,2,FALSE)"), ("Calc", "A26", "=ABS(Data!C2)*A1"),
    ("Calc", "A27", "=Data!A1=3"), ("Calc", "A28", "=\"abc\"<\"abd\""), ("Calc", "A29", "=LEN(Data!B2)&\"x\""),
    ("Calc", "A30", "=CHOOSE(2,\"a\",\"b\",\"c\")"), ("Calc", "A31", "=ROW()+COLUMN()"),
    ("Calc", "A32", "=IF(A8=\"big\",INDEX(Data!A1:A4,4),0)"), ("Calc", "A33", "=SUMPRODUCT(Data!A1:A4,Data!C1:C4)"),
    ("Calc", "A34", "=A33/A20"), ("Calc", "A35", "=MOD(17,5)+INT(-2.5)"),
]

LO_ERRORS = {532: "#DIV/0!", 503: "#NUM!", 519: "#VALUE!", 524: "#REF!", 525: "#NAME?", 32767: "#N/A",
             522: "#CIRC!", 523: "#CIRC!"}


def lo_separators(formula):
    """The argument separator of LibreOffice's English formula map is ";"."""
    out, quoted = [], False
    for ch in formula:
        if ch == '"':
            quoted = not quoted
        out.append(";" if ch == "," and not quoted else ch)
    return "".join(out)


def libreoffice_results(ctx, uno):
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    hidden = uno.createUnoStruct("com.sun.star.beans.PropertyValue")
    hidden.Name, hidden.Value = "Hidden", True
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    try:
        parser = make_excel_parser(doc, uno)
        sheets = doc.Sheets
        names = []
        for sheet, _, _ in CELLS:
            if sheet not in names:
                names.append(sheet)
        first = sheets.getByIndex(0)
        first.Name = names[0]
        for i, name in enumerate(names[1:], start=1):
            sheets.insertNewByName(name, i)
        for sheet, ref, text in CELLS:  # plain values first, so formulas parse against named sheets
            cell = sheets.getByName(sheet).getCellRangeByName(ref)
            if text.startswith("="):
                continue
            try:
                cell.setValue(float(text))
            except ValueError:
                cell.setString(text)
        for index, (sheet, ref, text) in enumerate(CELLS):
            if not text.startswith("="):
                continue
            cell = sheets.getByName(sheet).getCellRangeByName(ref)
            pos = uno.createUnoStruct("com.sun.star.table.CellAddress")
            pos.Sheet, pos.Column, pos.Row = names.index(sheet), cell.CellAddress.Column, cell.CellAddress.Row
            cell.setTokens(parser.parseFormula(lo_separators(text[1:]), pos))
        doc.calculateAll()
        out = []
        for sheet, ref, text in CELLS:
            if not text.startswith("="):
                continue
            cell = sheets.getByName(sheet).getCellRangeByName(ref)
            if cell.getError():
                out.append(LO_ERRORS.get(cell.getError(), f"#ERR{cell.getError()}"))
            elif cell.FormulaResultType2 == 2:  # FormulaResult2.STRING
                out.append(cell.getString())
            else:
                out.append(repr(cell.getValue()))
        return out
    finally:
        doc.close(True)


def our_results(tool):
    data = "".join(f"{s}\t{r}\t{t}\n" for s, r, t in CELLS)
    run = subprocess.run([tool], input=data, capture_output=True, text=True, check=True)
    return [line.split("\t", 2)[2] for line in run.stdout.splitlines()]


def same(ours, theirs):
    if ours in ("TRUE", "FALSE"):
        ours = "1" if ours == "TRUE" else "0"
    try:
        a, b = float(ours), float(theirs)
        return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12)
    except ValueError:
        return ours == theirs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--soffice", default=shutil.which("soffice") or "soffice")
    args = ap.parse_args()
    try:
        import uno
    except ImportError:
        print("python3-uno is missing (apt-get install libreoffice-calc-nogui python3-uno)")
        return 2
    profile = tempfile.mkdtemp(prefix="qdv-lo-profile-")
    port = free_port()
    office = subprocess.Popen([args.soffice, "--headless", "--invisible", "--norestore", "--nologo",
                               f"-env:UserInstallation=file://{profile}",
                               f"--accept=socket,host=127.0.0.1,port={port};urp;"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    agree = differ = 0
    try:
        ctx = connect(uno, port, time.time() + 90)
        theirs = libreoffice_results(ctx, uno)
        ours = our_results(args.tool)
        formulas = [c for c in CELLS if c[2].startswith("=")]
        for (sheet, ref, text), o, t in zip(formulas, ours, theirs):
            if same(o, t):
                agree += 1
            else:
                differ += 1
                print(f"DIFFERS {sheet}!{ref:5} {text:45} ours {o:12} LibreOffice {t}")
    finally:
        office.terminate()
        try:
            office.wait(timeout=20)
        except subprocess.TimeoutExpired:
            office.kill()
        shutil.rmtree(profile, ignore_errors=True)
    print(f"{agree} agree, {differ} differ ({agree + differ} formulas)")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
