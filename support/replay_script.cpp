// Writing the POSIX replay script of a kept home.

#include "support/replay_script.h"

#include <vector>

#include "os/filesystem.h"

namespace intake {

namespace {

/// `text` as one single-quoted POSIX shell word: every byte is data (' becomes '\'').
std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\'";  // closes the word, adds an escaped quote, opens again
    quoted += c;
  }
  return quoted + '\'';
}

/// A word of the command or a variable's value as the script writes it: a place in the home
/// becomes the fresh copy's path followed by the rest, quoted; anything else is quoted as is.
std::string shell_value(const std::string& value, const std::string& home) {
  const auto rest = place_in_home(value, home);
  if (!rest) return shell_quoted(value);
  return rest->empty() ? "\"$fresh\"" : "\"$fresh\"" + shell_quoted(*rest);
}

/// Whether the shell can assign to a variable of this name.
bool is_shell_name(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> place_in_home(std::string_view value, std::string_view home) {
  if (!value.starts_with(home)) return std::nullopt;
  const std::string_view rest = value.substr(home.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != os::path_separator) {
    return std::nullopt;
  }
  return rest;
}

std::vector<std::string> command_words(const launch_description& launch) {
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  return words;
}

std::string posix_replay_script(const recorded_launch& recorded) {
  const std::vector<std::string> words = command_words(recorded.launch);
  const std::size_t tool_word = recorded.tool_word < words.size() ? recorded.tool_word : 0;
  // A vell whose path has a folder in it is taken as it is; a bare name is the file in the
  // working directory, as the suite takes INTAKE_TOOL_vell, never one looked up on PATH. On
  // Windows (a POSIX shell there) a backslash separates folders as well, and a path that starts
  // with a drive is absolute.
  const bool windows = os::path_separator == '\\';
  const std::string separator = windows ? "[/\\\\]" : "/";
  const std::string absolute = windows ? "[/\\\\]* | [A-Za-z]:*" : "/*";
  std::string script =
      "#!/bin/sh\n"
      "# Runs a launch of the intake suite again: the same arguments, body and variables,\n"
      "# in a fresh copy (" +
      std::string(replay_home_name) + ") of the home as it was before the launch (" +
      std::string(replay_snapshot_name) +
      ").\n"
      "# Usage: sh replay.sh [COMMAND...]. A COMMAND runs in place of the vell the suite ran\n"
      "# (and its launcher), the launch's arguments after it: sh replay.sh gdb --args ./vell.\n"
      "# Without one: INTAKE_TOOL_vell when set (a bare name is the file in the working\n"
      "# directory), else the vell the suite ran. Exits with the tool's status (125: the home\n"
      "# could not be copied; 127: that vell is not there).\n"
      "# The folder of this script, every byte of it: a relative one starts with ./ so that\n"
      "# cd takes it as a path (\"-\" would be $OLDPWD), and pwd's line break is cut after a\n"
      "# marker, as command substitution would cut a trailing line break of the folder's name.\n"
      "case $0 in\n"
      "  *" +
      separator + "*) here=${0%" + separator +
      "*} ;;\n"
      "  *) here=. ;;\n"
      "esac\n"
      "case $here in\n"
      "  '') here=/ ;;\n"
      "  " +
      absolute +
      ") ;;\n"
      "  *) here=./$here ;;\n"
      "esac\n"
      "here=$(CDPATH= cd -P -- \"$here\" && pwd -P && echo x) || exit 125\n"
      "here=${here%?x}\n"
      "if [ \"$#\" -eq 0 ]; then\n"
      "  if [ -n \"${INTAKE_TOOL_vell+set}\" ]; then\n"
      "    vell=$INTAKE_TOOL_vell\n"
      "    vell_from='INTAKE_TOOL_vell'\n"
      "  else\n"
      "    vell=" +
      shell_quoted(words[tool_word]) +
      "\n"
      "    vell_from='the vell the suite ran'\n"
      "  fi\n"
      "  case $vell in\n"
      "    -*) vell=./$vell ;;\n"
      "    *" +
      separator +
      "*) ;;\n"
      "    *) vell=./$vell ;;\n"
      "  esac\n"
      "  if [ ! -f \"$vell\" ]; then\n"
      "    printf 'replay.sh: there is no vell at %s (%s).\\n' \"$vell\" \"$vell_from\" >&2\n"
      "    printf 'Name one: sh replay.sh /path/to/vell, or INTAKE_TOOL_vell=/path/to/vell sh "
      "replay.sh\\n' >&2\n"
      "    exit 127\n"
      "  fi\n"
      "fi\n"
      "fresh=$here/" +
      std::string(replay_home_name) +
      "\n"
      "# The last replay's copy goes. Its tool may have left links in it, or made it one: no\n"
      "# link is followed, so nothing outside is changed.\n"
      "if [ -e \"$fresh\" ] || [ -L \"$fresh\" ]; then\n"
      "  find \"$fresh\" ! -type l -exec chmod u+rwx {} \\; 2>/dev/null\n"
      "  rm -rf -- \"$fresh\" || exit 125\n"
      "fi\n"
      "cp -RPp -- \"$here/" +
      std::string(replay_snapshot_name) + "\" \"$fresh\" || exit 125\n";
  // A variable the shell can name is exported; any other goes through env, after which a
  // command word holding '=' would be taken for one more variable, so env is used only then.
  std::string through_env;
  for (const os::environment_variable& variable : recorded.launch.environment_overrides) {
    const std::string value = shell_value(variable.value, recorded.home);
    if (is_shell_name(variable.name)) {
      script += variable.name + "=" + value + "\nexport " + variable.name + "\n";
    } else {
      through_env += " " + shell_quoted(variable.name + "=") + value;
    }
  }
  std::string launcher;
  std::string arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != tool_word)
      (i < tool_word ? launcher : arguments) += " " + shell_value(words[i], recorded.home);
  }
  const std::string input = recorded.launch.standard_input
                                ? " <\"$here/" + std::string(replay_input_name) + "\"\n"
                                : " </dev/null\n";
  const std::string exec = through_env.empty() ? "exec" : "exec env" + through_env;
  script += "if [ \"$#\" -gt 0 ]; then\n  " + exec + " \"$@\"" + arguments + input + "fi\n" + exec +
            launcher + " \"$vell\"" + arguments + input;
  return script;
}

}  // namespace intake
