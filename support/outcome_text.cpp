// A run's outputs as text. Outputs may be hundreds of megabytes: text is made from bytes that are
// let go right after, and messages are put together in one buffer of their final size.

#include "support/outcome_text.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "os/utf8.h"

namespace intake {

namespace {

/// The pieces one after another, in one buffer of their joint size.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string::size_type size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text += piece;
  return text;
}

/// The bytes as text, given back as soon as the text is made.
std::string text_releasing(os::byte_buffer& bytes) {
  std::string text = os::decode_utf8_lossy(bytes.view());
  bytes.clear();
  return text;
}

}  // namespace

std::string tool_outcome::output_text() const { return os::decode_utf8_lossy(stdout_bytes.view()); }

std::string tool_outcome::error_text() const { return os::decode_utf8_lossy(stderr_bytes.view()); }

bool tool_outcome::error_text_contains(std::string_view marker) const {
  const bool ascii = std::ranges::all_of(marker, [](char c) { return (c & 0x80) == 0; });
  if (!ascii) return error_text().find(marker) != std::string::npos;
  return stderr_bytes.view().find(marker) != std::string_view::npos;
}

std::string tool_outcome::take_error_text() {
  stdout_bytes.clear();
  return text_releasing(stderr_bytes);
}

std::string failed_run_message(tool_outcome outcome) {
  const std::string output_text = text_releasing(outcome.stdout_bytes);
  const std::string error_text = text_releasing(outcome.stderr_bytes);
  return joined({"expected success; status=", debug_form(outcome.status), " stdout=", output_text,
                 " stderr=", error_text});
}

std::string quoting(std::string_view words, std::string text) {
  text.insert(0, words);
  return text;
}

}  // namespace intake
