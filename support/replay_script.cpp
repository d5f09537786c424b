// Writing the POSIX replay script of a kept home.

#include "support/replay_script.h"

#include <vector>

#include "os/filesystem.h"

namespace intake {

namespace {

/// `text` as one single-quoted POSIX shell word: every byte is data (' becomes '\'').
std::string shell_quoted(std::string_view text) {
  // An empty text gives '', which the shell still counts as a word; writing nothing would drop the
  // argument.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\'";  // closes the word, adds an escaped quote, opens again
    // For a quote this adds the last of its four characters, the one that opens the word again:
    // it's becomes 'it'\''s'.
    quoted += c;
  }
  return quoted + '\'';
}

/// A word of the command or a variable's value as the script writes it: a place in the home
/// becomes the fresh copy's path followed by the rest, quoted; anything else is quoted as is.
std::string shell_value(const std::string& value, const std::string& home) {
  // With home /tmp/h, the value /tmp/h/a b becomes "$fresh"'/a b', two quoted parts that the shell
  // joins into one word. Only a value that begins with the home is rewritten: --dir=/tmp/h/a is
  // quoted as it stands and still names the old place.
  const auto rest = place_in_home(value, home);
  if (!rest) return shell_quoted(value);
  return rest->empty() ? "\"$fresh\"" : "\"$fresh\"" + shell_quoted(*rest);
}

}  // namespace

// The result is a view into the characters of `value`, so it must not outlive them. `home` is
// expected without a trailing separator: with /tmp/h/ the rest of /tmp/h/a would be "a" and be
// turned down.
std::optional<std::string_view> place_in_home(std::string_view value, std::string_view home) {
  if (!value.starts_with(home)) return std::nullopt;
  const std::string_view rest = value.substr(home.size());
  // A shared prefix is not enough: for home /tmp/h the value /tmp/h2 leaves "2" and is no place in
  // it. A slash is accepted on every platform, next to the platform's own separator.
  if (!rest.empty() && rest.front() != '/' && rest.front() != os::path_separator) {
    return std::nullopt;
  }
  return rest;
}

// The program is always word 0, so the list is never empty and recorded_launch::tool_word can
// index it directly.
std::vector<std::string> command_words(const launch_description& launch) {
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  return words;
}

// Builds the script as one string, in the order the shell will run it: its folder, the leading
// assignments, the vell, the fresh copy, the command, then env. Later parts use shell variables
// set by earlier ones, such as $here, $fresh and $assignments, so the parts cannot trade places
// freely.
std::string posix_replay_script(const recorded_launch& recorded) {
  const std::vector<std::string> words = command_words(recorded.launch);
  // An index past the end falls back to the program, so words[tool_word] below is always in range.
  const std::size_t tool_word = recorded.tool_word < words.size() ? recorded.tool_word : 0;
  // A vell whose path has a folder in it is taken as it is; a bare name is the file in the
  // working directory, as the suite takes INTAKE_TOOL_vell, never one looked up on PATH. On
  // Windows (a POSIX shell there) a backslash separates folders as well, and a path that starts
  // with a drive is absolute.
  const bool windows = os::path_separator == '\\';
  // Goes into shell patterns, so its backslashes are escaped twice: the script reads [/\\], which
  // matches a slash or a backslash.
  const std::string separator = windows ? "[/\\\\]" : "/";
  // These are alternatives of a case branch. On Windows C:\x matches the second one and so does
  // not get ./ put before it.
  const std::string absolute = windows ? "[/\\\\]* | [A-Za-z]:*" : "/*";
  // The double quotes are part of the text, so $here is expanded by the script and a space in the
  // folder's name does not split the word.
  const std::string input_file = "\"$here/" + std::string(replay_input_name) + "\"";
  // The cd runs inside a command substitution, so the caller's working directory stays as it was
  // and a relative vell still resolves against it. The loop stops at the first word that is no
  // assignment: A=1 B=2 gdb gives assignments=2, and since there are three words, no vell is
  // looked for.
  std::string script =
      "#!/bin/sh\n"
      "# Runs a launch of the intake suite again: the same arguments, body and variables (those\n"
      "# vell got, and no other), in a fresh copy (" +
      std::string(replay_home_name) + ") of the home as it was before the launch (" +
      std::string(replay_snapshot_name) +
      ").\n"
      "# Usage: sh replay.sh [NAME=VALUE...] [COMMAND...]. Each NAME=VALUE sets a variable for\n"
      "# vell over the one recorded. A COMMAND runs in place of the vell the suite ran (and its\n"
      "# launcher), the launch's arguments after it: sh replay.sh gdb --args ./vell. gdb is\n"
      "# given the terminal, and its run gives vell the recorded body. Without a COMMAND:\n"
      "# INTAKE_TOOL_vell when set (a bare name is the file in the working directory), else the\n"
      "# vell the suite ran. Exits with the tool's status (125: the home could not be copied;\n"
      "# 127: that vell is not there).\n"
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
      "# The leading NAME=VALUE arguments, a shell name before the '='.\n"
      "assignments=0\n"
      "for word do\n"
      "  case $word in\n"
      "    [A-Za-z_]*=*)\n"
      "      case ${word%%=*} in\n"
      "        *[!A-Za-z0-9_]*) break ;;\n"
      "      esac ;;\n"
      "    *) break ;;\n"
      "  esac\n"
      "  assignments=$((assignments + 1))\n"
      "done\n"
      "if [ \"$#\" -eq \"$assignments\" ]; then\n"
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
  // For sh -e vell run with tool_word 2, launcher becomes " 'sh' '-e'" and arguments " 'run'". The
  // tool's own word goes into neither, as the script puts "$vell" there. Each word brings its
  // leading space, so an empty list adds nothing.
  std::string launcher;
  std::string arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != tool_word)
      (i < tool_word ? launcher : arguments) += " " + shell_value(words[i], recorded.home);
  }
  // What counts is whether a body was set: an empty one still reads the input file.
  const std::string body = recorded.launch.standard_input ? input_file : "/dev/null";
  // The assignments stay in front of the command because env takes leading NAME=VALUE words as
  // variables. The loop rebuilds the list by appending the first word and shifting it off, once
  // for each word counted beforehand, so the order is kept while the extra words go in at place
  // $command. For A=1 gdb ./vell that place is 2, and -ex follows gdb directly.
  script +=
      "# The command after the assignments: the one given, else the launcher and the vell.\n"
      "if [ \"$#\" -gt \"$assignments\" ]; then\n"
      "  set -- \"$@\"" +
      arguments +
      "\n"
      "else\n"
      "  set -- \"$@\"" +
      launcher + " \"$vell\"" + arguments +
      "\n"
      "fi\n"
      "# gdb keeps the terminal as its input: its runs take the body through a wrapper that\n"
      "# opens it for vell. A first word that holds '=' would be taken by env for a variable,\n"
      "# so it is started through sh. Either goes in after the assignments.\n"
      "command=$((assignments + 1))\n"
      "eval \"first=\\${$command}\"\n"
      "insert=\n"
      "case ${first##*/} in\n"
      "  gdb) insert=gdb ;;\n"
      "esac\n"
      "case $first in\n"
      "  *=*) insert=sh ;;\n"
      "esac\n"
      "if [ -n \"$insert\" ]; then\n"
      "  # The word as one single-quoted shell word.\n"
      "  quote() {\n"
      "    quoted= rest=$1\n"
      "    while :; do\n"
      "      case $rest in\n"
      "        *\\'*) quoted=$quoted${rest%%\\'*}\\'\\\\\\'\\' rest=${rest#*\\'} ;;\n"
      "        *) quoted=\\'$quoted$rest\\' && return ;;\n"
      "      esac\n"
      "    done\n"
      "  }\n"
      "  quote \"$(command -v env)\"\n"
      "  wrapper=$quoted\n"
      "  quote " +
      body +
      "\n"
      "  wrapper=\"$wrapper <$quoted\"\n"
      "  count=$#\n"
      "  at=0\n"
      "  while [ \"$at\" -lt \"$count\" ]; do\n"
      "    at=$((at + 1))\n"
      "    if [ \"$at\" -eq \"$command\" ] && [ \"$insert\" = sh ]; then\n"
      "      set -- \"$@\" /bin/sh -c 'exec \"$@\"' sh\n"
      "    fi\n"
      "    set -- \"$@\" \"$1\"\n"
      "    shift\n"
      "    if [ \"$at\" -eq \"$command\" ] && [ \"$insert\" = gdb ]; then\n"
      "      set -- \"$@\" -ex \"set exec-wrapper $wrapper\"\n"
      "    fi\n"
      "  done\n"
      "fi\n";
  // Every variable vell got, and only those: env starts from none. The assignments given
  // come after them, and so win.
  std::string variables;
  // The name with its '=' and the value are quoted apart but touch, so env gets one word:
  // HOME=/tmp/h is written as 'HOME='"$fresh".
  for (const os::environment_variable& variable : recorded.environment) {
    variables +=
        " \\\n  " + shell_quoted(variable.name + "=") + shell_value(variable.value, recorded.home);
  }
  // Input is redirected only when gdb is not the command, since gdb's wrapper opens the body
  // itself. The final exec replaces the shell, so the command's status becomes the script's, and
  // nothing can be added after it.
  script += "if [ \"$insert\" != gdb ]; then\n  exec <" + body + "\nfi\nexec env -i --" +
            variables + " \\\n  \"$@\"\n";
  return script;
}

}  // namespace intake
