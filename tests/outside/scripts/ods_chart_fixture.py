"""An XLSX with a column chart and a pie chart over a small table, for LibreOffice to turn into
an ODS with chart objects.

  ods_chart_fixture.py OUT.xlsx
"""
import sys

import openpyxl
from openpyxl.chart import BarChart, PieChart, Reference


def main():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for row in [("Fruit", "Qty"), ("Apple", 3), ("Pear", 5), ("Plum", 2)]:
        ws.append(row)
    bars = BarChart()
    bars.type = "col"
    bars.title = "Sales"
    bars.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    bars.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
    ws.add_chart(bars, "D2")
    pie = PieChart()
    pie.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    pie.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
    ws.add_chart(pie, "D20")
    wb.save(sys.argv[1])


if __name__ == "__main__":
    main()
