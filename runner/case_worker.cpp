#include "runner/case_worker.h"

#include <atomic>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "os/thread.h"
#include "runner/abort.h"
#include "runner/benchmark.h"
#include "runner/capture.h"
#include "runner/command_line.h"
#include "runner/settle.h"

namespace docket {

namespace {

/// Calls `body`, turning every way it can end into a routine_result. An abort_signal has
/// had its report written already; any other exception is reported here as an abort.
template <class Body>
routine_result call_guarded(Body&& body) {
  routine_result result;
  try {
    if (entry_result failure = body()) {
      result.how = routine_result::ending::failure_text;
      result.text = std::move(*failure);
    }
  } catch (const abort_signal& signal) {
    result.how = routine_result::ending::aborted;
    result.text_payload = signal.has_text();
    result.text = signal.text();
  } catch (const std::exception& failure) {
    write_abort_report(failure.what());
    result.how = routine_result::ending::aborted;
    result.text = failure.what();
  } catch (...) {
    const std::string type = "an exception of unknown type";
    write_abort_report(type);
    result.how = routine_result::ending::aborted;
    result.text_payload = false;
    result.text = type;
  }
  return result;
}

/// Shared by a worker thread and the handle the main thread keeps for it.
struct worker_state {
  std::atomic<bool> ended_by_abort{false};
};

/// The main thread's view of one worker thread.
class worker_handle final : public case_handle {
 public:
  worker_handle(os::native_thread thread, std::shared_ptr<worker_state> state)
      : thread_(std::move(thread)), state_(std::move(state)) {}
  bool join() override {
    thread_.join();
    return state_->ended_by_abort.load();
  }
  void abandon() override { thread_.detach(); }

 private:
  os::native_thread thread_;
  std::shared_ptr<worker_state> state_;
};

}  // namespace

completed_case run_case(const case_record& record, const case_run_settings& settings,
                        const run_clock& clock) {
  completed_case done;
  done.record = record;
  std::shared_ptr<capture_buffer> buffer;
  if (!settings.no_capture) buffer = std::make_shared<capture_buffer>();
  routine_result result;
  std::optional<bench_figures> figures;
  {
    capture_scope capture(buffer);
    std::optional<run_clock::time_point> begin;
    if (settings.limits) begin = clock.now();
    if (record.benchmark) {
      result = call_guarded([&]() -> entry_result {
        auto measured = measure_benchmark(record.entry);
        if (auto* failure = std::get_if<std::string>(&measured)) return std::move(*failure);
        figures = std::get<bench_figures>(measured);
        return std::nullopt;
      });
    } else {
      result = call_guarded([&] { return record.entry(); });
    }
    if (begin) {
      done.measured_time =
          std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - *begin);
    }
  }
  if (figures && result.how == routine_result::ending::success) {
    done.outcome = case_outcome::measured;
    done.bench = figures;
  } else {
    settled_outcome settled = settle_outcome(record, result, done.measured_time, settings.limits);
    done.outcome = settled.outcome;
    done.outcome_message = std::move(settled.message);
  }
  if (buffer) done.captured_output = buffer->copy();
  return done;
}

std::unique_ptr<case_handle> thread_launcher::launch(
    std::size_t ticket, const case_record& record, const std::shared_ptr<completion_queue>& queue) {
  auto state = std::make_shared<worker_state>();
  auto body = [state, queue, ticket, record, settings = settings_, &clock = clock_] {
    bool delivered = false;
    try {
      set_current_thread_name(std::string(record.name));
      completed_case done = run_case(record, settings, clock);
      delivered = true;
      queue->deliver({ticket, std::move(done)});
    } catch (...) {
      state->ended_by_abort = true;
      if (!delivered) {
        completed_case lost;
        lost.record = record;
        lost.outcome = case_outcome::failed;
        queue->deliver({ticket, std::move(lost)});
      }
    }
  };
  os::result<os::native_thread> started =
      os::native_thread::start(std::string(record.name), worker_stack_size(), body);
  if (started) return std::make_unique<worker_handle>(std::move(*started), state);
  if (started.failure().kind == os::error_kind::would_block) {
    // The case runs here, on the main thread, which keeps its own name for abort reports.
    queue->deliver({ticket, run_case(record, settings_, clock_)});
    return nullptr;
  }
  abort_case("failed to spawn thread to run test: " + started.failure().message);
}

}  // namespace docket
