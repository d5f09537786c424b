#pragma once
// Aborting a case (or any thread of the suite) with a message and the source location
// of the failing check. The abort report is written at the moment of the abort, then the
// abort unwinds the thread as a C++ exception, releasing everything the case owns.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/records/source_location.h"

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
  /// Hands the text over, leaving the signal without one.
  std::string take_text() && { return std::move(text_); }

 private:
  abort_signal(bool has_text, std::string text) : has_text_(has_text), text_(std::move(text)) {}
  bool has_text_;
  std::string text_;
};

/// Writes the abort report for the calling thread (into its capture buffer while it
/// captures, otherwise to standard error) and throws abort_signal::with_text(message).
/// Raised while the thread is already unwinding, it ends the process instead.
[[noreturn]] void abort_case(std::string message,
                             source_location where = source_location::current());

/// The same with a payload that is not text; the report's message line names the type.
[[noreturn]] void abort_with_payload(std::string type_description,
                                     source_location where = source_location::current());

/// The prefix of an abort for a setup step that returned an error where a value was expected.
inline constexpr std::string_view unexpected_error_text = "unexpected error result";

/// Writes the abort report for the calling thread without throwing: for a thread that
/// has caught something other than an abort_signal and treats it as an abort.
void write_abort_report(std::string_view message,
                        source_location where = source_location::current());

/// Turns the exception being handled into the abort it stands for; call it only inside a catch
/// clause. An abort_signal comes back as it is: its report was written when it was raised. It
/// is moved out of the exception, so its message is not copied; the caller must not rethrow.
/// Any other exception is an abort whose report is written here, for `where`: a
/// std::exception with its message as the text, anything else as a payload of unknown type
/// that `unknown_description` names.
abort_signal abort_from_current_exception(std::string_view unknown_description,
                                          source_location where = source_location::current());

/// A source file's path as abort reports show it: below `root` when it lies there
/// (either separator counts), written with the platform's separator.
std::string path_below_root(std::string_view file, std::string_view root);

/// What abort reports show after the message line, from the backtrace variable.
enum class backtrace_style { note_only, short_list, full_list };

/// Sets what every later abort report shows after its message (note_only until then).
void use_backtrace_style(backtrace_style style);

/// Absent or exactly "0": note_only; exactly "full": full_list; anything else: short_list.
backtrace_style backtrace_style_for(const std::optional<std::string>& value);

/// The part of an abort report after the message line: the note (only in the process's
/// first report) or a backtrace made of `frames`, innermost first.
std::string abort_report_ending(backtrace_style style, bool first_report,
                                const std::vector<std::string>& frames);

/// Names the calling thread for abort reports ("main", a case name; "<unnamed>" by default).
void set_current_thread_name(std::string name);
/// The calling thread's name in abort reports.
const std::string& current_thread_name();

}  // namespace docket
