#include "Quadrivon.IO.Xlsx.KeptParts.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <unordered_map>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xlsx.Comments.hpp"
#include "Quadrivon.IO.Xlsx.ConditionalFormats.hpp"
#include "Quadrivon.IO.Xlsx.Drawings.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Utf8Scan.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

std::string Lower(std::string_view AText) {
  std::string out(AText);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The last segment of a relationship type, lower-cased: "worksheet", "vbaproject"...
std::string TypeWord(std::u16string_view AType) {
  const std::string type = Lower(Utf16ToUtf8(AType));
  return type.substr(type.rfind('/') + 1);
}

// The workbook and the document properties the writer writes itself (also under their strict names).
bool IsModelledPackageType(const std::string& AWord) {
  return AWord == "officedocument" || AWord == "core-properties" || AWord == "extended-properties" ||
         AWord == "extendedproperties";
}

bool IsModelledType(const std::string& AWord, bool ASheet) {
  static const std::set<std::string> Workbook = {"worksheet",      "chartsheet",   "styles",    "sharedstrings",
                                                 "theme",          "externallink", "calcchain", "pivotcachedefinition",
                                                 "officedocument", "sheetmetadata", "xlmacrosheet"};
  static const std::set<std::string> Sheet = {"drawing", "vmldrawing", "comments", "table", "pivottable", "hyperlink"};
  return ASheet ? Sheet.count(AWord) > 0 : Workbook.count(AWord) > 0;
}

// Kinds of part the writer writes anew under names of its own: a kept part's relationship to one
// would keep a second copy of it.
bool IsRewrittenType(const std::string& AWord) {
  static const std::set<std::string> Rewritten = {
      "worksheet",     "chartsheet", "table",        "pivottable",     "pivotcachedefinition", "styles",
      "sharedstrings", "theme",      "externallink", "officedocument", "sheetmetadata",        "calcchain",
      "xlmacrosheet"};
  return Rewritten.count(AWord) > 0;
}

// Kinds of part that other programs commonly write and that are kept as they are without being
// shown or edited here; a kept part of any other kind is named in the load's messages.
bool IsKnownKeptType(const std::string& AWord) {
  static const std::set<std::string> Known = {"vbaproject",
                                              "vbaprojectsignature",
                                              "printersettings",
                                              "customxml",
                                              "customxmlprops",
                                              "ctrlprop",
                                              "oleobject",
                                              "package",
                                              "image",
                                              "threadedcomment",
                                              "person",
                                              "thumbnail",
                                              "custom-properties",
                                              "customproperty",
                                              "origin",
                                              "signature",
                                              "connections",
                                              "querytable",
                                              "slicer",
                                              "slicercache",
                                              "timeline",
                                              "timelinecache",
                                              "webextension",
                                              "webextensiontaskpanes",
                                              "taskpanes",
                                              "namedsheetview",
                                              "rdrichvalue",
                                              "rdrichvaluestructure",
                                              "rdarray",
                                              "rdrichvaluetypes",
                                              "richvaluerel",
                                              "revisionheaders",
                                              "usernames",
                                              "volatiledependencies",
                                              "classificationlabels",
                                              "customdata",
                                              "customdataprops",
                                              "attachedtoolbars",
                                              "keymapcustomizations",
                                              "xlintlmacrosheet",
                                              "xlmacrosheet",
                                              "dialogsheet",
                                              "customproperty",
                                              "model",
                                              "powerpivotdata",
                                              "sheetmetadata",
                                              "externallinkpath",
                                              "diagramdata",
                                              "diagramlayout",
                                              "diagramquickstyle",
                                              "diagramcolors",
                                              "diagramdrawing",
                                              "chartusershapes",
                                              "activexcontrol",
                                              "activexcontrolbinary",
                                              "control",
                                              "featurepropertybag",
                                              "documenttask",
                                              "vbadata"};
  return Known.count(AWord) > 0;
}

// Folders and names the writer fills itself; a kept part there takes "kept" before its name.
std::string KeptPathOf(const std::string& APath) {
  const std::string lower = Lower(APath);
  static const char* const Owned[] = {"xl/media/",         "xl/drawings/", "xl/charts/",      "xl/worksheets/",
                                      "xl/chartsheets/",   "xl/tables/",   "xl/pivottables/", "xl/pivotcache/",
                                      "xl/externallinks/", "xl/theme/",    "xl/ink/",         "docprops/",
                                      "xl/quadrivon/",     "xl/macrosheets/"};
  bool owned = false;
  for (const char* prefix : Owned) owned = owned || lower.starts_with(prefix);
  const std::size_t slash = APath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : APath.substr(0, slash + 1);
  const std::string name = APath.substr(folder.size());
  if (Lower(folder) == "xl/") {
    const std::string n = Lower(name);
    owned = n.starts_with("comments") || n == "workbook.xml" || n == "styles.xml" || n == "sharedstrings.xml" ||
            n == "metadata.xml";
  }
  if (folder.empty() || Lower(folder) == "_rels/" || lower == "[content_types].xml") owned = true;
  // The writer never names a part of its own so: a part kept by an earlier save keeps its name.
  if (!folder.empty() && Lower(name).starts_with("kept")) owned = false;
  return owned ? folder + "kept" + name : APath;
}

// ATarget with its last segment replaced by the last segment of APath.
std::u16string RetargetTo(std::u16string_view ATarget, const std::string& APath) {
  const std::size_t slash = ATarget.find_last_of(u"/\\");
  const std::u16string head(slash == std::u16string_view::npos ? std::u16string_view() : ATarget.substr(0, slash + 1));
  return head + Utf8ToUtf16(APath.substr(APath.rfind('/') + 1));
}

std::string Printed(const pugi::xml_node ANode) {
  std::ostringstream out;
  ANode.print(out, "", pugi::format_raw);
  return out.str();
}

struct TKeptReader {
  TXlsxArchive& Archive;
  const TXlsxContentTypes& Types;
  TKeptParts& Kept;
  TXlsxKeptBudget& Budget;
  std::vector<std::string>* Messages;
  std::string Owner;
  std::set<std::string> Seen;
  bool KeepEmpty = false;  // a signature origin part is empty by nature

  void Note(const std::string& AText) {
    if (Messages) Messages->push_back("Part \"" + Owner + "\": " + AText);
  }

  // The name APath is written under (KeptPathOf); when the package holds a part of that name
  // already, or another kept part takes it, "kept2-", "kept3-"... before the file name instead.
  std::string KeptName(const std::string& APath) {
    const auto known = Budget.KeptNames.find(APath);
    if (known != Budget.KeptNames.end()) return known->second;
    std::string name = KeptPathOf(APath);
    if (name != APath) {
      const std::size_t slash = APath.rfind('/');
      const std::string folder = APath.substr(0, slash + 1), file = APath.substr(slash + 1);
      for (int n = 2; Budget.TakenNames.count(Lower(name)) || Archive.HasPart(name); ++n)
        name = folder + "kept" + std::to_string(n) + "-" + file;
    }
    Budget.TakenNames.insert(Lower(name));
    Budget.KeptNames.emplace(APath, name);
    return name;
  }

  // The part's bytes when it can be kept; an empty or unreadable part is left out with a message.
  bool Take(const std::string& APath, TSharedBytes& ABytes) {
    if (Budget.Kept >= TXlsxKeptBudget::MaxParts) {
      Budget.LeftOut += CountLeftOut(APath, true);
      return false;
    }
    if (!IsSafePackagePartPath(Utf8ToUtf16(APath))) {
      Note("the related part \"" + APath + "\" has a name no package entry may have; it is left out");
      return false;
    }
    try {
      if (!Archive.HasPart(APath)) {
        Note("the related part \"" + APath + "\" is missing; its relationship is left out");
        return false;
      }
      ABytes = TSharedBytes(Archive.ReadSharedPart(APath));
    } catch (const EXlsxPackageError& e) {
      Note("the related part \"" + APath + "\" could not be read (" + e.what() + "); it is left out");
      return false;
    }
    if (ABytes.empty() && !KeepEmpty) {
      Note("the related part \"" + APath + "\" is empty; it is left out");
      return false;
    }
    // An XML part of the format that is not well-formed would make the whole file damaged.
    if (Lower(Utf16ToUtf8(Types.Of(APath))).ends_with("+xml") && !XlsxPartStandsWellFormed(ABytes.Bytes())) {
      Note("the related part \"" + APath + "\" is not well-formed XML; it is left out");
      return false;
    }
    ++Budget.Kept;
    Budget.Counted.insert(APath);
    return true;
  }

  // Past the cap: the parts left out from APath on (APath itself with AWithSelf), for the message.
  // What APath reaches is followed through the relationship parts, which are read (small) but not
  // kept; the parts they name are counted without being read. Each part counts once.
  std::size_t CountLeftOut(const std::string& APath, bool AWithSelf) {
    std::size_t count = 0;
    if (AWithSelf) {
      if (Seen.count(APath) || !Budget.Counted.insert(APath).second) return 0;
      ++count;
    }
    std::vector<std::string> pending{APath};
    while (!pending.empty()) {
      const std::string path = std::move(pending.back());
      pending.pop_back();
      const std::string relsPath = XlsxRelationshipPartOf(path);
      if (!Archive.HasPart(relsPath) || Seen.count(relsPath) || !Budget.Counted.insert(relsPath).second) continue;
      ++count;
      try {
        const TXmlDocument doc = LoadXmlDocument(Archive.ReadPart(relsPath));
        for (pugi::xml_node rel : doc->document_element().children()) {
          if (rel.type() != pugi::node_element) continue;
          const std::u16string target = XlsxAttr(rel, u"Target", u"");
          if (target.empty() || SameTextAscii(XlsxAttr(rel, u"TargetMode", u""), u"External")) continue;
          std::string child = ResolveXlsxPartPath(path, target);
          if (!IsSafePackagePartPath(Utf8ToUtf16(child)) || !Archive.HasPart(child) || Seen.count(child) ||
              !Budget.Counted.insert(child).second)
            continue;
          ++count;
          pending.push_back(std::move(child));
        }
      } catch (const EXlsxPackageError&) {  // counted; what it names is not
      } catch (const EXmlParseError&) {
      }
    }
    return count;
  }

  // Keeps APath and, through its relationship part, every part it reaches.
  bool Keep(const std::string& APath) {
    if (Seen.count(APath)) return true;
    TSharedBytes bytes;
    if (!Take(APath, bytes)) return false;
    std::vector<std::string> pending{APath};
    std::vector<std::pair<std::string, TSharedBytes>> found{{APath, bytes}};
    Seen.insert(APath);
    while (!pending.empty()) {
      const std::string path = pending.back();
      pending.pop_back();
      const std::string relsPath = XlsxRelationshipPartOf(path);
      TSharedBytes rels;
      if (!Archive.HasPart(relsPath)) continue;
      if (Budget.Kept >= TXlsxKeptBudget::MaxParts) {  // the part is kept, what it relates is not
        Budget.LeftOut += CountLeftOut(path, false);
        continue;
      }
      if (!Take(relsPath, rels)) continue;
      try {
        const TXmlDocument doc = LoadXmlDocument(rels.Bytes());
        bool retargeted = false;
        std::vector<pugi::xml_node> leftOut;  // relationships to parts not kept
        for (pugi::xml_node rel : doc->document_element().children()) {
          if (rel.type() != pugi::node_element) continue;
          const std::u16string target = XlsxAttr(rel, u"Target", u"");
          if (target.empty() || SameTextAscii(XlsxAttr(rel, u"TargetMode", u""), u"External")) continue;
          const std::string child = ResolveXlsxPartPath(path, target);
          // The parts the writer writes itself (the owner, a table, a sheet...) are not kept twice.
          if (child == Owner || IsRewrittenType(TypeWord(XlsxAttr(rel, u"Type", u"")))) {
            Note("the related part \"" + path + "\" relates to \"" + child +
                 "\", which is written anew; that relationship is left out");
            leftOut.push_back(rel);
            continue;
          }
          if (Seen.count(child)) {
            if (KeptName(child) != child) {
              rel.attribute("Target").set_value(Utf16ToUtf8(RetargetTo(target, KeptName(child))).c_str());
              retargeted = true;
            }
            continue;
          }
          TSharedBytes childBytes;
          if (!Take(child, childBytes)) {
            leftOut.push_back(rel);
            continue;
          }
          if (KeptName(child) != child) {
            rel.attribute("Target").set_value(Utf16ToUtf8(RetargetTo(target, KeptName(child))).c_str());
            retargeted = true;
          }
          Seen.insert(child);
          found.emplace_back(child, childBytes);
          pending.push_back(child);
        }
        for (const pugi::xml_node rel : leftOut) doc->document_element().remove_child(rel);
        retargeted = retargeted || !leftOut.empty();
        if (retargeted) {
          const std::string text = Printed(doc->document_element());
          rels = TBytes(text.begin(), text.end());
        }
        Kept.Parts.push_back({Utf8ToUtf16(XlsxRelationshipPartOf(KeptName(path))), u"", rels});
      } catch (const EXmlParseError& e) {
        Note("the relationships of \"" + path + "\" are damaged (" + e.what() + "); they are left out");
      }
    }
    for (auto& [path, partBytes] : found)
      Kept.Parts.push_back({Utf8ToUtf16(KeptName(path)), Types.Of(path), partBytes});
    return true;
  }
};

bool HoldsKeptElements(TXmlNode ANode) {
  bool found = false;
  XmlWalkDescendants(ANode, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (XmlLocalNameIs(n, "oleObjects") || XmlLocalNameIs(n, "controls")) {
      found = true;
      return xwsStop;
    }
    return xwsEnterChildren;
  });
  return found;
}

// The relationship id an element names (r:id, whatever the prefix).
std::u16string RelIdOf(TXmlNode ANode) {
  for (pugi::xml_attribute a : ANode.attributes()) {
    const std::string_view name = a.name();
    if (name.ends_with(":id")) return Utf8ToUtf16(a.value());
  }
  return {};
}

}  // namespace

std::string TXlsxKeptBudget::Message() const {
  if (LeftOut == 0) return {};
  return "The package relates more than " + GroupedDigits(MaxParts) +
         " parts that are kept without being understood here; " + GroupedDigits(LeftOut) +
         " more are left out and not written back";
}

TXlsxContentTypes::TXlsxContentTypes(TXlsxArchive& AArchive) {
  try {
    const TBytes bytes = AArchive.ReadPart("[Content_Types].xml");
    if (bytes.empty()) return;
    const TXmlDocument doc = LoadXmlDocument(bytes);
    for (TXmlNode n : doc->document_element().children()) {
      if (n.type() != pugi::node_element) continue;
      const std::u16string type = XlsxAttr(n, u"ContentType", u"");
      if (XmlLocalNameIs(n, "Default")) {
        FDefaults[Lower(Utf16ToUtf8(XlsxAttr(n, u"Extension", u"")))] = type;
      } else if (XmlLocalNameIs(n, "Override")) {
        std::string part = Utf16ToUtf8(XlsxAttr(n, u"PartName", u""));
        if (part.starts_with('/')) part.erase(0, 1);
        FOverrides[Lower(part)] = type;
      }
    }
  } catch (const EXmlParseError&) {
  } catch (const EXlsxPackageError&) {
  }
}

std::u16string TXlsxContentTypes::Of(std::string_view APath) const {
  const std::string lower = Lower(APath);
  if (const auto it = FOverrides.find(lower); it != FOverrides.end()) return it->second;
  const std::size_t dot = lower.rfind('.');
  if (dot != std::string::npos && lower.find('/', dot) == std::string::npos)
    if (const auto it = FDefaults.find(lower.substr(dot + 1)); it != FDefaults.end()) return it->second;
  return {};
}

std::string XlsxStandaloneElementXml(TXmlNode ANode) {
  return TXlsxNamespaceScope(ANode.parent()).StandaloneXml(ANode);
}

TXlsxNamespaceScope::TXlsxNamespaceScope(TXmlNode ABase) : FBase(ABase) {
  for (TXmlNode up = ABase; up && up.type() == pugi::node_element; up = up.parent())
    for (pugi::xml_attribute a : up.attributes()) {
      const std::string_view name = a.name();
      if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
      FByPrefix.try_emplace(name == "xmlns" ? std::string() : std::string(name.substr(6)),
                            TDeclaration{std::string(name), a.value()});
    }
}

std::string TXlsxNamespaceScope::StandaloneXml(TXmlNode ANode, bool AWithNamedPrefixes) const {
  // The prefixes the element and its descendants use ("" for elements without one), and those
  // they declare themselves.
  std::set<std::string> used, declared;
  const auto prefixOf = [](std::string_view AName) {
    const std::size_t colon = AName.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(AName.substr(0, colon));
  };
  const auto visit = [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    used.insert(prefixOf(n.name()));
    for (pugi::xml_attribute a : n.attributes()) {
      const std::string_view name = a.name();
      if (name == "xmlns") declared.insert("");
      else if (name.starts_with("xmlns:")) declared.insert(std::string(name.substr(6)));
      else if (name.find(':') != std::string_view::npos) used.insert(prefixOf(name));
      if (!AWithNamedPrefixes) continue;
      const std::string_view local = XmlLocalName(a.name());
      if (local != "Requires" && local != "Ignorable" && local != "ProcessContent" && local != "MustUnderstand")
        continue;
      const std::string_view value = a.value();
      for (std::size_t at = 0; at < value.size();) {
        const std::size_t end = std::min(value.find(' ', at), value.size());
        if (end > at) used.insert(prefixOf(std::string(value.substr(at, end - at)) + ":"));
        at = end + 1;
      }
    }
    return xwsEnterChildren;
  };
  visit(ANode);
  XmlWalkDescendants(ANode, visit);
  used.erase("xml");
  pugi::xml_document copy;
  pugi::xml_node element = copy.append_copy(ANode);
  const auto declare = [&](const std::string& APrefix, std::string_view AName, std::string_view ASpace) {
    if (!used.count(APrefix) || !declared.insert(APrefix).second) return;
    // Unprefixed elements go where the main namespace is the default already.
    if (APrefix.empty() && ASpace == MainNamespace) return;
    element.append_attribute(std::string(AName).c_str()).set_value(std::string(ASpace).c_str());
  };
  for (TXmlNode up = ANode.parent(); up && up != FBase && up.type() == pugi::node_element; up = up.parent())
    for (pugi::xml_attribute a : up.attributes()) {
      const std::string_view name = a.name();
      if (name == "xmlns" || name.starts_with("xmlns:"))
        declare(name == "xmlns" ? std::string() : std::string(name.substr(6)), name, a.value());
    }
  for (const std::string& prefix : used)
    if (const auto it = FByPrefix.find(prefix); it != FByPrefix.end())
      declare(prefix, it->second.Name, it->second.Namespace);
  return Printed(element);
}

namespace {

// True when the UTF-8 text is valid and holds no character XML 1.0 forbids.
bool XmlTextAllowed(std::string_view AText) {
  return ScanUtf8(AText, [](uint32_t ACode) {
    return (ACode >= 0x20 || ACode == 0x9 || ACode == 0xA || ACode == 0xD) && ACode != 0xFFFE && ACode != 0xFFFF;
  });
}

std::string_view PrefixOf(std::string_view AName) {
  const std::size_t colon = AName.find(':');
  return colon == std::string_view::npos ? std::string_view() : AName.substr(0, colon);
}

constexpr std::string_view XmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// A qualified name: a local name, or a prefix, one colon and a local name.
bool QualifiedName(std::string_view AName) {
  const std::size_t colon = AName.find(':');
  if (colon == std::string_view::npos) return !AName.empty();
  return colon > 0 && colon + 1 < AName.size() && AName.find(':', colon + 1) == std::string_view::npos;
}

// The element's own names and declarations obey the namespace rules that other readers enforce:
// qualified names only, no element of the "xmlns" prefix, no prefix undeclared ("xmlns:p=\"\""),
// the "xml" prefix bound to its own namespace only, the "xmlns" prefix and the two reserved
// namespaces bound to nothing else.
bool NamespaceFormsAllowed(TXmlNode AElement) {
  const std::string_view element = AElement.name();
  if (!QualifiedName(element) || PrefixOf(element) == "xmlns") return false;
  for (pugi::xml_attribute a : AElement.attributes()) {
    const std::string_view name = a.name(), value = a.value();
    if (!QualifiedName(name)) return false;
    if (name == "xmlns") {
      if (value == XmlNamespace || value == XmlnsNamespace) return false;
      continue;
    }
    if (!name.starts_with("xmlns:")) continue;
    const std::string_view prefix = name.substr(6);
    if (value.empty() || prefix == "xmlns" || value == XmlnsNamespace) return false;
    if ((prefix == "xml") != (value == XmlNamespace)) return false;
  }
  return true;
}

// True when the element, standing alone, is well-formed namespaced XML: every prefix it and its
// descendants use is declared on the way down, no element has two attributes of one namespace
// and local name (a:v and b:v, a and b naming one namespace), and no text or attribute holds a
// character XML forbids.
bool StandsWellFormed(TXmlNode AElement) {
  // The namespaces in scope by prefix, the latest declaration last: an element's declarations
  // are taken back when the walk leaves it, so that no element copies those of its ancestors.
  std::unordered_map<std::string_view, std::vector<std::string_view>> scope;
  scope["xml"].push_back(XmlNamespace);
  const auto forEachDeclaration = [](TXmlNode ANode, const auto& AVisit) {
    for (pugi::xml_attribute a : ANode.attributes())
      if (const std::string_view name = a.name(); name.starts_with("xmlns:")) AVisit(name.substr(6), a.value());
  };
  struct TStep {
    TXmlNode Node;
    bool Leaving;
  };
  std::vector<TStep> pending{{AElement, false}};
  while (!pending.empty()) {
    const TStep step = pending.back();
    pending.pop_back();
    const TXmlNode n = step.Node;
    if (step.Leaving) {
      forEachDeclaration(n, [&](std::string_view APrefix, std::string_view) { scope[APrefix].pop_back(); });
      continue;
    }
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      if (!XmlTextAllowed(n.value())) return false;
      continue;
    }
    if (n.type() != pugi::node_element) continue;
    if (!NamespaceFormsAllowed(n)) return false;
    forEachDeclaration(n, [&](std::string_view APrefix, std::string_view ASpace) { scope[APrefix].push_back(ASpace); });
    pending.push_back({n, true});  // after its descendants
    // The namespace a prefix names here; null when none is declared.
    const auto space = [&](std::string_view APrefix) -> const std::string_view* {
      const auto it = scope.find(APrefix);
      return it == scope.end() || it->second.empty() ? nullptr : &it->second.back();
    };
    const auto declared = [&](std::string_view AName) {
      const std::string_view prefix = PrefixOf(AName);
      return prefix.empty() || prefix == "xmlns" || space(prefix);
    };
    if (!declared(n.name()) || !XmlTextAllowed(n.name())) return false;
    std::set<std::pair<std::string_view, std::string_view>> qualified;  // namespace, local name
    for (pugi::xml_attribute a : n.attributes()) {
      const std::string_view name = a.name();
      if (!declared(name) || !XmlTextAllowed(name) || !XmlTextAllowed(a.value())) return false;
      const std::string_view prefix = PrefixOf(name);
      if (prefix.empty() || prefix == "xmlns") continue;
      if (!qualified.emplace(*space(prefix), name.substr(prefix.size() + 1)).second) return false;
    }
    for (TXmlNode child : n.children()) pending.push_back({child, false});
  }
  return true;
}

}  // namespace

std::string XlsxWellFormedElements(std::string_view AXml, std::size_t& ALeftOut) {
  if (AXml.empty()) return {};
  pugi::xml_document doc;
  if (!doc.load_buffer(AXml.data(), AXml.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8)) {
    ++ALeftOut;
    return {};
  }
  bool all = true;
  for (TXmlNode n : doc.children()) all = all && (n.type() != pugi::node_element || StandsWellFormed(n));
  if (all) return std::string(AXml);
  std::string kept;
  for (TXmlNode n : doc.children()) {
    if (n.type() != pugi::node_element) continue;
    if (StandsWellFormed(n)) kept += Printed(n);
    else ++ALeftOut;
  }
  return kept;
}

bool XlsxPartStandsWellFormed(std::span<const uint8_t> ABytes) {
  pugi::xml_document doc;
  if (ABytes.empty() || !doc.load_buffer(ABytes.data(), ABytes.size(), pugi::parse_default, pugi::encoding_utf8))
    return false;
  return doc.document_element() && StandsWellFormed(doc.document_element());
}

namespace {

// The element standing alone, its "sqref" taken out when every range of it is understood.
TKeptRangedElement KeptRangedElement(TXmlNode AElement, const TXlsxNamespaceScope& AScope) {
  TKeptRangedElement kept;
  kept.Xml = AScope.StandaloneXml(AElement);
  // The mark is written as a character reference: an element holding that already is kept as
  // written.
  constexpr std::string_view RangesRef = "&#02;";
  if (kept.Xml.find(RangesRef) != std::string::npos ||
      !ParseWholeSqref(XlsxAttr(AElement, u"sqref", u""), kept.Ranges)) {
    kept.Ranges.clear();
    return kept;
  }
  const TXmlDocument doc = LoadXmlDocument(std::string_view(kept.Xml));
  const TXmlNode root = doc->document_element();
  XmlFindAttribute(root, "sqref").set_value(std::string(1, TKeptRangedElement::RangesMark).c_str());
  std::ostringstream out;
  root.print(out, "", pugi::format_raw);
  kept.Xml = out.str();
  if (const std::size_t at = kept.Xml.find(RangesRef); at != std::string::npos)
    kept.Xml.replace(at, RangesRef.size(), 1, TKeptRangedElement::RangesMark);
  return kept;
}

void ReadKeptRangedList(TXmlNode AList, std::string_view AItem, const TXlsxNamespaceScope& AScope,
                        std::vector<TKeptRangedElement>& AKept) {
  ForEachChildNamed(AList, AItem, [&](TXmlNode AElement) { AKept.push_back(KeptRangedElement(AElement, AScope)); });
}

}  // namespace

std::string XlsxKeptRangedListXml(std::string_view AList, const std::vector<TKeptRangedElement>& AElements) {
  if (AElements.empty()) return {};
  std::string x = "<" + std::string(AList) + ">";
  for (const TKeptRangedElement& element : AElements)
    for (const char c : element.Xml) {
      if (c == TKeptRangedElement::RangesMark) x += SqrefText(element.Ranges);
      else x += c;
    }
  return x + "</" + std::string(AList) + ">";
}

void ReadXlsxKeptSheetElements(TXmlNode ARoot, TKeptParts& AKept) {
  AKept.CodeName = XlsxAttr(XlsxFindChild(ARoot, u"sheetPr"), u"codeName", u"");
  AKept.LegacyDrawingId = RelIdOf(XlsxFindChild(ARoot, u"legacyDrawing"));
  AKept.LegacyDrawingHFId = RelIdOf(XlsxFindChild(ARoot, u"legacyDrawingHF"));
  const TXlsxNamespaceScope rootScope(ARoot);
  for (TXmlNode n : ARoot.children()) {
    if (n.type() != pugi::node_element) continue;
    const bool kept = XmlLocalNameIs(n, "oleObjects") || XmlLocalNameIs(n, "controls") ||
                      (XmlLocalNameIs(n, "AlternateContent") && HoldsKeptElements(n));
    if (!kept) continue;
    // Standing alone, the element declares the namespaces of the sheet part that it uses,
    // those its compatibility wrappers name among them.
    AKept.SheetXml += rootScope.StandaloneXml(n, true);
  }
  ReadKeptRangedList(XlsxFindChild(ARoot, u"protectedRanges"), "protectedRange", rootScope, AKept.ProtectedRanges);
  ReadKeptRangedList(XlsxFindChild(ARoot, u"ignoredErrors"), "ignoredError", rootScope, AKept.IgnoredErrors);
  if (const TXmlNode properties = XlsxFindChild(ARoot, u"customProperties"))
    AKept.CustomPropertiesXml = rootScope.StandaloneXml(properties);
  // The extension list: everything but the validations, which the sheet models and writes in
  // its own list; conditional formats with their ranges and formulas apart.
  const TXmlNode extensions = XlsxFindChild(ARoot, u"extLst");
  const TXlsxNamespaceScope extScope(extensions);
  for (TXmlNode ext : extensions.children()) {
    if (ext.type() != pugi::node_element || !XmlLocalNameIs(ext, "ext")) continue;
    bool validations = false;
    for (TXmlNode child : ext.children())
      validations = validations || (child.type() == pugi::node_element && XmlLocalNameIs(child, "dataValidations"));
    if (!validations && !ReadXlsxExtConditionalFormats(ext, AKept.ConditionalFormats, &extScope))
      AKept.SheetExtXml += extScope.StandaloneXml(ext);
  }
}

namespace {

// True when the legacy (VML) drawing holds a shape other than a note's: each shape of a sheet's
// legacy drawing names its kind in its client data ("Note", "Button", "Rect", "Pict"...). VML is
// often not well-formed XML, so its text is searched.
// On a sheet with notes the drawing must also be XML that the notes' shapes can be merged into;
// AUnmergeable tells when it is not, and its other shapes are then lost.
bool VmlHoldsOtherShapes(TXlsxArchive& AArchive, const std::string& APath, bool ANotes, bool& AUnmergeable) {
  std::string text;
  bool mergeable = true;
  try {
    if (!IsSafePackagePartPath(Utf8ToUtf16(APath)) || !AArchive.HasPart(APath)) return false;
    const TBytes bytes = AArchive.ReadPart(APath);
    mergeable = !ANotes || !ReadKeptVml(bytes).empty();
    text = Lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const EXlsxPackageError&) {
    return false;
  }
  static constexpr std::string_view Key = "objecttype=";
  for (std::size_t at = text.find(Key); at != std::string::npos; at = text.find(Key, at + Key.size())) {
    std::size_t v = at + Key.size();
    if (v < text.size() && (text[v] == '"' || text[v] == '\'')) ++v;
    if (text.compare(v, 4, "note") != 0 ||
        (v + 4 < text.size() && std::isalnum(static_cast<unsigned char>(text[v + 4])))) {
      AUnmergeable = !mergeable;
      return mergeable;
    }
  }
  return false;
}

// The relationships of a .rels part that have an id and a target; none when the part is missing
// or empty. A damaged part raises EXmlParseError.
std::vector<TKeptRelationship> NamedRelationships(TXlsxArchive& AArchive, const std::string& ARelsPath) {
  std::vector<TKeptRelationship> named;
  if (!AArchive.HasPart(ARelsPath)) return named;
  const TBytes rels = AArchive.ReadPart(ARelsPath);
  if (rels.empty()) return named;
  const TXmlDocument doc = LoadXmlDocument(rels);
  for (TXmlNode rel : doc->document_element().children()) {
    if (rel.type() != pugi::node_element) continue;
    TKeptRelationship kept{XlsxAttr(rel, u"Id", u""), XlsxAttr(rel, u"Type", u""), XlsxAttr(rel, u"Target", u""),
                           SameTextAscii(XlsxAttr(rel, u"TargetMode", u""), u"External")};
    if (!kept.Id.empty() && !kept.Target.empty()) named.push_back(std::move(kept));
  }
  return named;
}

}  // namespace

void ReadXlsxKeptParts(TXlsxArchive& AArchive, const TXlsxContentTypes& ATypes, std::string_view AOwnerPath,
                       bool ASheet, TKeptParts& AKept, TXlsxKeptBudget& ABudget, std::vector<std::string>* AMessages) {
  TKeptReader reader{AArchive, ATypes, AKept, ABudget, AMessages, std::string(AOwnerPath), {}};
  const bool keepLegacy = ASheet && !AKept.LegacyDrawingId.empty();
  bool legacyKept = false, legacyHFKept = false;
  try {
    std::vector<TKeptRelationship> named = NamedRelationships(AArchive, XlsxRelationshipPartOf(AOwnerPath));
    const bool notes = std::any_of(named.begin(), named.end(),
                                   [](const TKeptRelationship& ARel) { return TypeWord(ARel.Type) == "comments"; });
    for (TKeptRelationship& kept : named) {
      const std::string word = TypeWord(kept.Type);
      // The legacy drawing stays for the controls and objects of the sheet part, and for the
      // shapes other than notes' it holds (buttons, old-style shapes): a save writes the notes'
      // shapes into it anew. That of the header and footer pictures always stays.
      const bool legacyHF = ASheet && word == "vmldrawing" && !AKept.LegacyDrawingHFId.empty() &&
                            kept.Id == AKept.LegacyDrawingHFId;
      bool unmergeable = false;
      const bool legacy =
          keepLegacy && word == "vmldrawing" && kept.Id == AKept.LegacyDrawingId && !kept.External &&
          (!AKept.SheetXml.empty() ||
           VmlHoldsOtherShapes(AArchive, ResolveXlsxPartPath(AOwnerPath, kept.Target), notes, unmergeable));
      if (unmergeable)
        reader.Note("the legacy drawing \"" + ResolveXlsxPartPath(AOwnerPath, kept.Target) +
                    "\" is not well-formed XML; the notes' shapes are written anew and its other shapes are left out");
      if (!legacy && !legacyHF && IsModelledType(word, ASheet)) continue;
      if (!kept.External) {
        const std::string path = ResolveXlsxPartPath(AOwnerPath, kept.Target);
        if (!reader.Keep(path)) continue;
        if (!legacy && !legacyHF && !IsKnownKeptType(word))
          reader.Note("the related part \"" + path + "\" is of a kind not understood here (\"" +
                      Utf16ToUtf8(kept.Type) + "\"); it is kept and written back as it is");
        kept.Target = RetargetTo(kept.Target, reader.KeptName(path));
      }
      legacyKept = legacyKept || legacy;
      legacyHFKept = legacyHFKept || legacyHF;
      AKept.Relationships.push_back(std::move(kept));
    }
  } catch (const EXmlParseError& e) {
    reader.Note(std::string("the relationships are damaged (") + e.what() + "); the parts they name are left out");
    AKept.Relationships.clear();
    AKept.Parts.clear();
    legacyKept = legacyHFKept = false;
  } catch (const EXlsxPackageError& e) {
    reader.Note(std::string("the relationships could not be read (") + e.what() +
                "); the parts they name are left out");
    AKept.Relationships.clear();
    AKept.Parts.clear();
    legacyKept = legacyHFKept = false;
  }
  if (!legacyKept) AKept.LegacyDrawingId.clear();
  if (!legacyHFKept) AKept.LegacyDrawingHFId.clear();
  if (ASheet && AKept.Relationships.empty()) AKept.SheetXml.clear();  // they would name nothing
}

void ReadXlsxKeptPackageParts(TXlsxArchive& AArchive, const TXlsxContentTypes& ATypes, TKeptParts& AKept,
                              TXlsxKeptBudget& ABudget, std::vector<std::string>* AMessages) {
  TKeptReader reader{AArchive, ATypes, AKept, ABudget, AMessages, "_rels/.rels", {}, true};
  for (const TKeptPart& part : AKept.Parts) reader.Seen.insert(Utf16ToUtf8(part.Path));
  std::vector<TKeptRelationship> found;
  const std::size_t partsBefore = AKept.Parts.size();
  try {
    for (TKeptRelationship& kept : NamedRelationships(AArchive, "_rels/.rels")) {
      const std::string word = TypeWord(kept.Type);
      if (IsModelledPackageType(word)) continue;
      if (!kept.External) {
        std::u16string target = kept.Target;
        if (!target.empty() && target.front() == u'/') target.erase(0, 1);
        const std::string path = ResolveXlsxPartPath("", target);
        if (!reader.Keep(path)) continue;
        if (!IsKnownKeptType(word))
          reader.Note("the related part \"" + path + "\" is of a kind not understood here (\"" +
                      Utf16ToUtf8(kept.Type) + "\"); it is kept and written back as it is");
        kept.Target = Utf8ToUtf16(reader.KeptName(path));
      }
      found.push_back(std::move(kept));
    }
  } catch (const EXmlParseError& e) {
    reader.Note(std::string("the package's relationships are damaged (") + e.what() +
                "); the parts they name are left out");
    AKept.Parts.resize(partsBefore);
    return;
  } catch (const EXlsxPackageError& e) {
    reader.Note(std::string("the package's relationships could not be read (") + e.what() +
                "); the parts they name are left out");
    AKept.Parts.resize(partsBefore);
    return;
  }
  AKept.PackageRelationships = std::move(found);
}

void AppendXlsxKeptContentTypes(std::string& AOut, const TKeptParts& AKept, std::set<std::string>& AWritten) {
  for (const TKeptPart& part : AKept.Parts) {
    const std::string path = Utf16ToUtf8(part.Path);
    if (path.ends_with(".rels") || !AWritten.insert(Lower(path)).second) continue;
    AOut += "<Override PartName=\"/";
    AppendXmlEscaped(AOut, path, xemSpreadsheetAttribute);
    AOut += "\" ContentType=\"";
    AppendXmlEscaped(AOut,
                     part.ContentType.empty() ? std::string("application/octet-stream") : Utf16ToUtf8(part.ContentType),
                     xemSpreadsheetAttribute);
    AOut += "\"/>";
  }
}

void AppendXlsxKeptRelationships(std::string& AOut, const std::vector<TKeptRelationship>& ARelationships,
                                 std::string_view AIdPrefix) {
  int32_t number = 0;
  for (const TKeptRelationship& rel : ARelationships) {
    AOut += "<Relationship Id=\"";
    if (AIdPrefix.empty()) AppendXmlEscaped(AOut, Utf16ToUtf8(rel.Id), xemSpreadsheetAttribute);
    else AOut += std::string(AIdPrefix) + std::to_string(++number);
    AOut += "\" Type=\"";
    AppendXmlEscaped(AOut, Utf16ToUtf8(rel.Type), xemSpreadsheetAttribute);
    AOut += "\" Target=\"";
    AppendXmlEscaped(AOut, Utf16ToUtf8(rel.Target), xemSpreadsheetAttribute);
    AOut += rel.External ? "\" TargetMode=\"External\"/>" : "\"/>";
  }
}

void AppendXlsxKeptRelationships(std::string& AOut, const TKeptParts& AKept, std::string_view AIdPrefix) {
  AppendXlsxKeptRelationships(AOut, AKept.Relationships, AIdPrefix);
}

void WriteXlsxKeptParts(TZipStreamWriter& AArchive, const TKeptParts& AKept, std::set<std::string>& AWritten) {
  for (const TKeptPart& part : AKept.Parts)
    if (AWritten.insert(Lower(Utf16ToUtf8(part.Path))).second)
      AArchive.AddEntry(Utf16ToUtf8(part.Path),
                        std::string_view(reinterpret_cast<const char*>(part.Bytes.data()), part.Bytes.size()));
}

TKeptParts XlsxKeptPartsWithoutMacros(const TKeptParts& AKept) {
  TKeptParts out = AKept;
  std::set<std::string> dropped;
  std::erase_if(out.Relationships, [&](const TKeptRelationship& ARel) {
    if (ARel.External || TypeWord(ARel.Type) != "vbaproject") return false;
    const std::string path = Lower(ResolveXlsxPartPath("xl/workbook.xml", ARel.Target));
    dropped.insert(path);
    dropped.insert(Lower(XlsxRelationshipPartOf(path)));
    return true;
  });
  std::erase_if(out.Parts, [&](const TKeptPart& APart) {
    const std::string type = Lower(Utf16ToUtf8(APart.ContentType));
    return dropped.count(Lower(Utf16ToUtf8(APart.Path))) > 0 ||
           type.starts_with("application/vnd.ms-office.vbaproject");
  });
  return out;
}

bool HasXlsxMacroProject(const TKeptParts& AKept) {
  for (const TKeptRelationship& rel : AKept.Relationships)
    if (!rel.External && TypeWord(rel.Type) == "vbaproject") return true;
  return false;
}

}  // namespace Quadrivon
