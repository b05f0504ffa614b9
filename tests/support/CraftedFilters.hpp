#pragma once
// Filter criteria that the XLSX format does not allow, as crafted files give them, in a small
// book: read by tests/xlsx (each left out with one message) and saved for openpyxl by
// tests/outside (each save opens there).

#include <cstdint>
#include <string>
#include <vector>

#include "../xlsx/XlsxTestPackage.hpp"

namespace CraftedFilters {

struct TNotAllowed {
  const char* Name;
  const char* Criterion;  // the element inside filterColumn
};

inline const TNotAllowed NotAllowed[] = {
    {"an unknown operator", "<customFilters><customFilter operator=\"bogus\" val=\"3\"/></customFilters>"},
    {"three comparisons",
     "<customFilters><customFilter operator=\"greaterThan\" val=\"1\"/><customFilter operator=\"lessThan\" val=\"9\"/>"
     "<customFilter operator=\"notEqual\" val=\"5\"/></customFilters>"},
    {"an and that is no boolean", "<customFilters and=\"maybe\"><customFilter val=\"a*\"/></customFilters>"},
    {"month 13", "<filters><dateGroupItem year=\"2024\" month=\"13\" dateTimeGrouping=\"month\"/></filters>"},
    {"day 32", "<filters><dateGroupItem year=\"2024\" month=\"1\" day=\"32\" dateTimeGrouping=\"day\"/></filters>"},
    {"hour 24",
     "<filters><dateGroupItem year=\"2024\" month=\"1\" day=\"2\" hour=\"24\" dateTimeGrouping=\"hour\"/></filters>"},
    {"a grouping by week", "<filters><dateGroupItem year=\"2024\" dateTimeGrouping=\"week\"/></filters>"},
    {"a day group without its day",
     "<filters><dateGroupItem year=\"2024\" month=\"3\" dateTimeGrouping=\"day\"/></filters>"},
    {"a date group without a year", "<filters><dateGroupItem month=\"3\" dateTimeGrouping=\"month\"/></filters>"},
    {"an unknown dynamic type", "<dynamicFilter type=\"nextCentury\"/>"},
    {"a top 10 without a count", "<top10 percent=\"1\"/>"},
    {"a top 10 of a text", "<top10 val=\"many\"/>"},
    {"an unknown icon set", "<iconFilter iconSet=\"9Stars\" iconId=\"1\"/>"},
    {"a negative format id", "<colorFilter dxfId=\"-1\"/>"},
    {"an attribute the element has not", "<colorFilter dxfId=\"0\" shade=\"dark\"/>"},
};

// Rows 2..11 of numbers 10..100 under "V", with a filter over A1:A11 whose column holds
// ACriterion (a second column too when ASecond is given) and rows 3 and 5 hidden.
inline std::vector<uint8_t> FilterBook(const std::string& ACriterion, const std::string& ASecond = {}) {
  std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>V</t></is></c>"
      "<c r=\"B1\" t=\"inlineStr\"><is><t>W</t></is></c></row>";
  for (int r = 2; r <= 11; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"" + (r == 3 || r == 5 ? " hidden=\"1\"" : "") + "><c r=\"A" + n + "\"><v>" +
            std::to_string((r - 1) * 10) + "</v></c><c r=\"B" + n + "\"><v>" + n + "</v></c></row>";
  }
  std::string filter = "<autoFilter ref=\"A1:B11\"><filterColumn colId=\"0\">" + ACriterion + "</filterColumn>";
  if (!ASecond.empty()) filter += "<filterColumn colId=\"1\">" + ASecond + "</filterColumn>";
  filter += "</autoFilter>";
  return XlsxTest::MakeZip(XlsxTest::OneSheet(rows, {}, {}, filter));
}

}  // namespace CraftedFilters
