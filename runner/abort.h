#pragma once
// Aborting a case (or any thread of the suite) with a message and the source location
// of the failing check. The abort report is written at the moment of the abort, then the
// abort unwinds the thread as a C++ exception, releasing everything the case owns.

#include <source_location>
#include <string>
#include <string_view>

namespace docket {

/// The exception an abort unwinds with. Its payload is a text message, or some other value
/// described only by its type. Deliberately not a std::exception, so that catch clauses for
/// ordinary errors in case code do not swallow an abort.
class abort_signal {
 public:
  static abort_signal with_text(std::string text) { return abort_signal(true, std::move(text)); }
  static abort_signal with_other_payload(std::string type_description) {
    return abort_signal(false, std::move(type_description));
  }
  bool has_text() const { return has_text_; }
  /// The message (text payload) or the payload's type description (other payload).
  const std::string& text() const { return text_; }

 private:
  abort_signal(bool has_text, std::string text) : has_text_(has_text), text_(std::move(text)) {}
  bool has_text_;
  std::string text_;
};

/// Writes the abort report for the calling thread (into its capture buffer while it
/// captures, otherwise to standard error) and throws abort_signal::with_text(message).
/// Raised while the thread is already unwinding, it ends the process instead.
[[noreturn]] void abort_case(std::string message,
                             std::source_location where = std::source_location::current());

/// The same with a payload that is not text; the report's message line names the type.
[[noreturn]] void abort_with_payload(std::string type_description,
                                     std::source_location where = std::source_location::current());

/// The prefix of an abort for a setup step that returned an error where a value was expected.
inline constexpr std::string_view unexpected_error_text = "unexpected error result";

/// Names the calling thread for abort reports ("main", a case name; "<unnamed>" by default).
void set_current_thread_name(std::string name);
const std::string& current_thread_name();

}  // namespace docket
