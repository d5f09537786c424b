#pragma once
// A strict reader of the XML 1.0 the report writes, for judging it: well-formedness, the
// characters XML allows, and the text and attribute values a conforming reader gets back.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace intake_testing {

/// One element as a reader sees it: its name, its attribute values and the character data
/// directly inside it, references replaced and line ends normalized.
struct xml_element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  int depth = 0;  ///< 0 for the root, 1 for its children, ...
};

/// A whole document read: its elements in document order, or the problem that stopped it.
/// Accepts an XML declaration, one root element, elements with attributes, text, CDATA
/// sections and references; refuses comments, processing instructions and doctypes, which
/// the report never writes.
struct xml_reading {
  std::vector<xml_element> elements;
  std::string problem;  ///< empty when the document is well-formed
};
xml_reading read_xml_document(std::string_view document);

}  // namespace intake_testing
