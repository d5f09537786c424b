/*
 * Tests the terminal check and the text attributes by putting a known handle or descriptor in
 * place of the process's standard output, asking, and putting the old one back. The rule for pipe
 * names is checked on plain strings on both platforms. The rest differs by platform: named pipes,
 * an anonymous pipe and a console screen buffer on Windows, a pseudo-terminal and a pipe on POSIX.
 * Each swap is undone before the handles behind it are closed.
 */
#include "os/console.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

TEST(pseudo_terminal_pipe_name, needs_the_shell_prefix_and_a_pty) {
  // `\msys-pty\other` fails because only `other`, after the last separator, is looked at, and
  // `\my-msys-pty` because the prefix must stand at the very start of that component.
  const struct {
    const char* name;
    bool pseudo_terminal;
  } rows[] = {
      {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\Device\\NamedPipe\\cygwin-e022582115c10879-pty4-from-master", true},
      {"msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\msys-1888ae32e00d56aa-pipe-0x1", false},
      {"\\mintty-pty0", false},
      {"\\my-msys-pty", false},
      {"\\msys-pty\\other", false},
      {"", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(os::is_pseudo_terminal_pipe_name(row.name), row.pseudo_terminal) << row.name;
}

#ifdef _WIN32

/// Puts a handle in place of standard output until the end of the scope.
class standard_output_replaced {
 public:
  // The old handle is fetched in the initialiser, before the body replaces it; the other way
  // round, the destructor would restore the replacement.
  explicit standard_output_replaced(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~standard_output_replaced() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

/// Whether standard output counts as a terminal while it is the client end of a named pipe.
bool terminal_through_named_pipe(const wchar_t* name) {
  // The server end has to exist before CreateFileW can open the name. Inbound on this side matches
  // the client's GENERIC_WRITE.
  HANDLE server =
      CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  EXPECT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(client, INVALID_HANDLE_VALUE);
  bool terminal = false;
  {
    // The inner scope restores standard output before `client` is closed.
    standard_output_replaced replaced(client);
    terminal = os::standard_output_is_terminal();
  }
  CloseHandle(client);
  CloseHandle(server);
  return terminal;
}

TEST(standard_output_is_terminal, recognises_a_shell_pseudo_terminal_pipe) {
  EXPECT_TRUE(terminal_through_named_pipe(L"\\\\.\\pipe\\msys-1888ae32e00d56aa-pty0-to-master"));
  EXPECT_FALSE(terminal_through_named_pipe(L"\\\\.\\pipe\\intake-console-test-plain"));

  // CreatePipe takes no name from the caller, so nothing marks this pipe as a shell's
  // pseudo-terminal.
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  {
    standard_output_replaced replaced(write_end);
    EXPECT_FALSE(os::standard_output_is_terminal());
  }
  CloseHandle(read_end);
  CloseHandle(write_end);
}

TEST(console_text_attributes, are_read_and_set_on_a_console) {
  AllocConsole();  // fails harmlessly when there already is one
  HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console available";
  {
    standard_output_replaced replaced(screen);
    EXPECT_TRUE(os::standard_output_is_terminal());
    // 0x1E is foreground 14 on background 1, and 0x07 is foreground 7 on background 0, so the
    // second call must change both halves.
    ASSERT_TRUE(os::set_standard_output_text_attributes(0x1E));
    EXPECT_EQ(os::standard_output_text_attributes(), 0x1E);
    ASSERT_TRUE(os::set_standard_output_text_attributes(0x07));
    EXPECT_EQ(os::standard_output_text_attributes(), 0x07);
  }
  CloseHandle(screen);
}

#else

TEST(standard_output_is_terminal, tells_a_terminal_from_a_pipe) {
  const int controller = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(controller, 0);
  // The terminal side can be opened only once grantpt and unlockpt have succeeded on the
  // controller.
  ASSERT_EQ(grantpt(controller), 0);
  ASSERT_EQ(unlockpt(controller), 0);
  const int terminal = open(ptsname(controller), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);

  // No assertion may stand between here and the dup2 that restores `saved`: a failing ASSERT would
  // return with standard output still redirected. The answers are therefore kept in booleans and
  // checked at the end.
  const int saved = dup(STDOUT_FILENO);
  dup2(terminal, STDOUT_FILENO);
  const bool on_terminal = os::standard_output_is_terminal();
  dup2(pipe_ends[1], STDOUT_FILENO);
  const bool on_pipe = os::standard_output_is_terminal();
  dup2(saved, STDOUT_FILENO);
  for (const int fd : {saved, terminal, controller, pipe_ends[0], pipe_ends[1]}) close(fd);

  EXPECT_TRUE(on_terminal);
  EXPECT_FALSE(on_pipe);
  EXPECT_FALSE(os::standard_output_text_attributes());
}

#endif

}  // namespace
