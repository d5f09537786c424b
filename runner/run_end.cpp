// The run's end: its steps in their one order, and the process's own way of taking them.

#include "runner/run_end.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "os/children.h"
#include "os/deadline_watch.h"
#include "os/interrupt.h"
#include "runner/bazel_protocol.h"
#include "runner/run_record/run_record.h"

namespace docket {

namespace {

/// How long children get to be gone once they have been ended.
constexpr std::chrono::milliseconds children_grace{2000};
/// How long the launches a stop cuts short get, all together, to record what their tools were
/// doing: a stop stays quick.
constexpr std::chrono::milliseconds stop_record_limit{1000};
/// How long a stopped run gets to report the cases the stop cut short.
constexpr std::chrono::seconds last_words_limit{5};

/// Whether the run got to its end: its marker goes.
bool got_to_its_end(run_ending how) {
  switch (how) {
    case run_ending::completed:
    case run_ending::completed_with_failures:
      return true;
    case run_ending::stopped:
    case run_ending::refused:
    case run_ending::failed_to_report:
    case run_ending::aborted:
    case run_ending::crashed:
      return false;
  }
  return false;
}

/// Whether the suite failed for a reason other than its cases, as Bazel is told.
bool is_infrastructure_failure(run_ending how) {
  switch (how) {
    case run_ending::refused:
    case run_ending::failed_to_report:
    case run_ending::aborted:
      return true;
    case run_ending::completed:
    case run_ending::completed_with_failures:
    case run_ending::stopped:
    case run_ending::crashed:
      return false;
  }
  return false;
}

/// Whether the run may have left something behind for its end to undo: every end but a clean
/// one, whose cases have all released what they made.
bool leaves_undos(run_ending how) {
  switch (how) {
    case run_ending::completed:
      return false;
    case run_ending::completed_with_failures:
    case run_ending::stopped:
    case run_ending::refused:
    case run_ending::failed_to_report:
    case run_ending::aborted:
    case run_ending::crashed:
      return true;
  }
  return true;
}

/// The process's own run end.
class process_run_end final : public run_end_work {
 public:
  explicit process_run_end(const run_end_places& places) : places_(places) {}

  bool refuse_later_stop_requests() override { return os::refuse_later_stop_requests(); }
  void yield_to_stop_request() override { os::yield_to_stop_request(); }
  void say(const run_end_words& words) override {
    if (words.say) words.say();
  }

  void remove_premature_exit_marker() override {
    if (places_.premature_exit_marker) remove_placed_marker(*places_.premature_exit_marker);
  }

  void report_infrastructure_failure(std::string_view why) override {
    docket::report_infrastructure_failure(places_.infrastructure_failure_file, why);
  }

  void once(const std::function<void()>& undo) override {
    static std::once_flag undone;
    std::call_once(undone, undo);
  }

  void close_publication() override { docket::close_publication(); }
  void record_stopped_launches() override {
    os::record_watched_children_before_stop(stop_record_limit);
  }
  void end_children() override { os::end_all_children(children_grace); }
  void take_undos() override { docket::take_undos(); }
  void wait_for_last_words() override { (void)os::wait_for_the_process_to_yield(last_words_limit); }

  void flush_standard_streams() override {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
  }

  [[noreturn]] void leave(run_ending how) override {
    switch (how) {
      case run_ending::completed:
        // A clean run has joined every case: static objects may go as usual.
        std::exit(0);
      case run_ending::completed_with_failures:
      case run_ending::refused:
      case run_ending::failed_to_report:
      case run_ending::aborted:
        // Static objects are left alone on purpose: after a fail-fast stop or an abort,
        // abandoned workers may still be using them.
        std::_Exit(101);
      case run_ending::stopped:
        os::end_as_the_stop_request_would();
      case run_ending::crashed:
        std::abort();
    }
    std::abort();
  }

 private:
  const run_end_places& places_;
};

}  // namespace

std::optional<int> exit_status_of(run_ending how) {
  switch (how) {
    case run_ending::completed:
      return 0;
    case run_ending::completed_with_failures:
    case run_ending::refused:
    case run_ending::failed_to_report:
    case run_ending::aborted:
      return 101;
    case run_ending::stopped:
    case run_ending::crashed:
      return std::nullopt;
  }
  return std::nullopt;
}

void take_run_end_steps(run_ending how, const run_end_words& words, run_end_work& work) {
  if (how != run_ending::stopped && !work.refuse_later_stop_requests()) {
    work.yield_to_stop_request();
    return;
  }
  work.say(words);
  if (got_to_its_end(how)) work.remove_premature_exit_marker();
  if (is_infrastructure_failure(how))
    work.report_infrastructure_failure(words.infrastructure_failure);
  if (leaves_undos(how)) {
    work.once([&work, how] {
      work.close_publication();
      if (how == run_ending::stopped) work.record_stopped_launches();
      work.end_children();
      work.take_undos();
    });
  }
  if (how == run_ending::stopped) work.wait_for_last_words();
  work.flush_standard_streams();
  work.leave(how);
}

void end_run(run_ending how, const run_end_places& places, const run_end_words& words) {
  process_run_end work(places);
  take_run_end_steps(how, words, work);
  std::abort();  // not reached: the process's work leaves
}

}  // namespace docket
