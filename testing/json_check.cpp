// A strict reader of JSON: grammar, escapes and UTF-8, with string values read back.

#include "testing/json_check.h"

#include "testing/utf8_check.h"

namespace intake_testing {
namespace {

/// Reads JSON values from a text by recursive descent; the first problem stops it.
class json_reader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader.
  json_reader(std::string_view text, bool check_utf8) : text_(text), check_utf8_(check_utf8) {}

  bool failed() const { return !problem_.empty(); }
  const std::string& problem() const { return problem_; }
  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

  /// An object at the top level: its members.
  std::vector<json_member> object() {
    std::vector<json_member> members;
    skip_space();
    // The comma operator records the problem, then returns the members read so far; the caller
    // must ask failed() to tell a broken object from a short one.
    if (!take('{')) return fail("an object starts with '{'"), members;
    skip_space();
    if (take('}')) return members;
    for (;;) {
      skip_space();
      json_member member;
      member.key = string();
      if (failed()) return members;
      skip_space();
      if (!take(':')) return fail("':' after a key"), members;
      skip_space();
      // A string value is kept unescaped; other values are only checked for grammar, and the
      // member's text stays unset.
      if (peek() == '"') {
        member.text = string();
      } else {
        value(0);
      }
      if (failed()) return members;
      members.push_back(std::move(member));
      skip_space();
      if (take('}')) return members;
      // After a comma the loop demands another key, so {"a":1,} fails at the closing brace.
      if (!take(',')) return fail("',' or '}' after a member"), members;
    }
  }

  /// A string token: the bytes it stands for.
  std::string string() {
    std::string bytes;
    if (!take('"')) return fail("a string starts with '\"'"), bytes;
    // Start of the run of plain bytes not yet copied. For ab\nc the run "ab" is copied at the
    // backslash, the escape adds a line feed, and the next run starts at "c".
    std::size_t raw_from = at_;
    auto end_raw = [&] {
      const std::string_view raw = text_.substr(raw_from, at_ - raw_from);
      // Checking run by run is sound because a run ends at a quote or backslash, which are ASCII
      // and never part of a longer UTF-8 character.
      if (check_utf8_ && !is_utf8(raw)) fail("a string holds bytes that are not UTF-8");
      bytes += raw;
    };
    while (!failed()) {
      if (at_ >= text_.size()) return fail("a string does not end"), bytes;
      // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters.
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        end_raw();
        ++at_;
        return bytes;
      }
      if (c < 0x20) return fail("a control character stands raw in a string"), bytes;
      if (c != '\\') {
        ++at_;
        continue;
      }
      end_raw();
      ++at_;
      escape(bytes);
      raw_from = at_;
    }
    return bytes;
  }

 private:
  void value(int depth) {
    // Bounds the recursion, and with it the stack used. Values of the top-level object have depth
    // 0, so depth 64 is the last accepted.
    if (depth > 64) return fail("nesting too deep");
    skip_space();
    const char c = peek();
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at_;
      skip_space();
      if (take(close)) return;
      for (;;) {
        skip_space();
        if (c == '{') {
          // Nested keys are checked and dropped; only top-level members are reported.
          string();
          skip_space();
          if (!failed() && !take(':')) fail("':' after a key");
        }
        if (!failed()) value(depth + 1);
        if (failed()) return;
        skip_space();
        if (take(close)) return;
        if (!take(',')) return fail("',' between members or elements");
      }
    }
    if (c == '"') {
      string();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      number();
    } else if (!literal("true") && !literal("false") && !literal("null")) {
      fail("not a value");
    }
  }

  /// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  void number() {
    take('-');
    // A leading zero ends the integer part. In 01 the 1 stays unread, and the caller fails on it
    // for want of a comma or closing bracket.
    if (take('0')) {
    } else if (digits() == 0) {
      return fail("a number without digits");
    }
    if (take('.') && digits() == 0) return fail("no digits after the decimal point");
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (digits() == 0) return fail("no digits in the exponent");
    }
  }

  std::size_t digits() {
    std::size_t count = 0;
    while (peek() >= '0' && peek() <= '9') {
      ++at_;
      ++count;
    }
    return count;
  }

  // Matches a prefix only: in truex the x is left for the caller to refuse.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Expects the position just after the backslash and leaves it after the whole escape, including
  // the second half of a surrogate pair.
  void escape(std::string& bytes) {
    if (at_ >= text_.size()) return fail("an escape at the end");
    const char c = text_[at_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        bytes += c;
        return;
      case 'b':
        bytes += '\b';
        return;
      case 'f':
        bytes += '\f';
        return;
      case 'n':
        bytes += '\n';
        return;
      case 'r':
        bytes += '\r';
        return;
      case 't':
        bytes += '\t';
        return;
      case 'u':
        break;
      default:
        return fail("an unknown escape");
    }
    char32_t unit = hex4();
    if (failed()) return;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("a low surrogate alone");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (text_.substr(at_, 2) != "\\u") return fail("a high surrogate alone");
      at_ += 2;
      const char32_t low = hex4();
      if (failed()) return;
      if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without a low one");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    bytes += utf8_of(unit);
  }

  char32_t hex4() {
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = peek();
      char32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<char32_t>(c - 'A' + 10);
      } else {
        fail("\\u without four hexadecimal digits");
        return 0;
      }
      value = value * 16 + digit;
      ++at_;
    }
    return value;
  }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  // The zero byte at the end matches no character the grammar looks for, so callers need no bounds
  // check of their own.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Keeps the first problem, as later ones may merely follow from it. The added position makes the
  // text non-empty, which failed() relies on.
  void fail(std::string what) {
    if (problem_.empty()) problem_ = what + " (at byte " + std::to_string(at_) + ")";
  }

  std::string_view text_;
  bool check_utf8_;
  std::size_t at_ = 0;
  std::string problem_;
};

}  // namespace

json_object_reading read_json_object(std::string_view document) {
  json_reader reader(document, true);
  json_object_reading reading;
  reading.members = reader.object();
  // Trailing text discards the members, whereas a problem inside the object returns those read
  // before it along with the problem.
  if (!reader.failed() && !reader.at_end()) return {{}, "text after the object"};
  reading.problem = reader.problem();
  return reading;
}

std::optional<std::string> read_json_string(std::string_view token, bool check_utf8) {
  json_reader reader(token, check_utf8);
  std::string bytes = reader.string();
  if (reader.failed() || !reader.at_end()) return std::nullopt;
  return bytes;
}

}  // namespace intake_testing
