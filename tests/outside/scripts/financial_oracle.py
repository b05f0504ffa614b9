#!/usr/bin/python3
"""Financial and engineering functions held against LibreOffice, run by hand (not a CI test).

  /usr/bin/python3 tests/outside/scripts/financial_oracle.py [BUILD_DIR]   (Debian's python3-openpyxl)

Writes a workbook of formulas over a grid of arguments (functions and argument ranges the
excel-calc corpus has no case for), lets LibreOffice headless compute it while converting it to
xlsx (its own profile in a temporary folder), evaluates the same formulas with
BUILD_DIR/examples/formula_eval/formula_eval (default: build), and prints every formula whose
values differ: numbers by more than a relative 1e-9 (absolute 1e-12 near zero), texts and errors
when not equal. LibreOffice is an outside program used here only as a second opinion; where the
two differ, the mainstream definition of the function decides which one is right.
"""
import itertools
import os
import subprocess
import sys
import tempfile

import openpyxl

SETTLE = ["DATE(2020,1,15)", "DATE(2021,2,28)", "DATE(2019,12,31)"]
MATURE = ["DATE(2030,1,15)", "DATE(2021,11,30)", "DATE(2024,2,29)"]
BASES = [0, 1, 2, 3, 4]
FREQS = [1, 2, 4]


def financial():
    out = []
    for rate, nper, pv, fv, typ in itertools.product([0.05 / 12, 0.08, -0.01, 0], [12, 60.5], [1000, -250000],
                                                     [0, 500], [0, 1]):
        out.append(f"=PMT({rate},{nper},{pv},{fv},{typ})")
        out.append(f"=PV({rate},{nper},{pv / 100},{fv},{typ})")
        out.append(f"=NPER({rate},{pv / -100},{pv},{fv},{typ})")
    for rate, nper, pv, start, end, typ in [(0.09 / 12, 360, 125000, 1, 12, 0), (0.09 / 12, 360, 125000, 13, 24, 1),
                                            (0.05, 10, 1000, 1, 10, 0), (0.05, 10, 1000, 3, 3, 1),
                                            (0.07 / 4, 40, 50000.5, 2.5, 7.9, 0)]:
        out.append(f"=CUMIPMT({rate},{nper},{pv},{start},{end},{typ})")
        out.append(f"=CUMPRINC({rate},{nper},{pv},{start},{end},{typ})")
    for s, m in zip(SETTLE, MATURE):
        for basis in BASES:
            out.append(f"=PRICEDISC({s},{m},0.0525,100,{basis})")
            out.append(f"=YIELDDISC({s},{m},97.975,100,{basis})")
            out.append(f"=RECEIVED({s},{m},1000000,0.0575,{basis})")
            out.append(f"=ACCRINTM({s},{m},0.1,1000,{basis})")
            out.append(f"=PRICEMAT({s},{m},DATE(2018,11,11),0.061,0.061,{basis})")
            out.append(f"=YIELDMAT({s},{m},DATE(2018,11,11),0.0625,100.0123,{basis})")
            for freq in FREQS:
                out.append(f"=DURATION({s},{m},0.08,0.09,{freq},{basis})")
                out.append(f"=MDURATION({s},{m},0.08,0.09,{freq},{basis})")
                out.append(f"=PRICE({s},{m},0.0575,0.065,100,{freq},{basis})")
                out.append(f"=YIELD({s},{m},0.0575,95.04287,100,{freq},{basis})")
    for cost, salvage, life in [(2400, 300, 10), (10000, 1000, 5.5), (5000, 0, 7)]:
        for start, end in [(0, 1), (0, 0.875), (6, 18), (1.5, 3.25), (0, 5)]:
            for factor, noswitch in [(2, "FALSE"), (1.5, "TRUE"), (3, "FALSE")]:
                out.append(f"=VDB({cost},{salvage},{life},{start},{end},{factor},{noswitch})")
    for v in ["1.02", "1.1", "-2.5", "3.16"]:
        for f in [16, 32, 8, 3, 100]:
            out.append(f"=DOLLARDE({v},{f})")
            out.append(f"=DOLLARFR({v},{f})")
    out += ["=FVSCHEDULE(1,{0.09,0.11,0.1})", "=FVSCHEDULE(1000,{0.05,-0.02,0})",
            "=MIRR({-120000,39000,30000,21000,37000,46000},0.1,0.12)",
            "=MIRR({-120000,39000,30000,21000},0.1,0.12)", "=MIRR({-1000,-4000,5000,2000},0.07,0.05)",
            "=AMORLINC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1,0.15,1)",
            "=AMORLINC(2400,DATE(2008,8,19),DATE(2008,12,31),300,0,0.15,0)",
            "=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1,0.15,1)",
            "=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),300,2,0.15,1)",
            "=XNPV(0.09,{-10000,2750,4250,3250,2750},{39448,39508,39751,39859,39904})",
            "=XIRR({-10000,2750,4250,3250,2750},{39448,39508,39751,39859,39904})",
            "=IRR({-70000,12000,15000,18000,21000,26000})", "=IRR({-70000,12000,15000},-0.1)",
            "=RATE(48,-200,8000)", "=RATE(12,-1000,10000,0,1)", "=RATE(60,-500,20000,-1000,0,0.02)",
            "=NPV(0.1,-10000,3000,4200,6800)", "=FV(0.06/12,10,-200,-500,1)",
            "=DB(1000000,100000,6,7,7)", "=DB(1000000,100000,6,1,7)", "=DDB(2400,300,10,0.5,2)"]
    return out


def engineering():
    out = []
    for n in [0, 1, 2, 5]:
        for x in [0.5, 1.5, 3, 10.25]:
            out.append(f"=BESSELJ({x},{n})")
            out.append(f"=BESSELY({x},{n})")
            out.append(f"=BESSELI({x},{n})")
            out.append(f"=BESSELK({x},{n})")
    for v in [0, 1, 100, -1, -512, 511, 255]:
        out.append(f"=DEC2BIN({v})")
        out.append(f"=DEC2OCT({v})")
        out.append(f"=DEC2HEX({v})")
        out.append(f"=DEC2HEX({v},8)")
    for t in ['"1111111111"', '"0000000001"', '"1110"', '"101"']:
        out.append(f"=BIN2DEC({t})")
        out.append(f"=BIN2HEX({t})")
        out.append(f"=BIN2OCT({t})")
    for t in ['"FFFFFFFFFF"', '"FFFFFFFE00"', '"1F"', '"a5"']:
        out.append(f"=HEX2DEC({t})")
        out.append(f"=HEX2BIN({t})")
        out.append(f"=HEX2OCT({t})")
    for t in ['"7777777777"', '"7777777000"', '"17"']:
        out.append(f"=OCT2DEC({t})")
        out.append(f"=OCT2BIN({t})")
        out.append(f"=OCT2HEX({t})")
    for z in ['"3+4i"', '"-2-i"', '"i"', '"1.5-0.5j"']:
        for p in [2, 0.5, -1, 3]:
            out.append(f"=IMREAL(IMPOWER({z},{p}))")
            out.append(f"=IMAGINARY(IMPOWER({z},{p}))")
    for x in [0.1, 1, 2.5]:
        out.append(f"=ERF({x},{x + 1})")
        out.append(f"=ERFC({-x})")
    out += ['=CONVERT(1,"lbm","kg")', '=CONVERT(68,"F","C")', '=CONVERT(2.5,"ft","m")', '=CONVERT(1,"mi","km")',
            '=CONVERT(100,"kPa","atm")', '=CONVERT(1,"hh","W")', '=CONVERT(1,"BTU","J")', '=CONVERT(10,"ly","m")']
    return out


def number_or_text(v):
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, (int, float)):
        return float(v)
    return "" if v is None else str(v)


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return abs(a - b) <= max(1e-12, 1e-9 * max(abs(a), abs(b)))
    return a == b


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    evaluator = os.path.join(build, "examples", "formula_eval", "formula_eval")
    formulas = financial() + engineering()
    with tempfile.TemporaryDirectory() as tmp:
        written = os.path.join(tmp, "oracle.xlsx")
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "Calc"
        for row, formula in enumerate(formulas, 1):
            sheet.cell(row=row, column=1, value=formula)
        book.save(written)
        outdir = os.path.join(tmp, "computed")
        os.mkdir(outdir)
        subprocess.run(["timeout", "600", "soffice", f"-env:UserInstallation=file://{tmp}/lo-profile", "--headless",
                        "--norestore", "--convert-to", "xlsx", "--outdir", outdir, written],
                       check=True, capture_output=True)
        computed = openpyxl.load_workbook(os.path.join(outdir, "oracle.xlsx"), data_only=True)["Calc"]
        theirs = [number_or_text(computed.cell(row=r, column=1).value) for r in range(1, len(formulas) + 1)]
    lines = "".join(f"Calc\tA{r}\t{f}\n" for r, f in enumerate(formulas, 1))
    result = subprocess.run([evaluator], input=lines, capture_output=True, text=True, check=True).stdout
    ours = []
    for line in result.splitlines():
        text = line.split("\t", 2)[2]
        try:
            ours.append(float(text))
        except ValueError:
            ours.append(text)
        # a text result that reads as a number ("00000064" of DEC2HEX) stays a text
        if isinstance(ours[-1], float) and len(ours) <= len(formulas) and isinstance(theirs[len(ours) - 1], str):
            ours[-1] = text
    differences = 0
    for formula, a, b in zip(formulas, ours, theirs):
        if not same(a, b):
            differences += 1
            print(f"{formula}\n    ours {a!r}\n    LibreOffice {b!r}")
    print(f"{differences} of {len(formulas)} formulas differ")


if __name__ == "__main__":
    main()
