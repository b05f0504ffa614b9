"""A workbook in the 1904 date system, written and read back by openpyxl.

  date1904.py write OUT.xlsx EXPECTED.json
      Writes dates, date-times and date formulas with wb.epoch = CALENDAR_MAC_1904; EXPECTED.json
      holds, per cell, the value openpyxl reads back (an ISO date or date-time) and, for the
      formulas, the result the formula has in the 1904 system.
  date1904.py check IN.xlsx OUT.json
      Reads a workbook (our saved copy) and reports its epoch and the ISO dates of the dated cells.
"""

import datetime
import json
import sys

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

DATES = {
    "A1": datetime.date(2024, 1, 2),
    "A2": datetime.date(1904, 1, 2),
    "A3": datetime.datetime(2000, 2, 29, 18, 30),
    "A4": datetime.date(1999, 12, 31),
    "A5": datetime.date(9999, 12, 31),
}

# Formula, number format, expected result: a date (ISO, shown as yyyy-mm-dd) or a number.
FORMULAS = {
    "B1": ("=YEAR(A1)", "General", 2024),
    "B2": ("=DATE(2024,3,15)", "yyyy-mm-dd", "2024-03-15"),
    "B3": ("=A1+30", "yyyy-mm-dd", "2024-02-01"),
    "B4": ("=EOMONTH(A1,1)", "yyyy-mm-dd", "2024-02-29"),
    "B5": ('=DATEVALUE("2024-01-02")', "yyyy-mm-dd", "2024-01-02"),
    "B6": ("=WEEKDAY(A2)", "General", 7),  # 2 January 1904 was a Saturday
    "B7": ("=MONTH(A3)", "General", 2),
    "B8": ("=DAY(A3)", "General", 29),
    "B9": ('=TEXT(A1,"yyyy-mm-dd")', "General", "2024-01-02"),
    "B10": ("=DATE(1904,1,1)", "General", 0),
    "B11": ("=DATEDIF(A4,A1,\"y\")", "General", 24),
    "B12": ('=VALUE("1/2/1904")', "General", 1),
    "B13": ("=EDATE(A3,1)", "yyyy-mm-dd", "2000-03-29"),
}


def iso(value):
    return value.isoformat() if value is not None else None


def write(out_path, expected_path):
    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Dates"
    for ref, value in DATES.items():
        ws[ref] = value
        ws[ref].number_format = "yyyy-mm-dd hh:mm" if isinstance(value, datetime.datetime) else "yyyy-mm-dd"
    for ref, (formula, number_format, _) in FORMULAS.items():
        ws[ref] = formula
        ws[ref].number_format = number_format
    wb.save(out_path)

    back = openpyxl.load_workbook(out_path)
    sheet = back["Dates"]
    expected = {"dates": {}, "formulas": {}}
    for ref in DATES:
        value = sheet[ref].value
        fmt = "%Y-%m-%d %H:%M" if isinstance(DATES[ref], datetime.datetime) else "%Y-%m-%d"
        expected["dates"][ref] = value.strftime(fmt)
    for ref, (_, _, result) in FORMULAS.items():
        expected["formulas"][ref] = result
    with open(expected_path, "w", encoding="utf-8") as f:
        json.dump(expected, f)


def check(in_path, out_path):
    wb = openpyxl.load_workbook(in_path)
    sheet = wb["Dates"]
    report = {
        "epoch1904": wb.epoch == CALENDAR_MAC_1904,
        "dates": {ref: iso(sheet[ref].value) for ref in DATES},
    }
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(report, f)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        check(sys.argv[2], sys.argv[3])
