#pragma once
// What the process does before it ends early (a fail-fast stop, a failed report write, an
// abort of the main thread, an interrupt): it ends every tool process the suite started and
// removes what the cases made outside the process, such as their temporary homes.
//
// A stop request (os/interrupt.h) and the run's own end are ordered, so that a stopped run
// never looks finished:
//  1. The stop request begins, or the run decides to end on its own (end_run_normally): one
//     lock decides which came first. Once the run has decided, a request is left unanswered.
//  2. An early end first closes publication (publish_unless_ending): from then on nothing of
//     the run's outcome is put in place, no report file and no removal of Bazel's marker.
//  3. Then it ends every child process, whose cases may fail for that and finish the run: what
//     they would publish is refused. The cases a stop request cut short end as not passed.
//  4. Then the cleanup steps: temporary files and homes go (after a stop request, once the
//     cases it cut short have kept theirs as the settings say), and after a stop request the
//     report files the run put in place before it (still the files it made) go too.
//  5. After a stop request, the run's last words (its cases' results and summary) are waited
//     for, within a bounded time; then the process ends as the request would have ended it.
// Bazel's marker is removed only after step 1 went the run's way, under the publication lock;
// so after a stop request no report file remains and the marker stays, whenever it came.

#include <functional>

namespace docket {

/// Adds a cleanup step to take before an early end, after every child process has ended.
void add_early_exit_step(std::function<void()> step);

/// Ends every child process and takes the cleanup steps, best effort and within a bounded
/// time; once per process: a second caller waits for the first one's work to end. No child
/// process starts after this has begun, and publication is closed before any child is ended.
void leave_nothing_behind();

/// A stop request's work: leave_nothing_behind(), which lets the cases the stop cut short end
/// as cases that did not pass (their homes kept as the settings say), then a wait, within a
/// bounded time, for the run to say its last words: the cases' results and the summary, once
/// the process reaches os::yield_to_stop_request. No report file is put in place after it.
void stop_the_run();

/// Runs `publish`, which puts part of the run's outcome in place (a report file renamed into
/// place, the removal of the premature-exit marker), unless an early end has begun; returns
/// whether it ran. An early end waits for a publication under way before it goes on.
bool publish_unless_ending(const std::function<void()>& publish);

/// The run has ended as it should, whatever its cases' outcomes: from now on a stop request
/// changes nothing and the process ends with the run's status. When a stop request has begun
/// already this never returns: the request ends the process.
void end_run_normally();

}  // namespace docket
