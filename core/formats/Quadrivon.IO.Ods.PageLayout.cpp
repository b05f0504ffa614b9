#include "Quadrivon.IO.Ods.PageLayout.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.IO.Ods.Internal.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

constexpr double CmPerInch = 2.54;
// The height of a header's (or footer's) line of text, the rest of its block being the gap to
// the sheet.
constexpr double HeaderTextInches = 0.1528;

// A length attribute in inches; false when absent or not a length.
bool LengthInches(TXmlNode ANode, std::string_view ALocal, double& AInches) {
  const std::string_view text = Attr(ANode, ALocal);
  if (text.empty()) return false;
  const double cm = OdsParseLengthCm(Utf8ToUtf16(text));
  if (!(cm >= 0) || cm > 1000) return false;
  AInches = cm / CmPerInch;
  return true;
}

// A side of the paper: any finite length is kept as the file gives it, so that printing tells of a
// paper no printer holds (and prints on the default one) and a save writes back what was read.
bool PaperLengthInches(TXmlNode ANode, std::string_view ALocal, double& AInches) {
  const std::string_view text = Attr(ANode, ALocal);
  if (text.empty()) return false;
  const double cm = OdsParseLengthCm(Utf8ToUtf16(text));
  if (!(cm >= 0) || !std::isfinite(cm / CmPerInch)) return false;
  AInches = cm / CmPerInch;
  return true;
}

// One page layout: the page setup its properties give, the heights of its header and footer
// blocks (their height and the gap to the sheet) to add to the margins when they show.
struct TLayout {
  TPageSetup Page;
  double HeaderBlock = 0;
  double FooterBlock = 0;
};

double BlockInches(TXmlNode AStyle, const char* AGap) {
  const TXmlNode props = Child(AStyle, "header-footer-properties");
  if (!props) return 0;
  double height = 0, gap = 0;
  if (!LengthInches(props, "min-height", height)) LengthInches(props, "height", height);
  LengthInches(props, AGap, gap);
  // LibreOffice counts the gap inside the height; a height below the gap is the gap's alone.
  return std::max(height, gap);
}

TLayout ReadLayout(TXmlNode ALayout) {
  TLayout layout;
  TPageSetup& p = layout.Page;
  if (const TXmlNode props = Child(ALayout, "page-layout-properties")) {
    double width = 0, height = 0;
    const bool sized = PaperLengthInches(props, "page-width", width) &&
                       PaperLengthInches(props, "page-height", height) && width > 0 && height > 0;
    const std::string_view orientation = Attr(props, "print-orientation");
    const bool landscape = OdsSameText(orientation, "landscape") || (orientation.empty() && sized && width > height);
    p.SetOrientation(landscape ? poLandscape : poPortrait);
    if (sized) {
      // The paper as it stands upright, found in the table when it is one of its sizes.
      const double w = std::min(width, height), h = std::max(width, height);
      TPaperSize found = psCustom;
      for (int32_t k = psLetter; k < psCustom; ++k) {
        double pw = 0, ph = 0;
        if (PaperSizeDimensionsInches(static_cast<TPaperSize>(k), pw, ph) && std::fabs(pw - w) < 0.05 &&
            std::fabs(ph - h) < 0.05) {
          found = static_cast<TPaperSize>(k);
          break;
        }
      }
      p.SetPaperSize(found);
      if (found == psCustom) {
        p.SetPaperWidthInches(w);
        p.SetPaperHeightInches(h);
      }
    }
    double margin = 0;
    if (LengthInches(props, "margin-left", margin)) p.SetMarginLeft(margin);
    if (LengthInches(props, "margin-right", margin)) p.SetMarginRight(margin);
    if (LengthInches(props, "margin-top", margin)) p.SetMarginTop(margin);
    if (LengthInches(props, "margin-bottom", margin)) p.SetMarginBottom(margin);
    double scale = 0;
    std::string_view scaleTo = Attr(props, "scale-to");
    if (!scaleTo.empty() && scaleTo.back() == '%') scaleTo.remove_suffix(1);
    if (OdsParseNumber(scaleTo, scale) && scale >= 1 && scale <= 1000)
      p.SetScalePercent(static_cast<int32_t>(std::lround(scale)));
    const std::string_view fitX = Attr(props, "scale-to-X"), fitY = Attr(props, "scale-to-Y");
    if (!fitX.empty() || !fitY.empty()) {
      p.SetFitToPage(true);
      p.SetFitToWidth(static_cast<int32_t>(std::clamp<int64_t>(OdsParseInt(fitX, 0), 0, 32767)));
      p.SetFitToHeight(static_cast<int32_t>(std::clamp<int64_t>(OdsParseInt(fitY, 0), 0, 32767)));
    }
    p.SetPageOrder(OdsSameText(Attr(props, "print-page-order"), "ltr") ? poOverThenDown : poDownThenOver);
    const int64_t first = OdsParseInt(Attr(props, "first-page-number"), 0);
    if (first > 0) p.SetFirstPageNumber(static_cast<int32_t>(std::min<int64_t>(first, 32767)));
    const std::string_view centring = Attr(props, "table-centering");
    p.SetCenterHorizontally(OdsSameText(centring, "horizontal") || OdsSameText(centring, "both"));
    p.SetCenterVertically(OdsSameText(centring, "vertical") || OdsSameText(centring, "both"));
    const std::string print = " " + std::string(Attr(props, "print")) + " ";
    p.SetPrintGridlines(print.find(" grid ") != std::string::npos);
    p.SetPrintHeadings(print.find(" headers ") != std::string::npos);
  }
  if (const TXmlNode header = Child(ALayout, "header-style")) layout.HeaderBlock = BlockInches(header, "margin-bottom");
  if (const TXmlNode footer = Child(ALayout, "footer-style")) layout.FooterBlock = BlockInches(footer, "margin-top");
  return layout;
}

// A header or footer element's texts: its regions, or its paragraphs as the centre. Null when
// it does not show.
bool ReadHeaderFooter(TXmlNode AElement, THeaderFooterSection& ASection) {
  if (!AElement || OdsSameText(Attr(AElement, "display"), "false")) return false;
  const TXmlNode left = Child(AElement, "region-left"), centre = Child(AElement, "region-center"),
                 right = Child(AElement, "region-right");
  if (left || centre || right) {
    if (left) ASection.Left = OdsHeaderFooterText(left);
    if (centre) ASection.Center = OdsHeaderFooterText(centre);
    if (right) ASection.Right = OdsHeaderFooterText(right);
  } else {
    ASection.Center = OdsHeaderFooterText(AElement);
  }
  return true;
}

void AppendFieldText(std::u16string& AOut, TXmlNode ANode) {
  for (TXmlNode n : ANode.children()) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      for (char16_t c : Utf8ToUtf16(n.value())) {
        if (c == u'&') AOut += u'&';
        if (c != u'\n' && c != u'\r') AOut += c;
      }
      continue;
    }
    if (n.type() != pugi::node_element) continue;
    const std::string_view local = XmlLocalName(n.name());
    if (local == "s") AOut.append(static_cast<size_t>(std::clamp<int64_t>(OdsParseInt(Attr(n, "c"), 1), 1, 255)), u' ');
    else if (local == "tab") AOut += u'\t';
    else if (local == "page-number") AOut += u"&P";
    else if (local == "page-count") AOut += u"&N";
    else if (local == "date") AOut += u"&D";
    else if (local == "time") AOut += u"&T";
    else if (local == "sheet-name") AOut += u"&A";
    else if (local == "title") AOut += u"&F";
    else if (local == "file-name") {
      const std::string_view display = Attr(n, "display");
      AOut += OdsSameText(display, "path") ? u"&Z" : OdsSameText(display, "full") ? u"&Z&F" : u"&F";
    } else AppendFieldText(AOut, n);
  }
}

// Runs of blanks as ODS keeps them: the first of a run as itself, the others counted in
// text:s (a blank at the start of a paragraph is counted too).
void AppendPlainText(std::string& AOut, std::u16string_view AText, bool& AAfterBlank) {
  size_t i = 0;
  while (i < AText.size()) {
    if (AText[i] == u' ') {
      size_t j = i;
      while (j < AText.size() && AText[j] == u' ') ++j;
      size_t count = j - i;
      if (!AAfterBlank) {
        AOut += ' ';
        --count;
      }
      if (count == 1) AOut += "<text:s/>";
      else if (count > 1) AOut += "<text:s text:c=\"" + std::to_string(count) + "\"/>";
      AAfterBlank = true;
      i = j;
    } else if (AText[i] == u'\t') {
      AOut += "<text:tab/>";
      AAfterBlank = false;
      ++i;
    } else {
      size_t j = i;
      while (j < AText.size() && AText[j] != u' ' && AText[j] != u'\t') ++j;
      OdsAppendEscaped(AOut, AText.substr(i, j - i));
      AAfterBlank = false;
      i = j;
    }
  }
}

bool IsHexOrSign(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F') || C == u'+' || C == u'-';
}

std::string InchesText(double AInches) { return OdsLengthText(std::max(0.0, AInches), "in"); }

std::string RegionsXml(const char* AElement, const THeaderFooterSection& ASection) {
  std::string x = std::string("<style:") + AElement + ">";
  const std::pair<const char*, const std::u16string*> regions[] = {
      {"region-left", &ASection.Left}, {"region-center", &ASection.Center}, {"region-right", &ASection.Right}};
  for (const auto& [region, text] : regions) {
    if (text->empty()) continue;
    x += std::string("<style:") + region + ">" + OdsHeaderFooterParagraphs(*text) + "</style:" + region + ">";
  }
  return x + "</style:" + AElement + ">";
}

bool Shows(const THeaderFooterSection& ASection) {
  return !ASection.Left.empty() || !ASection.Center.empty() || !ASection.Right.empty();
}

std::string LayoutXml(const std::string& AName, const TPageSetup& P) {
  const bool header = Shows(P.Header()), footer = Shows(P.Footer());
  double width = P.GetPaperWidthInches(), height = P.GetPaperHeightInches();
  if (P.Orientation() == poLandscape) std::swap(width, height);
  std::string x = "<style:page-layout style:name=\"" + AName + "\"><style:page-layout-properties";
  x += " fo:page-width=\"" + InchesText(width) + "\" fo:page-height=\"" + InchesText(height) + "\"";
  x += P.Orientation() == poLandscape ? " style:print-orientation=\"landscape\""
                                      : " style:print-orientation=\"portrait\"";
  // With a header the page's margin reaches to the header; the header's block to the sheet. A
  // header that reaches into the sheet (its margin past the sheet's) has no room in the format: it
  // starts where the sheet does, which keeps the sheet where it was.
  const double top = header ? std::min(P.MarginHeader(), P.MarginTop()) : P.MarginTop();
  const double bottom = footer ? std::min(P.MarginFooter(), P.MarginBottom()) : P.MarginBottom();
  x += " fo:margin-top=\"" + InchesText(top) + "\"";
  x += " fo:margin-bottom=\"" + InchesText(bottom) + "\"";
  x += " fo:margin-left=\"" + InchesText(P.MarginLeft()) + "\" fo:margin-right=\"" + InchesText(P.MarginRight()) + "\"";
  x += P.PageOrder() == poOverThenDown ? " style:print-page-order=\"ltr\"" : " style:print-page-order=\"ttb\"";
  x += " style:first-page-number=\"" +
       (P.FirstPageNumber() > 0 ? std::to_string(P.FirstPageNumber()) : std::string("continue")) + "\"";
  if (P.FitToPage())
    x += " style:scale-to-X=\"" + std::to_string(std::max(0, P.FitToWidth())) + "\" style:scale-to-Y=\"" +
         std::to_string(std::max(0, P.FitToHeight())) + "\"";
  else x += " style:scale-to=\"" + std::to_string(std::clamp(P.ScalePercent(), 10, 400)) + "%\"";
  if (P.CenterHorizontally() || P.CenterVertically())
    x += std::string(" style:table-centering=\"") +
         (P.CenterHorizontally() && P.CenterVertically() ? "both"
          : P.CenterHorizontally()                       ? "horizontal"
                                                         : "vertical") +
         "\"";
  x += " style:print=\"charts drawings";
  if (P.PrintGridlines()) x += " grid";
  if (P.PrintHeadings()) x += " headers";
  x += " objects zero-values\"/>";
  // The block of a header (or footer) reaches from the page's margin to the sheet; its gap to the
  // sheet is what its text leaves of it, as other programs take it.
  auto block = [&](const char* AStyle, double ABlock, const char* AGapAttr) {
    ABlock = std::max(0.0, ABlock);
    x += std::string("<style:") + AStyle + "><style:header-footer-properties fo:min-height=\"" + InchesText(ABlock) +
         "\" fo:margin-left=\"0in\" fo:margin-right=\"0in\" fo:" + AGapAttr + "=\"" +
         InchesText(std::max(0.0, ABlock - HeaderTextInches)) + "\"/></style:" + AStyle + ">";
  };
  if (header) block("header-style", P.MarginTop() - top, "margin-bottom");
  if (footer) block("footer-style", P.MarginBottom() - bottom, "margin-top");
  return x + "</style:page-layout>";
}

}  // namespace

std::u16string OdsHeaderFooterText(TXmlNode ARegion) {
  std::u16string out;
  bool first = true;
  for (TXmlNode p : ARegion.children()) {
    if (p.type() != pugi::node_element || !XmlLocalNameIs(p, "p")) continue;
    if (!first) out += u'\n';
    first = false;
    AppendFieldText(out, p);
  }
  return out;
}

std::string OdsHeaderFooterParagraphs(std::u16string_view AText) {
  std::string x = "<text:p>";
  bool afterBlank = true;  // a blank that starts a paragraph is counted
  std::u16string plain;
  auto flush = [&] {
    AppendPlainText(x, plain, afterBlank);
    plain.clear();
  };
  auto field = [&](const char* AXml) {
    flush();
    x += AXml;
    afterBlank = false;
  };
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (c == u'\n' || c == u'\r') {
      if (c == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
      flush();
      x += "</text:p><text:p>";
      afterBlank = true;
      continue;
    }
    if (c != u'&' || i + 1 >= AText.size()) {
      plain += c;
      continue;
    }
    const char16_t code = AText[++i];
    switch (AsciiUpper(code)) {
      case u'&': plain += u'&'; break;
      case u'P': field("<text:page-number>1</text:page-number>"); break;
      case u'N': field("<text:page-count>1</text:page-count>"); break;
      case u'D': field("<text:date/>"); break;
      case u'T': field("<text:time/>"); break;
      case u'A': field("<text:sheet-name>?</text:sheet-name>"); break;
      case u'F': field("<text:file-name text:display=\"name-and-extension\">?</text:file-name>"); break;
      case u'Z':
        if (i + 2 < AText.size() && AText[i + 1] == u'&' && AsciiUpper(AText[i + 2]) == u'F') {
          i += 2;
          field("<text:file-name text:display=\"full\">?</text:file-name>");
        } else {
          field("<text:file-name text:display=\"path\">?</text:file-name>");
        }
        break;
      case u'"': {
        // A font ("&\"Arial,Bold\""): the text keeps the paragraph's font.
        const size_t end = AText.find(u'"', i + 1);
        i = end == std::u16string_view::npos ? AText.size() : end;
        break;
      }
      case u'K':
        // A colour: six hexadecimal digits, or a theme colour with its tint ("K01+033").
        for (int k = 0; k < 6 && i + 1 < AText.size() && IsHexOrSign(AText[i + 1]); ++k) ++i;
        break;
      default:
        if (code >= u'0' && code <= u'9') {
          while (i + 1 < AText.size() && AText[i + 1] >= u'0' && AText[i + 1] <= u'9') ++i;  // a font size
        } else if (code == u'+' || code == u'-') {
          // An offset of the page number ("&P+1") stays as text.
          plain += u'&';
          plain += code;
        }
        // Other codes switch a text effect (bold, italic, underline, ...) or insert a picture.
        break;
    }
  }
  flush();
  return x + "</text:p>";
}

void OdsReadMasterPages(TXmlNode AStylesRoot, std::unordered_map<std::string, TPageSetup>& AMasters) {
  if (!AStylesRoot) return;
  std::unordered_map<std::string, TLayout> layouts;
  for (const char* container : {"styles", "automatic-styles"})
    for (TXmlNode n : Child(AStylesRoot, container).children())
      if (n.type() == pugi::node_element && XmlLocalNameIs(n, "page-layout") && !Attr(n, "name").empty())
        layouts[std::string(Attr(n, "name"))] = ReadLayout(n);
  for (TXmlNode m : Child(AStylesRoot, "master-styles").children()) {
    if (m.type() != pugi::node_element || !XmlLocalNameIs(m, "master-page")) continue;
    const std::string name(Attr(m, "name"));
    if (name.empty()) continue;
    const auto layout = layouts.find(std::string(Attr(m, "page-layout-name")));
    const TLayout base = layout != layouts.end() ? layout->second : TLayout{};
    TPageSetup page;
    page.Assign(&base.Page);
    THeaderFooterSection header, footer;
    if (ReadHeaderFooter(Child(m, "header"), header)) {
      page.SetMarginHeader(page.MarginTop());
      page.SetMarginTop(page.MarginTop() + base.HeaderBlock);
      page.SetHeader(header);
    }
    if (ReadHeaderFooter(Child(m, "footer"), footer)) {
      page.SetMarginFooter(page.MarginBottom());
      page.SetMarginBottom(page.MarginBottom() + base.FooterBlock);
      page.SetFooter(footer);
    }
    AMasters[name].Assign(&page);
  }
}

std::string OdsMasterPageName(int32_t AIndex) { return "QdvPage" + std::to_string(AIndex + 1); }

TOdsPageStylesXml OdsPageStylesXml(const TWorkbook& ABook) {
  TOdsPageStylesXml out;
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) {
    const TPageSetup& page = ABook.GetSheet(i)->PageSetup();
    const std::string layout = "QdvLayout" + std::to_string(i + 1);
    out.Layouts += LayoutXml(layout, page);
    out.Masters +=
        "<style:master-page style:name=\"" + OdsMasterPageName(i) + "\" style:page-layout-name=\"" + layout + "\">";
    // Without a header or footer of its own the page shows none (another program's default page
    // would show its own).
    out.Masters +=
        Shows(page.Header()) ? RegionsXml("header", page.Header()) : "<style:header style:display=\"false\"/>";
    out.Masters +=
        Shows(page.Footer()) ? RegionsXml("footer", page.Footer()) : "<style:footer style:display=\"false\"/>";
    out.Masters += "</style:master-page>";
  }
  return out;
}

}  // namespace Quadrivon
