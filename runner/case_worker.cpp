#include "runner/case_worker.h"

#include <atomic>
#include <string>
#include <utility>

#include "os/interrupt.h"
#include "os/thread.h"
#include "runner/abort.h"
#include "runner/benchmark.h"
#include "runner/capture.h"
#include "runner/case_settlement.h"
#include "runner/settle.h"
#include "runner/time_level.h"

namespace docket {

namespace {

/// Calls `body`, turning every way it can end into a routine_result; any exception is an abort.
template <class Body>
routine_result call_guarded(Body&& body) {
  routine_result result;
  try {
    if (entry_result returned = body(); !returned) {
      result.how = routine_result::ending::failure_text;
      result.text = std::move(returned.failure().text);
    }
  } catch (...) {
    abort_signal signal = abort_from_current_exception("an exception of unknown type");
    result.how = routine_result::ending::aborted;
    result.text_payload = signal.has_text();
    result.text = std::move(signal).take_text();
  }
  return result;
}

bool counts_as_passed(case_outcome outcome) {
  switch (outcome) {
    case case_outcome::passed:
    case case_outcome::measured:
      return true;
    case case_outcome::failed:
    case case_outcome::failed_with_message:
    case case_outcome::ignored:
    case case_outcome::time_limit_failed:
      return false;
  }
  return false;
}

completed_case run_case_with(const planned_case& planned, std::optional<std::size_t> attempt,
                             const case_run_settings& settings, const run_clock& clock,
                             std::shared_ptr<capture_buffer> buffer) {
  const case_record& record = planned.record;
  completed_case done;
  done.planned = planned;
  std::optional<bench_figures> figures;
  case_settlement settlement{std::string(record.name), attempt};
  {
    capture_scope capture(buffer);
    settlement_scope in_case(settlement);
    std::optional<run_clock::time_point> begin;
    if (settings.limits) begin = clock.now();
    const routine_result result = call_guarded([&]() -> entry_result {
      if (!planned.measured) return record.entry();
      auto measured = measure_benchmark(record.entry);
      if (!measured) return std::move(measured.failure());
      figures = *measured;
      return os::success();
    });
    if (begin) {
      done.measured_time =
          std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - *begin);
      done.measured_level = classify_time(record.case_kind, *done.measured_time, *settings.limits);
    }
    if (figures && result.how == routine_result::ending::success) {
      done.outcome = case_outcome::measured;
      done.bench = figures;
    } else {
      settle_outcome(done, result, settings.limits);
    }
    // What the case left is finished with the settled outcome, still captured and still the
    // case's, so that what it prints (a kept home's path) is the case's output and what it names
    // (a kept folder) is named after the case.
    settlement.settle(settled_case{counts_as_passed(done.outcome) && !os::stop_was_requested()});
  }
  // The output is taken, not copied: nothing needs the bytes twice. What the case's threads
  // print after this point is not reported.
  if (buffer) done.captured_output = buffer->take();
  return done;
}

/// One case on its worker thread. Shared by the thread and the handle the main thread keeps,
/// which may let go first after a fail-fast stop; the case's capture buffer lives inside it.
class case_worker final : public os::thread_task {
 public:
  case_worker(std::size_t ticket, const planned_case& planned, std::optional<std::size_t> attempt,
              std::shared_ptr<completion_queue> queue, const case_run_settings& settings,
              const run_clock& clock)
      : ticket_(ticket),
        planned_(planned),
        attempt_(attempt),
        queue_(std::move(queue)),
        settings_(settings),
        clock_(clock) {}

  /// Keeps the worker alive while its thread runs; the thread lets go when it ends.
  void hold_for_thread(std::shared_ptr<case_worker> self) { self_ = std::move(self); }
  bool ended_by_abort() const { return ended_by_abort_.load(); }

  void run() override {
    const std::shared_ptr<case_worker> self = std::move(self_);
    bool delivered = false;
    try {
      // Named after the case for abort reports and for the system (debuggers, crash reports).
      os::name_current_thread(planned_.record.name);
      set_current_thread_name(std::string(planned_.record.name));
      std::shared_ptr<capture_buffer> buffer;
      if (!settings_.no_capture) buffer = std::shared_ptr<capture_buffer>(self, &buffer_);
      completed_case done = run_case_with(planned_, attempt_, settings_, clock_, std::move(buffer));
      delivered = true;
      queue_->deliver({ticket_, std::move(done)});
    } catch (...) {
      ended_by_abort_ = true;
      if (!delivered) {
        completed_case lost;
        lost.planned = planned_;
        lost.outcome = case_outcome::failed;
        queue_->deliver({ticket_, std::move(lost)});
      }
    }
  }

 private:
  std::size_t ticket_;
  planned_case planned_;
  std::optional<std::size_t> attempt_;
  std::shared_ptr<completion_queue> queue_;
  case_run_settings settings_;
  const run_clock& clock_;
  capture_buffer buffer_;
  std::shared_ptr<case_worker> self_;
  std::atomic<bool> ended_by_abort_{false};
};

/// The main thread's view of one worker thread.
class worker_handle final : public case_handle {
 public:
  worker_handle(os::native_thread thread, std::shared_ptr<case_worker> worker)
      : thread_(std::move(thread)), worker_(std::move(worker)) {}
  bool join() override {
    thread_.join();
    return worker_->ended_by_abort();
  }
  void abandon() override { thread_.detach(); }

 private:
  os::native_thread thread_;
  std::shared_ptr<case_worker> worker_;
};

}  // namespace

completed_case run_case(const planned_case& planned, const case_run_settings& settings,
                        const run_clock& clock, std::optional<std::size_t> attempt) {
  std::shared_ptr<capture_buffer> buffer;
  if (!settings.no_capture) buffer = std::make_shared<capture_buffer>();
  return run_case_with(planned, attempt, settings, clock, std::move(buffer));
}

std::unique_ptr<case_handle> thread_launcher::launch(
    std::size_t ticket, const planned_case& planned, std::optional<std::size_t> attempt,
    const std::shared_ptr<completion_queue>& queue) {
  auto worker = std::make_shared<case_worker>(ticket, planned, attempt, queue, settings_, clock_);
  worker->hold_for_thread(worker);
  os::result<os::native_thread> started = os::native_thread::start(settings_.worker_stack, *worker);
  if (started) return std::make_unique<worker_handle>(std::move(*started), std::move(worker));
  worker->hold_for_thread(nullptr);
  if (started.failure().kind == os::error_kind::would_block) {
    // The case runs here, on the main thread, which keeps its own name for abort reports.
    queue->deliver({ticket, run_case(planned, settings_, clock_, attempt)});
    return nullptr;
  }
  abort_case("failed to spawn thread to run test: " + started.failure().message);
}

}  // namespace docket
