"""A workbook of number formats for LibreOffice to show: one row per code, one column per value.

  number_format_book.py CODES.json VALUES.json OUT.xlsx

CODES.json is a list of format codes, VALUES.json a list of numbers.
"""
import json
import sys

import openpyxl


def main():
    codes = json.load(open(sys.argv[1], encoding="utf-8"))
    values = json.load(open(sys.argv[2], encoding="utf-8"))
    book = openpyxl.Workbook()
    sheet = book.active
    for row, code in enumerate(codes, start=1):
        for column, value in enumerate(values, start=1):
            cell = sheet.cell(row=row, column=column, value=value)
            cell.number_format = code
    book.save(sys.argv[3])


if __name__ == "__main__":
    main()
