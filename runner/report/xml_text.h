#pragma once
// Text pieces of the XML report: names of test cases, attribute values and output sections.

#include <string>
#include <string_view>

#include "runner/records/case_record.h"

namespace docket {

/// The class name and the name under which a case appears in the XML report.
struct xml_case_name {
  std::string class_name;
  std::string name;
};

/// Derives class name and name from the case kind and name: integration and unspecified
/// cases keep their name; a unit case splits at its last "::" (class "suite_root" when it
/// has none); a documentation case splits at " - " (a name without exactly one " - " keeps
/// its whole name, class "documentation").
xml_case_name xml_name_of(const case_record& record);

/// Appends `text` escaped for a double-quoted attribute value: &amp; &lt; &gt; &quot; and
/// &#xA; for a line feed (&#x9; and &#xD; for tab and carriage return, which a reader
/// would otherwise turn into spaces). Invalid UTF-8 and characters XML 1.0 forbids become U+FFFD.
void append_xml_attribute(std::string& out, std::string_view text);

/// Appends captured output as CDATA sections holding no line break: decoded as UTF-8,
/// forbidden characters replaced by U+FFFD, "]]>" and "<?" split across sections, each line
/// feed and carriage return written as a character reference between sections, and empty
/// sections between two line breaks left out (the first and the last are always written).
void append_output_section(std::string& out, std::string_view captured_output);

/// Valid UTF-8 text with every character XML 1.0 forbids (C0 controls other than tab, line
/// feed and carriage return; U+FFFE and U+FFFF) replaced by U+FFFD.
std::string xml_characters(std::string_view bytes);

}  // namespace docket
