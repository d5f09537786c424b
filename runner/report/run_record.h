#pragma once
// The run's record of what it made that an early end must undo or keep: the cases' temporary
// homes and the folders kept of them, the staging files of reports not yet in place and the
// reports put in place. An early end (a fail-fast stop, a failed report write, an abort of the
// main thread, a stop request from outside) undoes them, ends every tool process the suite
// started, and leaves the premature-exit marker in place.
//
// A stop request (os/interrupt.h) and the run's own end are ordered, so that a stopped run
// never looks finished:
//  1. The stop request begins, or the run decides to end on its own (finish_run with
//     run_end::normal): one lock decides which came first. Once the run has decided, a
//     request is left unanswered.
//  2. An early end first closes publication (hold_off_early_end): from then on nothing of the
//     run's outcome is put in place, no report file and no removal of Bazel's marker, and
//     nothing more is made for an undo.
//  3. Then it ends every child process, whose cases may fail for that and finish the run: what
//     they would publish is refused. The cases a stop request cut short end as not passed.
//  4. Then the undos: temporary files and homes go (after a stop request, once the cases it cut
//     short have kept theirs as the settings say), and after a stop request the report files
//     the run put in place before it (still the files it made) go too.
//  5. After a stop request, the run's last words (its cases' results and summary) are waited
//     for, within a bounded time; then the process ends as the request would have ended it.
// Bazel's marker is removed only after step 1 went the run's way, holding off an early end;
// so after a stop request no report file remains and the marker stays, whenever it came.

#include <functional>
#include <memory>
#include <shared_mutex>

namespace docket {

/// What an early end after a stop request does with a tracked undo: takes it at once, or first
/// gives its owner up to 5 s to release the thing (a case the stop cut short keeps its home as
/// the settings say).
enum class after_a_stop { undo, wait_for_owner };

/// An undo in the run record; what it holds is the record's own.
struct tracked_undo;

/// Takes an undo out of the run record: its owner has released the thing itself.
struct forget_undo {
  void operator()(tracked_undo* undo) const;
};

/// An undo the run record holds for the owner of what it undoes (track_undo). Dropping the
/// token (or reset()) means the owner has released the thing itself: the record forgets the
/// undo. When the token lets go of it (release()), the thing stays for an early end to undo.
using undo_token = std::unique_ptr<tracked_undo, forget_undo>;

/// Runs `release`, the owner's own way of releasing the thing `token` tracks (keeping a home,
/// say; by default the tracked undo itself), unless an early end has begun its undos, which
/// then wait for a release under way. When `release` returns false the thing is not entirely
/// gone: it stays in the record for an early end to undo. The token is empty afterwards.
void release_with(undo_token& token, const std::function<bool()>& release = {});

/// Records `undo`, which an early end runs: it returns whether the thing is gone, and one that
/// is not (on Windows an ended tool lets go of its files only once it is fully gone) is tried
/// again for up to 3 s. Call it holding off an early end (hold_off_early_end) from before the
/// thing is made, so that an early end never falls between the two.
undo_token track_undo(std::function<bool()> undo, after_a_stop when = after_a_stop::undo);

/// Held while part of the run's outcome is put in place (a report renamed into place, the
/// removal of the premature-exit marker) or something an early end must undo is made and
/// tracked: an early end waits for every one held before it goes on. False once an early end
/// has begun (a stop request counts from its arrival): then nothing may be done. Never held
/// across a wait of unbounded length (opening a FIFO, say).
class hold_off_early_end {
 public:
  hold_off_early_end();
  explicit operator bool() const { return granted_; }

 private:
  std::shared_lock<std::shared_mutex> held_;
  bool granted_;
};

/// How the run ends: as it should (`normal`, whatever its cases' outcomes), before its cases
/// have released what they made (`early`), or by a stop request (`stopped`).
enum class run_end { normal, early, stopped };

/// Finishes the run:
/// - `normal`: from now on a stop request changes nothing and the process ends with the run's
///   status; when a stop request has begun already this never returns (the request ends the
///   process);
/// - `early`: closes publication, ends every child process (none starts after that), then takes
///   the undos, best effort and within a bounded time; once per process: a second caller waits
///   for the first one's work to end;
/// - `stopped`, a stop request's work: as `early`, letting the cases the stop cut short end as
///   cases that did not pass, then waits, within a bounded time, for the run's last words (its
///   cases' results and summary), said once the process reaches os::yield_to_stop_request.
void finish_run(run_end how);

}  // namespace docket
