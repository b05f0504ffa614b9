"""A workbook of formulas without cached results, for holding the evaluator against LibreOffice.

  formula_oracle.py write OUT.xlsx          inputs on two sheets, one formula a row on "Calc"
  formula_oracle.py values IN.xlsx OUT.json the values a program stored in a package, per sheet
                                            and cell: {"Calc": {"A1": ["n", 7]}}

Functions that Excel 2010 and later added carry their "_xlfn." prefix, as a package holds them.
Only the ground the three programs share: no postfix percent (our formulas have none), no
comparison of a number with a text that reads as that number (ours compares them as numbers:
=1="1" is TRUE here), no CONCATENATE of a boolean (LibreOffice joins TRUE as 1).
"""
import datetime
import json
import sys

import openpyxl
from openpyxl.workbook.defined_name import DefinedName

from xlsx_features import cell_value

INPUTS = [
    ("Region", "Amount", "Units", "When", "Word", "Limit", "Grade"),
    ("North", 120.5, 3, datetime.date(2024, 1, 15), "Spreadsheet", 0, "F"),
    ("South", 80, 5, datetime.date(2023, 12, 31), "alpha beta", 20, "D"),
    ("East", 45.25, 2, datetime.date(2024, 2, 29), "Gamma", 40, "C"),
    ("West", 200, 7, datetime.date(2020, 7, 4), "delta", 60, "B"),
    ("North", 15, 1, datetime.date(2024, 3, 1), "x", 80, "A"),
    ("South", 60, 4, datetime.date(2024, 6, 30), "Why Not", None, None),
    ("East", 33.3, 6, datetime.date(2025, 1, 1), "zed", None, None),
]

FORMULAS = [
    # arithmetic and operators
    "=1+2*3", "=2^10/4-7", "=-2^2", "=10/4", "=MOD(-7,3)", "=MOD(7.5,-2)", "=1/0",
    "=ROUND(2.5,0)", "=ROUND(-1.2345,2)", "=ROUNDUP(1.21,1)", "=ROUNDDOWN(-1.29,1)", "=INT(-3.5)",
    "=TRUNC(-3.7)", "=ABS(-4)+SQRT(16)", "=POWER(2,0.5)", "=PRODUCT(2,3,4)", "=SUMSQ(3,4)",
    "=PI()*2", "=EXP(1)", "=LN(10)", "=LOG10(1000)", "=LOG(8,2)", "=FACT(5)", "=COMBIN(10,3)",
    "=GCD(12,18)", "=LCM(4,6)", "=CEILING(2.5,1)", "=FLOOR(2.5,1)", "=SIGN(-3)", "=QUOTIENT(7,2)",
    # comparisons and logic
    "=TRUE+1", '="10">9', '="a"="A"', '="abc"<"abd"', "=AND(1,TRUE,2>1)", "=OR(FALSE,0)",
    "=_xlfn.XOR(TRUE,TRUE)", "=NOT(ISBLANK(Inputs!Z1))", "=ISNUMBER(Inputs!B2)", "=ISTEXT(Inputs!A2)",
    "=ISERROR(1/0)", "=IF(Inputs!B2>100,\"big\",\"small\")", "=IF(AND(Inputs!B2>0,Inputs!C2<0),1,0)",
    "=IFERROR(1/0,\"none\")", "=_xlfn.IFS(Inputs!B3>100,\"a\",Inputs!B3>50,\"b\",TRUE,\"c\")",
    "=_xlfn.SWITCH(Inputs!C3,1,\"one\",5,\"five\",\"other\")", "=CHOOSE(2,\"x\",\"y\",\"z\")",
    # references across sheets, names and chains
    "=Inputs!B2*Inputs!C2", "='Other Sheet'!A1+1", "='Other Sheet'!B1&\"!\"", "=SUM(Amounts)*Rate",
    "=A1+A2+A3", "=SUM(A1:A5)*2", "=SUM(Inputs!B2:B8,'Other Sheet'!A1:A2)",
    # aggregates
    "=SUM(Inputs!B2:B8)", "=AVERAGE(Inputs!B2:B8)", "=MAX(Inputs!B2:B8)-MIN(Inputs!B2:B8)",
    "=COUNT(Inputs!A1:E8)", "=COUNTA(Inputs!A1:A8)", "=COUNTBLANK(Inputs!F1:F8)", "=MEDIAN(Inputs!B2:B8)",
    "=STDEV(Inputs!B2:B8)", "=VAR(Inputs!C2:C8)", "=LARGE(Inputs!B2:B8,2)", "=SMALL(Inputs!C2:C8,3)",
    "=_xlfn.RANK.EQ(Inputs!B4,Inputs!B2:B8)", "=SUMPRODUCT(Inputs!B2:B8,Inputs!C2:C8)",
    # lookups and conditional aggregates
    "=INDEX(Inputs!B2:B8,3)", "=INDEX(Inputs!A1:C8,4,3)", '=MATCH("East",Inputs!A2:A8,0)',
    '=INDEX(Inputs!C2:C8,MATCH("West",Inputs!A2:A8,0))', "=MATCH(50,Inputs!F2:F6,1)",
    '=VLOOKUP("South",Inputs!A2:C8,2,FALSE)', "=VLOOKUP(25,Inputs!F2:G6,2,TRUE)",
    '=VLOOKUP("Nowhere",Inputs!A2:C8,2,FALSE)', '=HLOOKUP("Units",Inputs!A1:C8,3,FALSE)',
    '=IFERROR(VLOOKUP("x",Inputs!A2:C8,2,FALSE),"missing")',
    '=SUMIFS(Inputs!B2:B8,Inputs!A2:A8,"North",Inputs!C2:C8,">2")', '=COUNTIF(Inputs!A2:A8,"North")',
    '=COUNTIF(Inputs!B2:B8,">=50")', '=SUMIF(Inputs!A2:A8,"East",Inputs!C2:C8)',
    '=COUNTIFS(Inputs!A2:A8,"South",Inputs!B2:B8,"<70")', '=AVERAGEIF(Inputs!A2:A8,"North",Inputs!B2:B8)',
    '=_xlfn.MAXIFS(Inputs!B2:B8,Inputs!A2:A8,"East")',
    "=VLOOKUP(INDEX(Inputs!A2:A8,MATCH(MAX(Inputs!B2:B8),Inputs!B2:B8,0)),Inputs!A2:C8,3,FALSE)",
    '=SUMIFS(Inputs!B2:B8,Inputs!A2:A8,INDEX(Inputs!A2:A8,2))+COUNTIF(Inputs!C2:C8,">"&Inputs!C3)',
    '=IF(COUNTIF(Inputs!A2:A8,INDEX(Inputs!A2:A8,A5))>1,"repeated","single")',
    # text
    "=LEN(Inputs!E2)", '=UPPER(Inputs!E2)&"-"&LOWER("ABC")', "=LEFT(Inputs!E2,3)&RIGHT(Inputs!E2,2)",
    '=MID("spreadsheet",3,4)', '=TRIM("  a   b  ")', '=SUBSTITUTE("a-b-c","-","+")',
    '=SUBSTITUTE("a-b-c","-","+",2)', '=FIND("b","abcb")', '=SEARCH("B","abcb",3)', '=FIND("z","abc")',
    '=TEXT(1234.567,"#,##0.00")', '=TEXT(0.25,"0%")', '=TEXT(DATE(2024,3,5),"yyyy-mm-dd")',
    '=CONCATENATE("x",1,"y")', '=_xlfn.CONCAT("a",Inputs!A2)', '=_xlfn.TEXTJOIN(",",TRUE,"a","","b")',
    '=REPT("ab",3)', '=EXACT("a","A")', '=VALUE("12.5")*2', '=PROPER("hello wORLD")', "=CODE(\"A\")",
    "=CHAR(66)", '=REPLACE("abcdef",2,3,"X")', "=LEN(1/3)", '="n"&0.1+0.2',
    # dates
    "=DATE(2024,2,29)", "=DATE(2024,14,1)", "=YEAR(Inputs!D2)", "=MONTH(Inputs!D2)+DAY(Inputs!D2)",
    "=WEEKDAY(DATE(2024,1,15))", "=WEEKDAY(DATE(2024,1,15),2)", "=EDATE(DATE(2024,1,31),1)",
    "=EOMONTH(DATE(2024,1,15),1)", '=DATEDIF(DATE(2020,1,1),DATE(2024,3,1),"m")',
    "=_xlfn.DAYS(DATE(2024,3,1),DATE(2024,1,1))", "=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31))",
    "=TIME(13,30,0)", "=HOUR(0.75)+MINUTE(0.5104166667)", '=DATEVALUE("2024-01-15")',
    "=Inputs!D4-Inputs!D3", "=WORKDAY(DATE(2024,1,5),3)", "=YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),1)",
    # finance
    "=PMT(0.05/12,360,200000)", "=FV(0.04,10,-100)", "=NPV(0.1,100,200,300)", "=PV(0.08/12,120,-500)",
]


def write(path):
    wb = openpyxl.Workbook()
    inputs = wb.active
    inputs.title = "Inputs"
    for row in INPUTS:
        inputs.append(row)
    other = wb.create_sheet("Other Sheet")
    other["A1"] = 41
    other["A2"] = 1.5
    other["B1"] = "hi"
    calc = wb.create_sheet("Calc")
    for r, formula in enumerate(FORMULAS, start=1):
        calc.cell(r, 1, formula)
    wb.defined_names.append(DefinedName("Rate", attr_text="0.1"))
    wb.defined_names.append(DefinedName("Amounts", attr_text="Inputs!$B$2:$B$8"))
    wb.save(path)


def values(path, out):
    wb = openpyxl.load_workbook(path, data_only=True)
    data = {}
    for ws in wb.worksheets:
        data[ws.title] = {c.coordinate: list(cell_value(c)) for row in ws.iter_rows() for c in row
                          if c.value is not None}
    with open(out, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=0)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        values(sys.argv[2], sys.argv[3])
