#pragma once
// The POSIX files' one table of signal names, which a signal handler may read: no allocation,
// no lock.

#include <signal.h>

namespace os {

/// A signal and its name.
struct named_signal {
  int number;
  const char* name;
};

inline constexpr named_signal signal_names[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGCHLD, "SIGCHLD"},
    {SIGCONT, "SIGCONT"}, {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"},
    {SIGTTOU, "SIGTTOU"}, {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
    {SIGSYS, "SIGSYS"},
};

/// The name of a signal as a string literal ("SIGINT"); "" for a number the table does not
/// know. Safe in a signal handler.
constexpr const char* signal_literal(int number) {
  for (const named_signal& known : signal_names) {
    if (known.number == number) return known.name;
  }
  return "";
}

}  // namespace os
