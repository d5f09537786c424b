// A launch that a stop request cut short.

#include "support/stopped_launch.h"

#include "os/interrupt.h"
#include "runner/abort.h"

namespace intake {

namespace {

/// A duration in seconds with three decimals: 12.034 s.
std::string seconds_text(std::chrono::steady_clock::duration span) {
  // The cast drops what is below a millisecond, so 12.0349 s counts as 12034. The span must not be
  // negative, or the remainder would carry a minus sign into the fraction.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
  std::string fraction = std::to_string(millis % 1000);
  // Pads to three digits: 12034 leaves 34, which becomes "034"; unpadded, it would read as 12.34
  // s.
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::to_string(millis / 1000) + "." + fraction + " s";
}

}  // namespace

std::string stopped_while_running_text(std::string_view request,
                                       std::chrono::steady_clock::duration ran_for) {
  return "the run was stopped by " + std::string(request) + " while vell was running (for " +
         seconds_text(ran_for) + "); the suite ended vell, so the case is not judged on its status";
}

// Does nothing unless a stop was requested; `ran_for` only goes into the message.
void abort_if_stopped_while_running(std::chrono::steady_clock::duration ran_for) {
  if (!os::stop_was_requested()) return;
  docket::abort_case(stopped_while_running_text(os::stop_request_name(), ran_for));
}

// For use ahead of the launch, so the message has no running time.
void abort_if_stopped_before_start() {
  if (!os::stop_was_requested()) return;
  docket::abort_case("the run was stopped by " + std::string(os::stop_request_name()) +
                     " before vell started");
}

}  // namespace intake
