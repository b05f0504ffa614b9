"""Writes a workbook of formula classes that workbooks from many programs hold.

write OUT.xlsx: the first sheet holds the inputs in A1:D7 and an auto-filter over L1:L7, the
formulas from column F on; a second sheet "Defines" holds the cells the names point at (and a
name of its own), a third "Data" the table "Lookup". openpyxl writes every formula plainly, as
programs did before dynamic arrays.
"""
import sys

import openpyxl
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.table import Table

FORMULAS = {
    # approximate lookups over unsorted keys
    "F1": '=MATCH("DOUBLE",D1:D5,1)',
    "F2": '=MATCH("BLANK",D1:D5,1)',
    "F3": "=MATCH(5,C1:C7,1)",
    "F4": "=MATCH(9,C1:C7,1)",
    "F5": "=MATCH(8,C1:C7,1)",
    "F6": "=MATCH(1,C1:C7,1)",
    "F7": '=VLOOKUP("DOUBLE",D1:D5,1,TRUE)',
    # sum ranges in the criteria range's shape
    "G1": "=SUMIF(A1:A3,2,B1)",
    "G2": '=SUMIF(A1:A3,">1",B1:B2)',
    "G3": '=AVERAGEIF(A1:A3,">1",B1:B2)',
    "G4": '=SUMIF(A1:A3,">1",B2:C2)',
    # MODE and typed numbers; unions as lists
    "H1": '=MODE(1,1,"2","2","2")',
    "H2": "=MODE(1,1,2,2,2)",
    "H3": "=RANK(A1,(B1,B2,A1),1)",
    "H4": "=RANK(A2,(A1,A2,A3),0)",
    "H5": "=LARGE((A1:A2,B1:B2),2)",
    "H6": "=SMALL((A1:A2,B1:B2),3)",
    "H7": "=QUARTILE((A1:A2,A4:A5),1)",
    # numbers turned into text
    "I1": '=""&0.00001',
    "I2": '=LEN(""&0.00001)',
    "I3": '=""&1E-9',
    "I4": '=""&2^-20',
    "I5": '=""&1.5E-14',
    "I6": '=""&(0.1+0.2)',
    "I7": '=""&123456789012345',
    # names
    "J1": "=Umsätze",
    "J2": "=Tax.Rate",
    "J3": "=Defines!NR_To_A1",
    "J4": "=ROWS(Lookup[])",
    "J5": "=SUM(Lookup[])",
    "J6": "=Nope.Rate",
    # intersections, and a block where one value is wanted
    "K2": "=A1:B5 B2:B5",
    "K3": "=SUM(A1:B5 B2:C3)",
    "K4": '=CONCATENATE(A1:A5,"x")',
    "K5": '=CONCATENATE(A1:B5,"x")',
    "K9": "=A1:B5 B2:B5",
    # SUBTOTAL over filtered rows and over subtotals
    "M1": "=SUBTOTAL(9,L2:L7)",
    "M2": "=SUBTOTAL(109,L2:L9)",
    "M3": "=SUBTOTAL(2,L2:L9)",
    "M4": "=SUBTOTAL(9,L2:L10)",
    "M5": "=SUBTOTAL(3,L1:L10)",
}


def write(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    for r in range(1, 6):
        ws.cell(row=r, column=1, value=r)
        ws.cell(row=r, column=2, value=r * 10)
    for r, v in enumerate([3, 1, 5, 9, 2, 8, 7], start=1):
        ws.cell(row=r, column=3, value=v)
    for r, v in enumerate(["DOUBLE", "BLANK", "STRING", "REF", "AREA"], start=1):
        ws.cell(row=r, column=4, value=v)
    ws["L1"] = "Head"
    for r, v in zip(range(2, 8), [1, 2, 4, 8, 16, 32]):
        ws.cell(row=r, column=12, value=v)
    ws["L9"] = 64
    ws["L10"] = "=SUBTOTAL(9,L2:L3)"
    ws.auto_filter.ref = "L1:L7"
    ws.auto_filter.add_filter_column(0, ["1", "4", "16", "32"])
    ws.row_dimensions[3].hidden = True
    ws.row_dimensions[5].hidden = True
    ws.row_dimensions[9].hidden = True
    for cell, formula in FORMULAS.items():
        ws[cell] = formula
    defines = wb.create_sheet("Defines")
    for r in range(1, 6):
        defines.cell(row=r, column=1, value=r)
        defines.cell(row=r, column=2, value=r * 10)
    data = wb.create_sheet("Data")
    for row in (["Key", "Val"], [1, "a"], [2, "b"], [3, "c"]):
        data.append(row)
    data.add_table(Table(displayName="Lookup", ref="A1:B4"))
    wb.defined_names.append(DefinedName("Umsätze", attr_text="Defines!$B$2"))
    wb.defined_names.append(DefinedName("Tax.Rate", attr_text="Defines!$B$3"))
    wb.defined_names.append(DefinedName("NR_To_A1", attr_text="Defines!$A$1", localSheetId=1))
    wb.save(path)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        sys.exit("usage: workbook_formula_classes.py write OUT.xlsx")
