/*
 * Turns the words after the program name into one typed request or a usage error, without touching
 * files, streams or the clock. parse_command_line chooses by the first word and leaves new-alarm
 * to parse_new_alarm, which reads its options and positionals in one pass from left to right. The
 * id, the time and the body leave here as the text that was typed; their form is not checked here.
 * first_argument_not_text walks the same words on its own, so it must agree with parse_new_alarm
 * on which word is the message file's path.
 */
#include "vell/command_line.h"

#include "os/utf8.h"
#include "vell/shown_text.h"

#ifndef VELL_VERSION
#error "the build sets VELL_VERSION to the project's version"
#endif

namespace vell {

const char* const usage_text =
    "usage:\n"
    "  vell new-alarm <id> <time> [--replace] [--message-file <path> | -- <body>...]\n"
    "  vell list-alarms\n"
    "  vell --help\n"
    "  vell --version\n"
    "\n"
    "new-alarm stores an alarm; without --message-file or -- the body is read from\n"
    "standard input to its end.\n"
    "  <id>    1 to 64 letters, digits, '.', '_' or '-', not starting with '.' or '-'\n"
    "  <time>  an offset such as +45m, +1h30m or +2d (units d, h, m, s, largest first),\n"
    "          or an RFC 3339 time such as 2030-05-01T08:00:00+02:00; stored in UTC\n"
    "  --replace               overwrite an alarm already stored under <id>\n"
    "  --message-file <path>   read the body from a file\n"
    "  -- <body>...            the body itself, its words joined by spaces\n"
    "The body must not be empty, must be UTF-8 and at most 64 KiB.\n"
    "Alarms live in $TORV_HOME/alarms (default: torv in your home folder).\n"
    "\n"
    "list-alarms prints the stored alarms in the order they are due.\n"
    "--version prints the version of vell.\n";

const char* const version_text = "vell " VELL_VERSION "\n";

namespace {

// Expects the sub-command itself at index 0, so reading starts at 1. The `true` in each error
// marks it as one of new-alarm's.
os::basic_result<request, usage_error> parse_new_alarm(const std::vector<std::string>& arguments) {
  new_alarm_request out;
  std::vector<std::string> positionals;
  bool has_message_file = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Ends option reading: in `new-alarm id +1h -- --replace` the body is "--replace" and nothing
    // is overwritten. As the loop stops here, a clash with --message-file has to be caught at this
    // point.
    if (argument == "--") {
      if (has_message_file) {
        return usage_error{"give the body either with --message-file or after --, not both", true};
      }
      out.source = body_source::positional;
      out.body_words.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            arguments.end());
      if (out.body_words.empty()) return usage_error{"-- must be followed by the body", true};
      break;
    }
    if (argument == "--replace") {
      out.replace = true;
    } else if (argument == "--message-file") {
      if (has_message_file) return usage_error{"--message-file is given twice", true};
      if (i + 1 == arguments.size()) return usage_error{"--message-file needs a path", true};
      has_message_file = true;
      out.source = body_source::message_file;
      // Takes the next word unexamined, so a path may start with '-', and steps past it so that
      // the loop does not read it again.
      out.message_file = arguments[++i];
    } else if (argument.size() > 1 && argument.front() == '-') {
      return usage_error{"unknown option " + quoted(argument), true};
    } else {
      positionals.push_back(argument);
    }
  }
  if (positionals.size() < 2) return usage_error{"new-alarm needs an <id> and a <time>", true};
  if (positionals.size() > 2) {
    return usage_error{"unexpected argument " + quoted(positionals[2]) +
                           "; put the body after --, in --message-file, or on standard input",
                       true};
  }
  out.id = positionals[0];
  out.time = positionals[1];
  return request(std::move(out));
}

}  // namespace

std::optional<std::size_t> first_argument_not_text(const std::vector<std::string>& arguments) {
  const bool new_alarm = !arguments.empty() && arguments.front() == "new-alarm";
  bool in_body = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The option's path is skipped as parse_new_alarm takes it: the word after the option,
    // before any --.
    if (new_alarm && !in_body && i > 0 && arguments[i] == "--message-file" &&
        i + 1 < arguments.size()) {
      ++i;
      continue;
    }
    if (new_alarm && i > 0 && arguments[i] == "--") in_body = true;
    // The index counts from 1: a bad word at arguments[1] is reported as 2.
    if (!os::is_valid_utf8(arguments[i])) return i + 1;
  }
  return std::nullopt;
}

os::basic_result<request, usage_error> parse_command_line(
    const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage_error{"no sub-command given"};
  const std::string& command = arguments.front();
  // Words after a help or version request are ignored, unlike those after list-alarms.
  if (command == "--help" || command == "-h" || command == "help") return request(help_request{});
  if (command == "--version") return request(version_request{});
  if (command == "new-alarm") return parse_new_alarm(arguments);
  if (command == "list-alarms") {
    if (arguments.size() > 1) {
      return usage_error{"list-alarms takes no arguments, got " + quoted(arguments[1])};
    }
    return request(list_alarms_request{});
  }
  return usage_error{"unknown sub-command " + quoted(command)};
}

}  // namespace vell
