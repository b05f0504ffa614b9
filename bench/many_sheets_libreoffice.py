#!/usr/bin/env python3
"""LibreOffice on the workbooks of BM_ManySheetsRecalc (bench/EvaluatorBench.cpp): SHEETS sheets
"Data 1", "Data 2"..., each with a number in A1 and ='Data <i-1>'!A1+A1 in B1 (the first reads the
last), without cached results.

Each workbook is written as XLSX and converted to XLSX by LibreOffice headless (load, compute every
sheet's formula for the saved results, save), a whole process timed per run; the script prints the
median wall time and the start-up alone (one sheet) for comparison.

  python3 bench/many_sheets_libreoffice.py [--sheets 1000 10000] [--runs 3]
"""

import argparse
import pathlib
import statistics
import tempfile
import zipfile
from xml.sax.saxutils import quoteattr

from spill_sheets_libreoffice import convert_seconds, soffice_program

MAIN = "application/vnd.openxmlformats-officedocument.spreadsheetml"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def write_book(path, sheets):
    types = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             f'<Override PartName="/xl/workbook.xml" ContentType="{MAIN}.sheet.main+xml"/>']
    book = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="{REL}"><sheets>']
    rels = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">']
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(1, sheets + 1):
            before = sheets if i == 1 else i - 1
            types.append(f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="{MAIN}.worksheet+xml"/>')
            book.append(f'<sheet name={quoteattr(f"Data {i}")} sheetId="{i}" r:id="rId{i}"/>')
            rels.append(f'<Relationship Id="rId{i}" Type="{REL}/worksheet" Target="worksheets/sheet{i}.xml"/>')
            z.writestr(f"xl/worksheets/sheet{i}.xml",
                       '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                       '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
                       f'<row r="1"><c r="A1"><v>{i}</v></c><c r="B1"><f>\'Data {before}\'!A1+A1</f></c></row>'
                       '</sheetData></worksheet>')
        z.writestr("[Content_Types].xml", "".join(types) + "</Types>")
        z.writestr("_rels/.rels", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", "".join(book) + "</sheets></workbook>")
        z.writestr("xl/_rels/workbook.xml.rels", "".join(rels) + "</Relationships>")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sheets", type=int, nargs="+", default=[1000, 10000])
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    soffice = soffice_program()
    with tempfile.TemporaryDirectory() as work:
        one = pathlib.Path(work) / "one.xlsx"
        write_book(one, 1)
        out = pathlib.Path(work) / "out"

        def seconds_of(book):
            return convert_seconds(soffice, book, work, "xlsx", out)

        seconds_of(one)  # the profile is made once, outside the figures
        base = statistics.median(seconds_of(one) for _ in range(args.runs))
        print(f"start-up (one sheet): {base:.2f} s")
        for sheets in args.sheets:
            book = pathlib.Path(work) / f"sheets-{sheets}.xlsx"
            write_book(book, sheets)
            seconds = statistics.median(seconds_of(book) for _ in range(args.runs))
            print(f"{sheets} sheets: {seconds:.2f} s whole process, {seconds - base:.2f} s beyond start-up")


if __name__ == "__main__":
    main()
