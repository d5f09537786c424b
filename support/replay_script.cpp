// Writing the POSIX replay script of a kept home.

#include "support/replay_script.h"

#include <vector>

#include "os/filesystem.h"

namespace intake {

namespace {

/// A word of the command or a variable's value as the script writes it: a place in the home
/// becomes the fresh copy's path followed by the rest, quoted; anything else is quoted as is.
std::string shell_value(const std::string& value, const std::string& home) {
  if (value == home) return "\"$fresh\"";
  if (value.size() > home.size() && value.starts_with(home) &&
      (value[home.size()] == '/' || value[home.size()] == os::path_separator)) {
    return "\"$fresh\"" + shell_quoted(std::string_view(value).substr(home.size()));
  }
  return shell_quoted(value);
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

/// The command's words: the program, then the arguments.
std::vector<std::string> command_words(const launch_description& launch) {
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  return words;
}

}  // namespace

std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string posix_replay_script(const recorded_launch& recorded) {
  const std::vector<std::string> words = command_words(recorded.launch);
  const std::size_t tool_word = recorded.tool_word < words.size() ? recorded.tool_word : 0;
  std::string script =
      "#!/bin/sh\n"
      "# Runs a launch of the intake suite again: the same arguments, body and variables,\n"
      "# in a fresh copy (" +
      std::string(replay_home_name) + ") of the home as it was before the launch (" +
      std::string(replay_snapshot_name) +
      ").\n"
      "# Usage: sh replay.sh [VELL]. The vell run: INTAKE_TOOL_vell when set, else VELL, else\n"
      "# the one the suite ran. Exits with the tool's status (125: the home could not be "
      "copied).\n"
      "here=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd -P && echo x) || exit 125\n"
      "here=${here%?x}\n"
      "if [ -n \"${INTAKE_TOOL_vell+set}\" ]; then\n"
      "  vell=$INTAKE_TOOL_vell\n"
      "elif [ \"$#\" -gt 0 ]; then\n"
      "  vell=$1\n"
      "else\n"
      "  vell=" +
      shell_quoted(words[tool_word]) +
      "\n"
      "fi\n"
      "fresh=$here/" +
      std::string(replay_home_name) +
      "\n"
      "if [ -e \"$fresh\" ] || [ -L \"$fresh\" ]; then\n"
      "  chmod -R u+rwx -- \"$fresh\" 2>/dev/null\n"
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
  script += through_env.empty() ? "exec" : "exec env" + through_env;
  for (std::size_t i = 0; i < words.size(); ++i) {
    script +=
        i == tool_word ? std::string(" \"$vell\"") : " " + shell_value(words[i], recorded.home);
  }
  script += recorded.launch.standard_input ? " <\"$here/" + std::string(replay_input_name) + "\"\n"
                                           : " </dev/null\n";
  return script;
}

}  // namespace intake
