#pragma once
// The run's record of what it made that an early end must undo or keep: the cases' temporary
// homes and the folders kept of them, the staging files of reports not yet in place and the
// reports put in place. The run's end (runner/run_end.h) is the one caller of the two ends of
// the record: it closes publication, then, once it has ended every tool process, takes the undos.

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

/// Closes publication for good: from now on every hold_off_early_end is refused, and one held
/// already is waited for. Nothing more of the run's outcome is put in place, nothing more is
/// made for an undo.
void close_publication();

/// Takes the undos of everything still in the record, best effort and within a bounded time
/// (10 s in all; one that takes longer is left unfinished). After a stop request, the undos that
/// wait for their owner (after_a_stop::wait_for_owner) first get up to 5 s to be released. Call it
/// after close_publication, once every tool process is ended.
void take_undos();

}  // namespace docket
