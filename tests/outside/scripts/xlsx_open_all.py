"""Opens each XLSX file with openpyxl and writes its sheet names as JSON; fails on the first file
openpyxl cannot read.

  xlsx_open_all.py OUT.json LIST.txt

LIST.txt names one XLSX file a line.
"""
import json
import os
import sys
import warnings

import openpyxl

# Pictures openpyxl cannot decode are dropped with a warning each; only whether the file opens counts.
warnings.simplefilter("ignore")

names = {}
with open(sys.argv[2], encoding="utf-8") as listed:
    paths = [line.rstrip("\n") for line in listed if line.strip()]
for path in paths:
    # A package of millions of cells (every value of a large array block) opens as openpyxl opens
    # large files, reading its cells as they are asked for, and only each sheet's first rows are
    # read: reading ten million values takes openpyxl half a minute, and more on a loaded machine.
    # The others are read whole.
    large = os.path.getsize(path) > (8 << 20)
    book = openpyxl.load_workbook(path, read_only=large)
    if large:
        for sheet in book.worksheets:
            for _ in sheet.iter_rows(max_row=10, values_only=True):
                pass
    names[path] = book.sheetnames
    book.close()
with open(sys.argv[1], "w", encoding="utf-8") as out:
    json.dump(names, out)
