"""Writes or reads a workbook of newer functions with the prefixes files give them.

write OUT.xlsx: a sheet with inputs in A1:A5 and formulas that use LET, LAMBDA, MAP, BYROW,
FILTER, UNIQUE, SORT and XLOOKUP, written as a file holds them ("_xlfn.", "_xlpm.").
read IN.xlsx: prints "A1<TAB>formula" for every formula cell of the first sheet.
"""
import sys

import openpyxl

FORMULAS = {
    "C1": "=_xlfn.LET(_xlpm.x,A1,_xlpm.x*10)",
    "C2": "=_xlfn.LAMBDA(_xlpm.a,_xlpm.b,_xlpm.a+_xlpm.b)(A1,A2)",
    "C3": "=SUM(_xlfn.MAP(A1:A5,_xlfn.LAMBDA(_xlpm.v,_xlpm.v*2)))",
    "C4": "=SUM(_xlfn.BYROW(A1:A5,_xlfn.LAMBDA(_xlpm.r,_xlpm.r+1)))",
    "C5": "=SUM(_xlfn._xlws.FILTER(A1:A5,A1:A5>2))",
    "C6": "=ROWS(_xlfn.UNIQUE(A1:A5))",
    "C7": "=INDEX(_xlfn._xlws.SORT(A1:A5,1,-1),1)",
    "C8": "=_xlfn.XLOOKUP(4,A1:A5,B1:B5)",
}


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    for row, (a, b) in enumerate([(3, "c"), (1, "a"), (4, "d"), (1, "a"), (5, "e")], start=1):
        ws.cell(row=row, column=1, value=a)
        ws.cell(row=row, column=2, value=b)
    for ref, formula in FORMULAS.items():
        ws[ref] = formula
    wb.save(path)


def read(path):
    ws = openpyxl.load_workbook(path).worksheets[0]
    for row in ws.iter_rows():
        for cell in row:
            value = cell.value
            if hasattr(value, "text"):  # an array formula
                value = value.text
            if isinstance(value, str) and value.startswith("="):
                print(f"{cell.coordinate}\t{value}")


if __name__ == "__main__":
    {"write": write, "read": read}[sys.argv[1]](sys.argv[2])
