/*
 * Parses the arguments in run_vell and hands the request to print, list_alarms or new_alarm, whose
 * result becomes the exit status. Streams, variables and the clock are reached through `io`, while
 * message files and the store are real files. Listings, help and version text go to standard
 * output; confirmations, refusals and failures go to standard error. Checks and parsers hand back
 * a reason instead of printing it, and their caller adds the prefix.
 */
#include "vell/vell_app.h"

#include <variant>

#include "os/bounded_read.h"
#include "vell/alarm_checks.h"
#include "vell/command_line.h"
#include "vell/shown_text.h"

namespace vell {
namespace {

constexpr std::string_view invalid_marker = "NEW-ALARM-INVALID: ";

int reject(const outside_world& io, const std::string& reason) {
  io.write_error(std::string(invalid_marker) + reason + "\n");
  return exit_rejected;
}

/// Writes the text to standard output and returns `status`, or reports the failed write; a
/// reader that has gone wants nothing more, not even the report.
int print(const outside_world& io, std::string_view text, int status) {
  if (auto written = io.write_output(text); !written) {
    if (written.failure().kind == os::error_kind::broken_pipe) return exit_output_closed;
    io.write_error("vell: cannot write to standard output: " + os::error_text(written.failure()) +
                   "\n");
    return exit_output_failed;
  }
  return status;
}

/// The body from where the request says, or why it can't be had.
checked<std::string> body_of(const new_alarm_request& request, const outside_world& io) {
  switch (request.source) {
    case body_source::positional: {
      std::string body;
      for (const auto& word : request.body_words) {
        // Words are checked one by one before joining, because a shell rewrites single arguments
        // and an install root counts only at the start of the text checked.
        if (auto rewritten = rewritten_by_shell(word)) {
          return rejection{"MSYS-mangled positional body " + quoted(rewritten->as_received) +
                           ": a Unix-like shell rewrote " + quoted(rewritten->as_typed) +
                           " into a Windows path; pass the body on standard input or with "
                           "--message-file, or turn the shell's path conversion off "
                           "(MSYS_NO_PATHCONV=1)"};
        }
        // The first non-empty word gets no space before it, so "" and "a" give "a", and a lone ""
        // stays an empty body for accept_body to refuse.
        if (!body.empty()) body += ' ';
        body += word;
      }
      return body;
    }
    case body_source::message_file: {
      // One byte above the limit lets accept_body tell a body that is too long from one of exactly
      // the limit, without reading an endless file further.
      auto text = os::read_file_prefix(request.message_file, longest_body + 1);
      if (!text) {
        return rejection{"cannot read message file " + quoted(request.message_file) + ": " +
                         os::error_text(text.failure())};
      }
      return std::move(*text);
    }
    case body_source::standard_input:
      break;
  }
  auto text = io.read_input(longest_body + 1);
  if (!text) {
    return rejection{"cannot read the body from standard input: " + os::error_text(text.failure())};
  }
  return std::move(*text);
}

// Id and time are checked before the body is fetched, so standard input is not read for a request
// already refused. The store is touched only after all three are accepted.
int new_alarm(const new_alarm_request& request, const outside_world& io) {
  if (const auto id = accept_id(request.id); !id) {
    return reject(io, id.failure().reason + ": " + quoted(request.id));
  }
  const auto due = parse_due_time(request.time, io.now());
  if (!due) return reject(io, due.failure().reason);
  auto body = body_of(request, io);
  if (!body) return reject(io, body.failure().reason);
  if (const auto accepted = accept_body(*body); !accepted) {
    return reject(io, accepted.failure().reason);
  }

  const auto folder = alarm_folder(io.variable);
  if (!folder) {
    io.write_error("vell: no place for the alarm store: " + folder.failure().reason + "\n");
    return exit_store_failed;
  }
  remove_stale_temporaries(*folder, io.now());
  const stored_alarm alarm{request.id, *due, std::move(*body)};
  auto saved = save_alarm(*folder, alarm, request.replace);
  if (!saved) {
    io.write_error("vell: cannot write the alarm store " + quoted(*folder) + ": " +
                   os::error_text(saved.failure()) + "\n");
    return exit_store_failed;
  }
  // The id is the user's choice, so a clash counts as rejected input (2), not as a store failure
  // (1).
  if (*saved == save_outcome::already_exists) {
    return reject(
        io, "alarm " + quoted(request.id) + " already exists; pass --replace to overwrite it");
  }
  io.write_error("NEW-ALARM-SCHEDULED: " + alarm.id + " due " + format_utc(alarm.due) +
                 (*saved == save_outcome::replaced ? " (replaced)" : "") + "\n");
  return exit_success;
}

/// The entry a store failure is about, when it is not the store's folder itself: what stands
/// on the folder's path (a file, a link to nothing) is named.
std::string where_it_failed(const os::error& failure, std::string_view folder) {
  if (failure.path.empty() || failure.path == folder) return {};
  return quoted(failure.path) + ": ";
}

std::string_view first_line_of(std::string_view body) {
  // Either character ends the line, so "a\r\nb" gives "a" without a stray \r. A body that starts
  // with a line break gives an empty line.
  const auto end = body.find_first_of("\r\n");
  return end == std::string_view::npos ? body : body.substr(0, end);
}

int list_alarms(const outside_world& io) {
  const auto folder = alarm_folder(io.variable);
  if (!folder) {
    io.write_error("vell: no place for the alarm store: " + folder.failure().reason + "\n");
    return exit_store_failed;
  }
  auto listing = load_alarms(*folder);
  if (!listing) {
    io.write_error("vell: cannot read the alarm store " + quoted(*folder) + ": " +
                   where_it_failed(listing.failure(), *folder) + os::error_text(listing.failure()) +
                   "\n");
    return exit_store_failed;
  }
  std::string text;
  for (const auto& alarm : listing->alarms) {
    text += format_utc(alarm.due) + "  " + escaped(alarm.id) + "  " +
            escaped(first_line_of(alarm.body)) + "\n";
  }
  const int status = print(io, text, exit_success);
  if (status == exit_output_closed) return status;
  for (const auto& name : listing->unreadable) {
    io.write_error("vell: skipped unreadable alarm file " + quoted(name) + "\n");
  }
  // Reached after the warnings, so a failed write does not hide them. With the listing written,
  // one unreadable file is still enough for a failure status.
  if (status != exit_success) return status;
  return listing->unreadable.empty() ? exit_success : exit_store_failed;
}

}  // namespace

int run_vell(const std::vector<std::string>& arguments, const outside_world& io) {
  const auto parsed = parse_command_line(arguments);
  if (!parsed) {
    const usage_error& error = parsed.failure();
    // Errors of new-alarm stay on one line behind the marker; the others are followed by the whole
    // usage text.
    if (error.of_new_alarm) return reject(io, error.message + "; see vell --help");
    io.write_error("vell: " + error.message + "\n" + usage_text);
    return exit_rejected;
  }
  const request& command = *parsed;
  if (std::holds_alternative<help_request>(command)) return print(io, usage_text, exit_success);
  if (std::holds_alternative<version_request>(command)) {
    return print(io, version_text, exit_success);
  }
  if (std::holds_alternative<list_alarms_request>(command)) return list_alarms(io);
  return new_alarm(std::get<new_alarm_request>(command), io);
}

}  // namespace vell
