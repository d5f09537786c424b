// A strict reader of the XML the report writes.

#include "testing/xml_check.h"

#include "testing/utf8_check.h"

namespace intake_testing {
namespace {

// Applies both to literal characters and to those written as references, so a NUL is refused in
// either form, as are surrogates, U+FFFE and U+FFFF.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

/// The code point at `text[at]` of valid UTF-8; moves `at` past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  // No bounds or continuation checks here: the caller must have passed the text through `is_utf8`
  // first.
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // The mask keeps the lead byte's payload bits. For E2 82 AC the length is 3 and the mask 0x0F,
  // so the value goes 0x2, 0x82, 0x20AC.
  char32_t value = lead & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i)
    value = (value << 6) | (static_cast<unsigned char>(text[at++]) & 0x3FU);
  return value;
}

// Names are ASCII only, which lets them be tested byte by byte; a byte of a longer character ends
// or refuses a name.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

/// Reads a document whose line ends have been normalized.
class xml_reader {
 public:
  explicit xml_reader(std::string_view text) : text_(text) {}

  // Recursive descent over one cursor, `at_`, that only moves forward. A failure is kept in
  // `problem_` and callers return once they see it, so elements read before it remain in the
  // result. The members are moved out at the end, so a reader serves for one call.
  xml_reading read() {
    // What the declaration says is not examined, and it counts only at the very first byte: after
    // leading space, `element` would find '?' where a name belongs.
    if (starts("<?xml ")) {
      const std::size_t end = text_.find("?>");
      if (end == std::string_view::npos) fail("the declaration does not end");
      at_ = end + 2;
    }
    skip_space();
    element(0);
    skip_space();
    if (!failed() && at_ != text_.size()) fail("text after the root element");
    return {std::move(elements_), std::move(problem_)};
  }

 private:
  void element(int depth) {
    if (failed()) return;
    // Bounds the recursion between `element` and `content`; depth 64 itself is still accepted.
    if (depth > 64) return fail("nesting too deep");
    if (!take("<")) return fail("an element starts with '<'");
    // An index, not a reference: children push onto the same vector and may reallocate it. Pushing
    // before the children are read gives document order.
    const std::size_t index = elements_.size();
    elements_.push_back({});
    const std::string name = read_name();
    elements_[index].name = name;
    elements_[index].depth = depth;
    for (;;) {
      // Space is optional before '>' or '/>' but required before an attribute, so `a="1"b="2"` is
      // refused.
      const bool spaced = skip_space();
      if (failed()) return;
      if (take("/>")) return;
      if (take(">")) break;
      if (!spaced) return fail("no space before an attribute");
      attribute(index);
    }
    content(index, depth);
    if (failed()) return;
    // `content` has consumed the "</". If no name follows, the empty result differs from `name`,
    // and the earlier problem is the one kept.
    if (read_name() != name) return fail("an end tag names another element");
    skip_space();
    if (!take(">")) fail("an end tag does not close");
  }

  void attribute(std::size_t index) {
    std::string name = read_name();
    skip_space();
    if (!take("=")) return fail("'=' after an attribute name");
    skip_space();
    const char quote = at_ < text_.size() ? text_[at_] : '\0';
    if (quote != '"' && quote != '\'') return fail("an attribute value without quotes");
    ++at_;
    std::string value;
    for (;;) {
      if (failed()) return;
      if (at_ >= text_.size()) return fail("an attribute value does not end");
      const char c = text_[at_];
      if (c == quote) break;
      if (c == '<') return fail("'<' in an attribute value");
      // The reference appends straight to the value, so `&#10;` stays a line feed while a literal
      // one becomes a space.
      if (c == '&') {
        reference(value);
      } else {
        // A reader turns each white-space character of a value into a space.
        value += c == '\t' || c == '\n' ? ' ' : c;
        ++at_;
      }
    }
    ++at_;
    for (const auto& [known, ignored] : elements_[index].attributes)
      if (known == name) return fail("an attribute given twice");
    elements_[index].attributes.emplace_back(std::move(name), std::move(value));
  }

  /// Everything up to the end tag's name, which it leaves to the caller.
  void content(std::size_t index, int depth) {
    for (;;) {
      if (failed()) return;
      if (at_ >= text_.size()) return fail("an element does not end");
      // The longer openings must be tried before the plain '<' below, which would take an end tag
      // or a CDATA section for a child.
      if (take("</")) return;
      if (take("<![CDATA[")) {
        const std::size_t end = text_.find("]]>", at_);
        if (end == std::string_view::npos) return fail("a CDATA section does not end");
        elements_[index].text += text_.substr(at_, end - at_);
        at_ = end + 3;
      } else if (starts("<!") || starts("<?")) {
        return fail("a comment, declaration or processing instruction in content");
      } else if (starts("<")) {
        // Text on both sides of a child joins up in the parent: `<a>x<b>y</b>z</a>` gives "xz" for
        // a and "y" for b.
        element(depth + 1);
      } else if (starts("&")) {
        reference(elements_[index].text);
      } else if (starts("]]>")) {
        return fail("']]>' in text");
      } else {
        elements_[index].text += text_[at_++];
      }
    }
  }

  /// &name; or &#n; or &#xh; : appends what it stands for.
  void reference(std::string& out) {
    ++at_;  // '&'
    const std::size_t end = text_.find(';', at_);
    if (end == std::string_view::npos) return fail("a reference does not end");
    const std::string_view body = text_.substr(at_, end - at_);
    // Moved before the body is judged, so a problem found below is reported at the byte after the
    // ';'.
    at_ = end + 1;
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : entities) {
      if (body == entity) {
        // The result is not scanned again: `&amp;lt;` yields the text "&lt;".
        out += c;
        return;
      }
    }
    if (body.size() < 2 || body[0] != '#') return fail("an unknown entity");
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // Eight digits at most, leading zeros included, keep the sum within 32 bits: even FFFFFFFF
    // does not wrap round to an allowed character.
    if (digits.empty() || digits.size() > 8) return fail("a character reference of no size");
    char32_t value = 0;
    for (const char d : digits) {
      int digit = -1;
      if (d >= '0' && d <= '9') digit = d - '0';
      if (hex && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
      if (hex && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
      if (digit < 0) return fail("a bad digit in a character reference");
      value = value * (hex ? 16U : 10U) + static_cast<char32_t>(digit);
    }
    // `utf8_of` checks no range, so surrogates and values past U+10FFFF must be stopped here.
    if (!is_xml_char(value)) return fail("a character reference to a character XML forbids");
    out += utf8_of(value);
  }

  std::string read_name() {
    const std::size_t start = at_;
    if (at_ >= text_.size() || !is_name_start(text_[at_])) {
      fail("a name expected");
      return {};
    }
    while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
    return std::string(text_.substr(start, at_ - start));
  }

  bool skip_space() {
    const std::size_t start = at_;
    // No test for '\r': normalization has already replaced every literal one.
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n'))
      ++at_;
    return at_ != start;
  }
  // `substr` throws if `at_` is past the end, so every advance must stay within the text; at the
  // end itself it yields an empty view.
  bool starts(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }
  bool take(std::string_view prefix) {
    if (!starts(prefix)) return false;
    at_ += prefix.size();
    return true;
  }
  bool failed() const { return !problem_.empty(); }
  void fail(std::string what) {
    // Only the first problem is kept, since callers may fail again while unwinding. The byte
    // counts in the normalized text, one less than in the original for each CR LF before it.
    if (problem_.empty()) problem_ = what + " (at byte " + std::to_string(at_) + ")";
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<xml_element> elements_;
  std::string problem_;
};

}  // namespace

xml_reading read_xml_document(std::string_view document) {
  // Must come first, because `next_code_point` relies on it.
  if (!is_utf8(document)) return {{}, "the document is not UTF-8"};
  // A reader first turns CR LF and every other CR into LF.
  std::string normalized;
  normalized.reserve(document.size());
  for (std::size_t at = 0; at < document.size();) {
    const std::size_t start = at;
    const char32_t c = next_code_point(document, at);
    if (!is_xml_char(c))
      return {{}, "a character XML forbids (at byte " + std::to_string(start) + ")"};
    if (c == '\r') {
      normalized += '\n';
      // Swallows the LF of a CR LF pair; CR CR LF therefore becomes two line feeds.
      if (at < document.size() && document[at] == '\n') ++at;
    } else {
      normalized.append(document, start, at - start);
    }
  }
  // The reader holds only a view, so `normalized` has to outlive it; the result owns its strings.
  return xml_reader(normalized).read();
}

}  // namespace intake_testing
