// Stop requests on POSIX: the signals are blocked in every thread and taken by sigwait on a
// thread of their own, so the work they ask for runs as ordinary code.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "os/interrupt.h"
#include "os/signal_names_posix.h"
#include "os/stop_decision.h"
#include "os/thread.h"

namespace os {

namespace {

// SIGQUIT too: its default action would end the suite and leave its tools and homes behind.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The request's name, a literal from the one table of signal names (stored atomically, so no
// text is made for it).
const char* request_name(int signal_number) {
  const char* name = signal_literal(signal_number);
  return name[0] != '\0' ? name : "a stop signal";
}

bool ignored_at_start(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Ends the process by `signal_number` with its default action, as if nobody had caught it.
[[noreturn]] void end_by_signal(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  raise(signal_number);  // pending: the signal is blocked in this thread
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal_number);  // not reached: the signal ends the process when unblocked
}

}  // namespace

status watch_for_interrupts(std::function<void()> before_ending) {
  sigset_t watched;
  sigemptyset(&watched);
  bool any = false;
  for (int signal_number : stop_signals) {
    if (ignored_at_start(signal_number)) continue;
    sigaddset(&watched, signal_number);
    any = true;
  }
  if (!any) return success();
  if (const int failed = pthread_sigmask(SIG_BLOCK, &watched, nullptr); failed != 0) {
    return error_from_code(failed);
  }
  auto started = native_thread::start("interrupts", 0, [watched, work = std::move(before_ending)] {
    int received = 0;
    // A request the process no longer answers is taken and dropped; the process ends soon.
    do {
      while (sigwait(&watched, &received) != 0) {
      }
    } while (!begin_stop(request_name(received)));
    work();
    end_by_signal(received);
  });
  if (!started) {
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    return started.failure();
  }
  started->detach();
  return success();
}

void end_as_the_stop_request_would() {
  // The request's name is the one its signal was answered under.
  for (int signal_number : stop_signals) {
    if (stop_request_name() == std::string_view(request_name(signal_number)))
      end_by_signal(signal_number);
  }
  end_by_signal(SIGTERM);  // not reached: only a request of stop_signals begins a stop
}

}  // namespace os
