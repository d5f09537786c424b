// Writing the cmd replay script of a kept home.

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "os/command_line_quoting.h"
#include "support/replay_script.h"

namespace intake {

namespace {

/// cmd reads at most 8191 characters of a line, after expanding it; the rest of the room is
/// left to the fresh home's and the vell's paths.
constexpr std::size_t longest_command_line = 6000;
/// Letters that can name the script's FOR variables: none of them is one of the letters that
/// modify a FOR variable's expansion (%~f, %~d, ...), so %%~X is always the variable X.
constexpr std::string_view variable_letters = "HVQRJKLMOUWYGhvqrjklmouwyg";

/// A piece of a line of the script: text that must reach the command as it is, or script
/// syntax written unchanged.
struct line_piece {
  std::string text;
  bool syntax = false;
};
using script_line = std::vector<line_piece>;

line_piece data(std::string text) { return {std::move(text), false}; }
line_piece syntax(std::string text) { return {std::move(text), true}; }

/// A line as a batch file holds it, so that each data piece reaches the command unchanged:
/// percent signs doubled, and outside quotes cmd's special characters escaped with a caret.
/// cmd toggles quoting at every quote, data or syntax, so the state follows both. Delayed
/// expansion is off, so '!' is plain. Empty when a piece holds what no line can (a line break,
/// a NUL, the end-of-file mark).
std::optional<std::string> batch_line(const script_line& pieces) {
  std::string line;
  bool quoted = false;
  for (const line_piece& piece : pieces) {
    for (char c : piece.text) {
      if (c == '"') quoted = !quoted;
      if (piece.syntax) {
        line += c;
        continue;
      }
      if (c == '\r' || c == '\n' || c == '\0' || c == '\x1a') return std::nullopt;
      if (c == '%') {
        line += "%%";
        continue;
      }
      if (!quoted && std::string_view("^&|<>()").find(c) != std::string_view::npos) line += '^';
      line += c;
    }
  }
  return line;
}

/// Adds the pieces of one command-line word, quoted by the C runtime's rules: a place in the
/// home becomes the fresh home's FOR variable followed by the rest, always quoted, as that path
/// may hold blanks.
void add_word(script_line& line, const std::string& word, const std::string& home,
              const std::string& fresh) {
  const auto rest = place_in_home(word, home);
  if (!rest) return line.push_back(data(os::windows_quoted_argument(word)));
  line.push_back(data("\""));
  line.push_back(syntax(fresh));
  line.push_back(data(os::windows_quoted_argument(*rest, true).substr(1)));
}

/// Whether `letter` could be read as a FOR variable in `text`: it comes after a percent sign,
/// close enough to be the letter of "%~X" with modifiers ("%~dpnX").
bool follows_a_percent_sign(std::string_view text, char letter) {
  constexpr std::size_t reach = 16;
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    if (text.substr(at + 1, reach).find(letter) != std::string_view::npos) return true;
  }
  return false;
}

/// A script that says why this launch has no cmd replay and exits 125.
std::string refusal(std::string_view reason) {
  return "@echo off\r\n"
         "rem This launch of the intake suite cannot be run again from cmd; replay.sh can.\r\n"
         "echo replay.cmd: cannot replay this launch from cmd: " +
         std::string(reason) +
         "; replay.sh can 1>&2\r\n"
         "exit /b 125\r\n";
}

}  // namespace

std::string cmd_replay_script(const recorded_launch& recorded) {
  const launch_description& launch = recorded.launch;
  const std::vector<std::string> words = command_words(launch);
  const std::size_t tool_word = recorded.tool_word < words.size() ? recorded.tool_word : 0;

  // FOR variables are expanded wherever "%X" follows in the line, "%~dpX" included, so their
  // letters must not follow a percent sign in anything the lines carry.
  std::string carried;
  for (const std::string& word : words) carried += word;
  for (const os::environment_variable& variable : recorded.environment) {
    carried += variable.name + "=" + variable.value;
  }
  std::string letters;
  for (char letter : variable_letters) {
    if (!follows_a_percent_sign(carried, letter)) letters += letter;
  }
  if (letters.size() < 3) {
    return refusal("the launch uses every letter the script could name a variable by");
  }
  const std::string fresh = std::string("%%~") + letters[0];
  const std::string vell = std::string("%%~") + letters[1];
  const std::string codepage_letter(1, letters[2]);

  // The tool gets exactly the recorded variables: the block first clears every variable of the
  // script's own (local) environment, its own included, which cmd has already expanded where
  // the block uses them. The clearing loop's variable is expanded only in its own body.
  std::vector<script_line> block{{syntax("  for /f \"delims==\" %%c in ('set') do set \"%%c=\"")}};
  for (const os::environment_variable& variable : recorded.environment) {
    script_line line{syntax("  set \""), data(variable.name + "=")};
    if (const auto rest = place_in_home(variable.value, recorded.home)) {
      line.push_back(syntax(fresh));
      line.push_back(data(std::string(*rest)));
    } else {
      line.push_back(data(variable.value));
    }
    line.push_back(syntax("\""));
    block.push_back(std::move(line));
  }
  // The redirection comes first, where cmd is never inside quotes.
  const line_piece redirection =
      syntax(launch.standard_input ? "  <\"%~dp0" + std::string(replay_input_name) + "\" "
                                   : std::string("  <nul "));
  // The launcher's words and the vell, then the launch's arguments.
  script_line program;
  script_line arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    script_line& line = i <= tool_word ? program : arguments;
    if (i > 0) line.push_back(data(" "));
    if (i == tool_word) {
      line.push_back(syntax("\"" + vell + "\""));
    } else if (i == 0) {
      // The program's name is split by simpler rules (no escapes): quoted whole.
      line.push_back(data("\"" + words[i] + "\""));
    } else {
      add_word(line, words[i], recorded.home, fresh);
    }
  }
  script_line command{redirection};
  command.insert(command.end(), program.begin(), program.end());
  command.insert(command.end(), arguments.begin(), arguments.end());
  // A command given to the script stands for the launcher and the vell: its words are the
  // user's own command line, which cmd reads as it was typed.
  script_line given{redirection, syntax("%replay_command%")};
  given.insert(given.end(), arguments.begin(), arguments.end());
  std::size_t command_length = 0;
  for (const line_piece& piece : command) command_length += piece.text.size();
  if (command_length > longest_command_line) return refusal("its command line is too long");

  std::string block_text;
  for (const script_line& line : block) {
    auto text = batch_line(line);
    if (!text) return refusal("an argument or variable holds a line break or a NUL");
    block_text += *text + "\r\n";
  }
  auto command_text = batch_line(command);
  auto given_command_text = batch_line(given);
  if (!command_text || !given_command_text) {
    return refusal("an argument or variable holds a line break or a NUL");
  }
  // The variables, then the launch's command line, or the one given to the script.
  const std::string given_text = block_text + *given_command_text + "\r\n";
  block_text += *command_text + "\r\n";
  auto recorded_vell = batch_line({syntax("set \"vell="), data(words[tool_word]), syntax("\"")});
  if (!recorded_vell) return refusal("the path of the tool holds a line break or a NUL");

  const std::string home_name(replay_home_name);
  const std::string snapshot_name(replay_snapshot_name);
  const std::string fresh_folder = "\"%~dp0" + home_name + "\"";
  // cmd reads a batch file in the console's code page: lines that carry text beyond ASCII are
  // read as UTF-8, which they are, and the code page is given back before the script ends.
  const auto beyond = [](char c) { return static_cast<unsigned char>(c) > 0x7f; };
  const bool beyond_ascii =
      std::ranges::any_of(block_text, beyond) || std::ranges::any_of(*recorded_vell, beyond);
  const std::string fresh_letter(1, letters[0]);
  const std::string vell_letter(1, letters[1]);
  // After the tool, in the block (whose variables are the tool's now): its status kept, then
  // the code page given back, which the block has taken from a FOR variable.
  std::string after_tool = "  call set \"replay_status=%%errorlevel%%\"\r\n";
  std::string codepage_for;
  if (beyond_ascii) {
    after_tool +=
        "  if not \"%%~" + codepage_letter + "\"==\"\" chcp %%~" + codepage_letter + " >nul\r\n";
    codepage_for = "for %%" + codepage_letter + " in (\"%replay_codepage%\") do ";
  }
  std::string script =
      "@echo off\r\n"
      "rem Runs a launch of the intake suite again: the same arguments, body and variables\r\n"
      "rem (those vell got, and no other), in a fresh copy (" +
      home_name + ") of the home as it was before the launch (" + snapshot_name +
      ").\r\n"
      "rem Usage: replay.cmd [COMMAND...]. A COMMAND runs in place of the vell the suite ran\r\n"
      "rem (and its launcher), the launch's arguments after it. Without one: INTAKE_TOOL_vell\r\n"
      "rem when set (a relative path is taken from the working folder), else the vell the suite\r\n"
      "rem ran. Exits with the tool's status (125: the home could not be copied; 127: that vell\r\n"
      "rem is not there).\r\n"
      "setlocal EnableExtensions DisableDelayedExpansion\r\n"
      "set \"replay_command=%*\"\r\n"
      "if exist \"%~dp0" +
      home_name + "\\\" rmdir /s /q " + fresh_folder +
      "\r\n"
      "if exist \"%~dp0" +
      home_name +
      "\\\" exit /b 125\r\n"
      "mkdir " +
      fresh_folder +
      "\r\n"
      "if not exist \"%~dp0" +
      home_name +
      "\\\" exit /b 125\r\n"
      "xcopy \"%~dp0" +
      snapshot_name + "\" " + fresh_folder +
      " /e /h /k /q /y >nul\r\n"
      "if errorlevel 2 exit /b 125\r\n";
  if (beyond_ascii) {
    script +=
        "for /f \"tokens=2 delims=:.\" %%c in ('chcp') do set \"replay_codepage=%%c\"\r\n"
        "chcp 65001 >nul\r\n";
  }
  script += "if defined replay_command goto replay_given\r\n" + *recorded_vell +
            "\r\n"
            "set \"vell_from=the vell the suite ran\"\r\n"
            "if defined INTAKE_TOOL_vell set \"vell=%INTAKE_TOOL_vell%\"\r\n"
            "if defined INTAKE_TOOL_vell set \"vell_from=INTAKE_TOOL_vell\"\r\n"
            "for %%" +
            vell_letter + " in (\"%vell%\") do set \"vell=%%~f" + vell_letter +
            "\"\r\n"
            "if exist \"%vell%\" goto replay_vell\r\n"
            "for %%" +
            vell_letter + " in (\"%vell%\") do 1>&2 echo replay.cmd: there is no vell at %%~" +
            vell_letter +
            " (%vell_from%).\r\n"
            "echo Name one: replay.cmd C:\\path\\to\\vell.exe, or set "
            "INTAKE_TOOL_vell=C:\\path\\to\\vell.exe 1>&2\r\n"
            "set \"replay_status=127\"\r\n"
            "goto replay_end\r\n"
            ":replay_vell\r\n" +
            codepage_for + "for %%" + fresh_letter + " in (" + fresh_folder + ") do for %%" +
            vell_letter + " in (\"%vell%\") do (\r\n" + block_text + after_tool +
            ")\r\n"
            "exit /b %replay_status%\r\n"
            ":replay_given\r\n" +
            codepage_for + "for %%" + fresh_letter + " in (" + fresh_folder + ") do (\r\n" +
            given_text + after_tool +
            ")\r\n"
            "exit /b %replay_status%\r\n"
            ":replay_end\r\n";
  if (beyond_ascii) script += "if defined replay_codepage chcp %replay_codepage% >nul\r\n";
  script += "exit /b %replay_status%\r\n";
  return script;
}

}  // namespace intake
