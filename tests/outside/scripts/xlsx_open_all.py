"""Opens each XLSX file with openpyxl and writes its sheet names as JSON; fails on the first file
openpyxl cannot read.

  xlsx_open_all.py OUT.json LIST.txt

LIST.txt names one XLSX file a line.
"""
import json
import sys
import warnings

import openpyxl

# Pictures openpyxl cannot decode are dropped with a warning each; only whether the file opens counts.
warnings.simplefilter("ignore")

names = {}
with open(sys.argv[2], encoding="utf-8") as listed:
    paths = [line.rstrip("\n") for line in listed if line.strip()]
for path in paths:
    book = openpyxl.load_workbook(path)
    names[path] = book.sheetnames
with open(sys.argv[1], "w", encoding="utf-8") as out:
    json.dump(names, out)
