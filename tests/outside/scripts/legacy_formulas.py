"""Writes or reads a workbook of formulas written before dynamic arrays.

openpyxl writes every formula plainly, without the dynamic-array mark, as programs did before
dynamic arrays: such a formula takes one value where one is wanted (the cell of a range in the
formula's own row or column) and shows the top-left value of an array.

write OUT.xlsx: inputs in A1:B6, C7 and G7:J7; each formula in several rows or columns, some of
them beside the range it reads.
values IN.xlsx: prints "A1<TAB>value" for every formula cell of the first sheet, as the file
stored its value.
names OUT.xlsx FIRST: two defined names that differ only in a digit, Region1 for A1:A5 and
Region2 for the one cell C1, with =RegionFIRST+1 in B1:B6 (read first) and the other in D1:D6.
names-values IN.xlsx: as values, for the cells of the names workbook.
"""
import sys

import openpyxl
from openpyxl.workbook.defined_name import DefinedName

ROWS = range(1, 9)


def formulas():
    cells = {}
    for row in ROWS:
        cells[f"D{row}"] = "=A:A&B:B"
        cells[f"E{row}"] = "=ROW(L3:Q8)"
        cells[f"F{row}"] = "=SUM(A1:A3*B1:B3)"
        cells[f"K{row}"] = "=COLUMN(M4:P9)"
        cells[f"L{row}"] = '=A1:A6&"/"&B1:B6'
        cells[f"M{row}"] = "=A2:A4>B2:B4"
        cells[f"N{row}"] = "=SUMPRODUCT(A1:A3*B1:B3)"
        cells[f"O{row}"] = "=INDEX(A1:B6,0,1)*10"
        cells[f"P{row}"] = '=IF(A1:A6>2,"big","small")'
        cells[f"Q{row}"] = "=ABS(B:B)"
        cells[f"R{row}"] = "=LOOKUP(2,1/(A1:A6<>\"\"),A1:A6)"
    for col in "FGHIJK":
        cells[f"{col}10"] = "=C7+G7:J7"
    return cells


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    for row, (a, b) in enumerate([(1, 4), (2, -5), (3, 6), (4, -7), (5, 8), (6, 9)], start=1):
        ws.cell(row=row, column=1, value=a)
        ws.cell(row=row, column=2, value=b)
    ws["C7"] = 100
    for col, value in zip("GHIJ", (1, 2, 3, 4)):
        ws[f"{col}7"] = value
    for ref, formula in formulas().items():
        ws[ref] = formula
    wb.save(path)


def name_formulas(first="1"):
    other = "2" if first == "1" else "1"
    cells = {}
    for row in range(1, 7):
        cells[f"B{row}"] = f"=Region{first}+1"
        cells[f"D{row}"] = f"=Region{other}+1"
    return cells


def write_names(path, first):
    wb = openpyxl.Workbook()
    ws = wb.active
    for row in range(1, 6):
        ws.cell(row=row, column=1, value=10 * row)
    ws["C1"] = 7
    for ref, formula in name_formulas(first).items():
        ws[ref] = formula
    title = ws.title
    wb.defined_names.append(DefinedName("Region1", attr_text=f"{title}!$A$1:$A$5"))
    wb.defined_names.append(DefinedName("Region2", attr_text=f"{title}!$C$1"))
    wb.save(path)


def values(path, refs=None):
    ws = openpyxl.load_workbook(path, data_only=True).worksheets[0]
    for ref in refs if refs is not None else formulas():
        value = ws[ref].value
        if value is None:
            value = ""
        elif isinstance(value, bool):
            value = "TRUE" if value else "FALSE"
        elif isinstance(value, float) and value.is_integer():
            value = int(value)
        print(f"{ref}\t{value}")


if __name__ == "__main__":
    if sys.argv[1] == "names":
        write_names(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "names-values":
        values(sys.argv[2], name_formulas())
    else:
        {"write": write, "values": values}[sys.argv[1]](sys.argv[2])
