#!/usr/bin/env python3
"""LibreOffice on the sheets of bench/SpillSheetBench.cpp: ROWS rows of inputs in A and one legacy
array formula a row over B:C ({=A1*{1,2}}), or =TEXTSPLIT(A1,",") in B, without cached results;
with --total, =COUNTIF(B1:C<ROWS>,"<>") in G1 counts them all.

Each sheet is written as XLSX and converted to CSV by LibreOffice headless (load, compute, save the
cheapest way it offers), a whole process timed per run; the script prints the median wall time and
the start-up alone (an empty sheet) for comparison.

  python3 bench/spill_sheets_libreoffice.py [--rows 10000 40000 100000] [--runs 3] [--kind legacy|dynamic]
                                            [--total]
"""

import argparse
import pathlib
import shutil
import statistics
import subprocess
import tempfile
import time
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>"""


def sheet_xml(rows, kind, total=False):
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>']
    for r in range(1, rows + 1):
        count = f'<c r="G1"><f>COUNTIF(B1:C{rows},"&lt;&gt;")</f></c>' if total and r == 1 else ""
        if kind == "legacy":
            out.append(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c>'
                       f'<c r="B{r}"><f t="array" ref="B{r}:C{r}">A{r}*{{1,2}}</f></c>{count}</row>')
        else:
            out.append(f'<row r="{r}"><c r="A{r}" t="inlineStr"><is><t>{r},{r}</t></is></c>'
                       f'<c r="B{r}"><f t="array" ref="B{r}:C{r}" aca="false">_xlfn.TEXTSPLIT(A{r},",")</f></c>'
                       f'{count}</row>')
    out.append("</sheetData></worksheet>")
    return "".join(out)


def write_book(path, rows, kind, total=False):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml(rows, kind, total))


def soffice_program():
    """The LibreOffice program on the PATH; exits when there is none."""
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        raise SystemExit("LibreOffice (soffice) not found")
    return soffice


def convert_seconds(soffice, book, work, to="csv", outdir=None):
    """One headless conversion of BOOK to the format TO, timed as a whole process."""
    profile = pathlib.Path(work) / "profile"
    start = time.monotonic()
    subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", to,
                    "--outdir", str(outdir or work), str(book)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, nargs="+", default=[10000, 40000, 100000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--kind", choices=["legacy", "dynamic"], default="legacy")
    parser.add_argument("--total", action="store_true", help="a count over all the results in G1")
    args = parser.parse_args()
    soffice = soffice_program()
    with tempfile.TemporaryDirectory() as work:
        empty = pathlib.Path(work) / "empty.xlsx"
        write_book(empty, 0, args.kind)
        convert_seconds(soffice, empty, work)  # the profile is made once, outside the figures
        base = statistics.median(convert_seconds(soffice, empty, work) for _ in range(args.runs))
        print(f"start-up (empty sheet): {base:.2f} s")
        for rows in args.rows:
            book = pathlib.Path(work) / f"{args.kind}-{rows}.xlsx"
            write_book(book, rows, args.kind, args.total)
            seconds = statistics.median(convert_seconds(soffice, book, work) for _ in range(args.runs))
            csv = (pathlib.Path(work) / book.stem).with_suffix(".csv").read_text().splitlines()
            print(f"{args.kind} {rows} rows: {seconds:.2f} s whole process, {seconds - base:.2f} s beyond start-up; "
                  f"row 1 reads {csv[0] if csv else '(nothing)'}")


if __name__ == "__main__":
    main()
