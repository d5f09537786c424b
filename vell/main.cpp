// vell: stores alarms and lists them.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/arguments.h"
#include "os/bounded_read.h"
#include "os/environment.h"
#include "os/standard_streams.h"
#include "vell/command_line.h"
#include "vell/vell_app.h"

int main(int argc, char** argv) {
  os::ignore_broken_pipe_signal();
  const vell::outside_world io{
      [](std::size_t most) { return os::read_standard_input_prefix(most); },
      [](std::string_view text) { return os::write_standard_output(text); },
      [](std::string_view text) { (void)os::write_standard_error(text); },
      [](std::string_view name) { return os::get_path_variable(name); },
      [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); },
  };
  // vell's own path is never used, so a folder named in bytes that are not text runs it too;
  // nor need the message file's path be text.
  auto read = os::argument_bytes_after_program_name(argc, argv);
  std::optional<std::size_t> not_text;
  if (!read) {
    not_text = read.failure().index;
  } else {
    not_text = vell::first_argument_not_text(*read);
  }
  if (not_text) {
    const bool of_new_alarm = argc > 1 && std::string_view(argv[1]) == "new-alarm";
    io.write_error(std::string(of_new_alarm ? "NEW-ALARM-INVALID: " : "vell: ") + "argument " +
                   std::to_string(*not_text) + " is not valid text\n");
    return vell::exit_rejected;
  }
  const int status = vell::run_vell(*read, io);
  if (status == vell::exit_output_closed) os::end_as_a_closed_pipe_ends();
  return status;
}
