#pragma once
// vell's command line: which sub-command, with which arguments.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "os/result.h"

namespace vell {

/// Where the body of a new alarm comes from.
enum class body_source { standard_input, message_file, positional };

/// `vell new-alarm <id> <time> [--replace] [--message-file <path> | -- <body>...]`.
struct new_alarm_request {
  std::string id;
  std::string time;
  bool replace = false;
  body_source source = body_source::standard_input;
  std::string message_file;             ///< with body_source::message_file
  std::vector<std::string> body_words;  ///< with body_source::positional, joined by spaces
};

/// `vell list-alarms`.
struct list_alarms_request {};

/// `vell --help`.
struct help_request {};

/// `vell --version`.
struct version_request {};

/// What the command line asks for.
using request = std::variant<new_alarm_request, list_alarms_request, help_request, version_request>;

/// A command line that makes no sense; `of_new_alarm` tells which usage applies.
struct usage_error {
  std::string message;
  bool of_new_alarm = false;
};

/// The first of the arguments after the program name that must be text and is not (1 for the
/// first of them, as the system counts the program name as argument 0): every argument is text
/// but the path after new-alarm's --message-file, which is a file's name in whatever bytes the
/// system allows. Nothing when all are.
std::optional<std::size_t> first_argument_not_text(const std::vector<std::string>& arguments);

/// Reads the arguments after the program name.
os::basic_result<request, usage_error> parse_command_line(
    const std::vector<std::string>& arguments);

/// The usage text that `vell --help` prints.
extern const char* const usage_text;

/// What `vell --version` prints: "vell <version>" and a line end.
extern const char* const version_text;

}  // namespace vell
