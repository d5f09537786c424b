/*
 * Decides whether an alarm's id and body may be stored, and recognises arguments that a Unix-like
 * shell turned into Windows paths. Each function looks only at the text it is given and keeps no
 * state. The two accept checks stop at the first rule that fails, so a reason names one problem
 * even where there are several. Letter case is folded for ASCII only, which keeps the results
 * independent of the locale.
 */
#include "vell/alarm_checks.h"

#include <array>

#include "os/utf8.h"

namespace vell {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Matches `pattern` at the start of `text`, without regard to case; '*' in the pattern
/// stands for one non-empty path component. Returns the length matched.
std::optional<std::size_t> match_root(std::string_view text, std::string_view pattern) {
  // `t` and `p` move separately because one '*' can use up many characters of the text.
  std::size_t t = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] == '*') {
      const std::size_t start = t;
      while (t < text.size() && text[t] != '/') ++t;
      if (t == start) return std::nullopt;
      continue;
    }
    if (t == text.size() || lower(text[t]) != lower(pattern[p])) return std::nullopt;
    ++t;
  }
  // The match may end inside a component: "msys64" also matches the start of "msys64x/a", so the
  // caller must look at what follows.
  return t;
}

}  // namespace

verdict accept_id(std::string_view id) {
  if (id.empty()) return rejection{"id is empty"};
  if (id.size() > 64) return rejection{"id is longer than 64 characters"};
  if (id.front() == '.' || id.front() == '-') {
    return rejection{"id must not start with '.' or '-'"};
  }
  for (const char c : id) {
    if (!is_letter(c) && !is_digit(c) && c != '.' && c != '_' && c != '-') {
      return rejection{"id may hold only letters, digits, '.', '_' and '-'"};
    }
  }
  // Windows treats these names as devices whatever extension follows them.
  const std::string_view stem = id.substr(0, id.find('.'));
  // The stem ends at the first dot and is compared whole: "NUL.tar.gz" is refused, "console"
  // passes.
  static constexpr std::array<std::string_view, 4> devices{"con", "prn", "aux", "nul"};
  for (const auto device : devices) {
    if (equal_ignoring_case(stem, device)) return rejection{"id names a reserved device"};
  }
  // Exactly three letters and one digit: "LPT1.txt" is refused, "com10" passes.
  if (stem.size() == 4 && is_digit(stem[3]) &&
      (equal_ignoring_case(stem.substr(0, 3), "com") ||
       equal_ignoring_case(stem.substr(0, 3), "lpt"))) {
    return rejection{"id names a reserved device"};
  }
  return os::success();
}

verdict accept_body(std::string_view body) {
  if (body.empty()) return rejection{"body is empty"};
  // Testing the size first bounds the work of the UTF-8 scan below.
  if (body.size() > longest_body) {
    return rejection{"body is longer than " + std::to_string(longest_body) +
                     " bytes, the most accepted"};
  }
  if (!os::is_valid_utf8(body)) return rejection{"body is not valid UTF-8"};
  return os::success();
}

std::optional<rewritten_argument> rewritten_by_shell(std::string_view argument) {
  // The length test must come first, as it keeps the three indexes in range.
  if (argument.size() < 3 || !is_letter(argument[0]) || argument[1] != ':' || argument[2] != '/') {
    return std::nullopt;
  }
  // The folders such shells are installed in; each stands for their "/".
  static constexpr std::array<std::string_view, 7> roots{
      "Program Files/Git",
      "Program Files (x86)/Git",
      "Users/*/AppData/Local/Programs/Git",
      "msys64",
      "msys32",
      "cygwin64",
      "cygwin",
  };
  const std::string_view rest = argument.substr(3);
  for (const auto root : roots) {
    const auto matched = match_root(rest, root);
    if (!matched) continue;
    if (*matched == rest.size()) return rewritten_argument{std::string(argument), "/"};
    // The test above has ruled out a match to the very end, so this index is in range.
    // "C:/msys64/tmp" matches 6 characters of "msys64/tmp" and gives "/tmp".
    if (rest[*matched] == '/') {
      return rewritten_argument{std::string(argument), std::string(rest.substr(*matched))};
    }
  }
  return std::nullopt;
}

}  // namespace vell
