/*
 * Turns case names, attribute values and captured output into pieces of an XML document. Attribute
 * values and output go through xml_characters first, so the escaping after it works on valid UTF-8
 * with forbidden characters already replaced. Both append functions extend the caller's string and
 * keep what it holds.
 */
#include "runner/report/xml_text.h"

#include <array>

#include "os/utf8.h"

namespace docket {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view white = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(white);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(white) - first + 1);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;
  std::string result;
  result.reserve(text.size() + text.size() / 4);
  std::size_t start = 0;
  // The search resumes in the source text after each match, so inserted text is not scanned again.
  // That matters for "]]>", whose replacement itself contains "]]>".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    result.append(text, start, at - start);
    result += to;
    start = at + from.size();
  }
  result.append(text, start, std::string::npos);
  text = std::move(result);
}

}  // namespace

xml_case_name xml_name_of(const case_record& record) {
  const std::string_view name = record.name;
  switch (record.case_kind) {
    case case_kind::integration:
      return {"integration", std::string(name)};
    case case_kind::unspecified:
      return {"unknown", std::string(name)};
    case case_kind::unit: {
      const std::size_t last = name.rfind("::");
      // For "outer::inner::leaf" the last "::" is at 12, giving class "outer::inner" and name
      // "leaf".
      if (last == std::string_view::npos) return {"suite_root", std::string(name)};
      return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
    }
    case case_kind::documentation: {
      constexpr std::string_view divider = " - ";
      // In "a - b - c" the divider is found at 1 and again at 5, so the split would be ambiguous
      // and the name stays whole.
      const std::size_t at = name.find(divider);
      if (at == std::string_view::npos ||
          name.find(divider, at + divider.size()) != std::string_view::npos)
        return {"documentation", std::string(name)};
      return {std::string(trimmed(name.substr(0, at))),
              std::string(trimmed(name.substr(at + divider.size())))};
    }
  }
  return {"unknown", std::string(name)};
}

std::string xml_characters(std::string_view bytes) {
  std::string text = os::decode_utf8_lossy(bytes);
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // In UTF-8 a byte below 0x20 is a whole character, so testing single bytes cannot cut a longer
    // sequence.
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      result += replacement_character;
    } else if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      result += replacement_character;  // U+FFFE or U+FFFF
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

void append_xml_attribute(std::string& out, std::string_view text) {
  // A reader turns a literal tab or carriage return in an attribute into a space, so they
  // are written as references too.
  static constexpr std::string_view special = "&<>\"\n\t\r";
  // Held in the order of `special`, since a position there is the index here: a line feed is at 4
  // and gives "&#xA;".
  static constexpr std::array<std::string_view, 7> references = {"&amp;", "&lt;",  "&gt;", "&quot;",
                                                                 "&#xA;", "&#x9;", "&#xD;"};
  for (const char c : xml_characters(text)) {
    if (const std::size_t at = special.find(c); at != std::string_view::npos)
      out += references[at];
    else
      out += c;
  }
}

void append_output_section(std::string& out, std::string_view captured_output) {
  const std::string text = xml_characters(captured_output);
  // Line breaks stand between sections as character references: a reader turns a raw
  // carriage return into a line feed, in a section as anywhere else.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n", start);
    std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
    // `start` is 0 for the first piece alone, because each break moves it to at least 1.
    if (start == 0 || end == std::string::npos || !piece.empty()) {
      // "]]>" must be split before "<?": the second replacement inserts a "]]>" of its own, which
      // the first would otherwise split again.
      replace_all(piece, "]]>", "]]]]><![CDATA[>");
      replace_all(piece, "<?", "<]]><![CDATA[?");
      out += "<![CDATA[";
      out += piece;
      out += "]]>";
    }
    if (end == std::string::npos) return;
    // The reference goes outside the sections because CDATA content is not searched for
    // references.
    out += text[end] == '\n' ? "&#xA;" : "&#xD;";
    start = end + 1;
  }
}

}  // namespace docket
