"""Writes a workbook of chains that a program finds only as it computes.

write OUT.xlsx CELLS...: for each length in CELLS, three chains side by side (columns A:C for the
first length, D:F for the next...): in the first each cell reads the next one down through
INDIRECT (=INDIRECT("A"&(ROW()+1))+1), in the second through OFFSET (=OFFSET(B<row>,1,0)+1), in
the third each reads the one above through INDIRECT; the chains' ends hold 1. openpyxl stores no
values, so a reader computes every formula.
"""
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def write(path, lengths):
    book = openpyxl.Workbook()
    sheet = book.active
    for index, cells in enumerate(lengths):
        down, offset, up = (get_column_letter(3 * index + k) for k in (1, 2, 3))
        for row in range(1, cells + 1):
            last = row == cells
            sheet[f"{down}{row}"] = 1 if last else f'=INDIRECT("{down}"&(ROW()+1))+1'
            sheet[f"{offset}{row}"] = 1 if last else f"=OFFSET({offset}{row},1,0)+1"
            sheet[f"{up}{row}"] = 1 if row == 1 else f'=INDIRECT("{up}"&(ROW()-1))+1'
    book.save(path)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "write":
        write(sys.argv[2], [int(arg) for arg in sys.argv[3:]])
    else:
        sys.exit(__doc__)
