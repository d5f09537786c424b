#pragma once
// A launch that a stop request cut short: the suite itself ended the tool, so its status says
// nothing about the tool and the case is not judged on it.

#include <chrono>
#include <string>
#include <string_view>

namespace intake {

/// The words for a case whose launch the stop request `request` (SIGINT, ...) cut short after
/// the tool had run for `ran_for`.
std::string stopped_while_running_text(std::string_view request,
                                       std::chrono::steady_clock::duration ran_for);

/// Aborts the calling case, saying so, when a stop request has come while the tool ran for
/// `ran_for`; returns otherwise.
void abort_if_stopped_while_running(std::chrono::steady_clock::duration ran_for);

/// Aborts the calling case, saying so, when a stop request came before the tool could start;
/// returns otherwise.
void abort_if_stopped_before_start();

}  // namespace intake
