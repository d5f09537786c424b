#pragma once
// A strict reader of JSON (RFC 8259), for judging what the event stream writes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace intake_testing {

/// One member of a JSON object as read back: the key and, for a string, its bytes after
/// unescaping.
struct json_member {
  std::string key;
  std::optional<std::string> text;  ///< nothing when the value is not a string
};

/// Reads `document` as exactly one JSON object (white space around it allowed) with every
/// string well-formed and valid UTF-8. Its members in order, or the problem found.
struct json_object_reading {
  std::vector<json_member> members;
  std::string problem;  ///< empty when the document is well-formed
};
json_object_reading read_json_object(std::string_view document);

/// Reads `token` as exactly one JSON string: the bytes it stands for, or nothing when it is
/// malformed. With `check_utf8` false the raw bytes between escapes may be any bytes at or
/// above 0x20, as a writer produces from text that was not UTF-8 to begin with.
std::optional<std::string> read_json_string(std::string_view token, bool check_utf8);

}  // namespace intake_testing
