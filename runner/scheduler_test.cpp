#include "runner/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace docket {
namespace {

using namespace std::chrono_literals;

/// A clock that only moves when a test moves it. Waits poll briefly in real time, so a
/// move made by another thread is seen soon.
class manual_clock final : public run_clock {
 public:
  time_point now() const override {
    return time_point{} + std::chrono::nanoseconds(offset_.load());
  }
  void wait_until(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                  time_point) const override {
    // The requested time point is ignored, since it lies on the manual clock and real time says
    // nothing about it. A case body moves the clock without notifying this signal, so an unbounded
    // wait could miss the move; returning after about a millisecond lets the caller read now()
    // again.
    signal.wait_for(lock, 1ms);
  }
  void advance(std::chrono::nanoseconds by) { offset_ += by.count(); }

 private:
  // Atomic because case threads advance the clock while the scheduler reads it on the thread that
  // called execute_run.
  std::atomic<std::int64_t> offset_{0};
};

/// Records every event as one short line; can fail a chosen event and react to notices.
class recording_writer final : public report_writer {
 public:
  io_status run_start(std::size_t total, std::optional<std::uint64_t> seed) override {
    return note("run_start " + std::to_string(total) +
                (seed ? " seed " + std::to_string(*seed) : std::string()));
  }
  io_status case_start(const planned_case& p) override {
    return note("start " + std::string(p.record.name));
  }
  io_status case_slow(const planned_case& p, std::chrono::nanoseconds running_for) override {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(running_for);
    return note("slow " + std::string(p.record.name) + " " + std::to_string(seconds.count()) + "s");
  }
  io_status case_result(const completed_case& c) override {
    // Copied here because the scheduler moves the captured output into the summary lists right
    // after this event. Both maps are keyed by name, so a second result under the same name would
    // replace the first.
    outputs[std::string(c.planned.record.name)] = c.captured_output;
    results[std::string(c.planned.record.name)] = c;
    return note("result " + std::string(c.planned.record.name) + " " + word(c.outcome) +
                (c.attempt ? " #" + std::to_string(*c.attempt) : std::string()) +
                (c.flaky ? " flaky" : ""));
  }
  io_status case_attempt(const completed_case& c) override {
    // A missing attempt number would show as #0, which matches no expected line because attempts
    // are numbered from 1.
    return note("attempt " + std::string(c.planned.record.name) + " " + word(c.outcome) + " #" +
                std::to_string(c.attempt.value_or(0)));
  }
  io_status run_end(const run_summary&) override { return note("run_end"); }

  static std::string word(case_outcome outcome) {
    switch (outcome) {
      case case_outcome::passed:
        return "passed";
      case case_outcome::failed:
        return "failed";
      case case_outcome::failed_with_message:
        return "failed_with_message";
      case case_outcome::ignored:
        return "ignored";
      case case_outcome::measured:
        return "measured";
      case case_outcome::time_limit_failed:
        return "time_limit_failed";
    }
    return "?";
  }

  std::vector<std::string> events;
  std::map<std::string, std::string> outputs;        ///< what case_result saw, by case name
  std::map<std::string, completed_case> results;     ///< each case_result, by case name
  std::string fail_at;                               ///< the event that returns an I/O error
  std::function<void(const std::string&)> on_event;  ///< called after each recorded event

 private:
  io_status note(std::string event) {
    // The whole line is compared, so "start b" fails that one event and not "result b passed". The
    // failing event is neither recorded nor passed to on_event; an empty fail_at turns the failure
    // off.
    if (!fail_at.empty() && event == fail_at) return io_error{"disk full"};
    events.push_back(std::move(event));
    // Runs inside the event call, after the line is stored, so a hook that opens a gate knows the
    // event is already in the list when the waiting case goes on.
    if (on_event) on_event(events.back());
    return os::success();
  }
};

/// The cases whose completion a launcher's threads have delivered, told as they come; shared,
/// so that an abandoned case may deliver after the run and its scope have ended.
class delivery_log {
 public:
  void delivered(std::string name) {
    {
      // The lock covers the append alone and is released before the notification, so a woken
      // waiter does not at once block on a mutex that the notifier still holds.
      std::lock_guard guard(lock_);
      names_.push_back(std::move(name));
    }
    arrived_.notify_all();
  }

  /// Waits until `name` has been delivered; false when a minute passes first.
  bool wait_for(const std::string& name) {
    std::unique_lock guard(lock_);
    // The predicate is checked before waiting, so a name delivered earlier still counts. On
    // timeout the result is that of a last check of the list.
    return arrived_.wait_for(guard, 1min,
                             [&] { return std::ranges::find(names_, name) != names_.end(); });
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> names_;
};

/// Runs each case's scripted behaviour on a std::thread of its own.
class scripted_launcher final : public case_launcher {
 public:
  struct script {
    std::function<case_outcome()> body = [] { return case_outcome::passed; };
    bool thread_ends_by_abort = false;
    std::string output;  ///< the case's captured output
  };

  std::unique_ptr<case_handle> launch(std::size_t ticket, const planned_case& planned,
                                      std::optional<std::size_t> attempt,
                                      const std::shared_ptr<completion_queue>& queue) override {
    // These two lists need no lock: launch is called by the scheduler on the thread that runs
    // execute_run, and the tests read them after the run has returned.
    attempts.push_back(attempt);
    launched.push_back(std::string(planned.record.name));
    // Looking up a name that the test did not script inserts a default script, so such a case
    // passes with no output and no abort.
    script s = scripts[std::string(planned.record.name)];
    // Everything is captured by value, including a share of the queue and of the log, because an
    // abandoned thread may still be running after the launcher and the scheduler are gone. A
    // reference to the script or the launcher would then dangle.
    std::thread thread([ticket, planned, queue, body = s.body, output = s.output, log = log] {
      completed_case done;
      done.planned = planned;
      done.outcome = body();
      done.captured_output = output;
      queue->deliver({ticket, std::move(done)});
      // Logged after the queue delivery, so once wait_for returns true for this name the delivery
      // to the queue has already been made.
      log->delivered(std::string(planned.record.name));
    });
    return std::make_unique<handle>(std::move(thread), s.thread_ends_by_abort);
  }

  std::map<std::string, script> scripts;
  std::vector<std::string> launched;
  std::shared_ptr<delivery_log> log = std::make_shared<delivery_log>();
  std::vector<std::optional<std::size_t>> attempts;  ///< the attempt of each launch, in order

 private:
  class handle final : public case_handle {
   public:
    handle(std::thread t, bool aborted) : thread_(std::move(t)), aborted_(aborted) {}
    ~handle() override {
      // Destroying a std::thread that is still joinable terminates the process. After join or
      // abandon it is no longer joinable, and this does nothing.
      if (thread_.joinable()) thread_.detach();
    }
    bool join() override {
      // Must run at most once per handle, because joining a thread that is not joinable throws.
      // The scheduler keeps to that with the joined flag in running_case. The abort is scripted:
      // the thread ends normally and the returned flag alone claims otherwise.
      thread_.join();
      return aborted_;
    }
    void abandon() override { thread_.detach(); }

   private:
    std::thread thread_;
    bool aborted_;
  };
};

/// A gate a case waits at until the test opens it; shared so an abandoned case may outlive
/// the scope that made it.
struct gate {
  std::promise<void> opened;
  // Initialised from opened, so it has to stay declared after it. The future is shared so that
  // more than one holder may wait; the promise can be set once, and a second set_value would
  // throw.
  std::shared_future<void> waiter = opened.get_future().share();
};

std::vector<planned_case> cases_named(std::initializer_list<std::string_view> names) {
  std::vector<planned_case> cases;
  for (std::string_view name : names) {
    planned_case entry;
    // The other fields keep the defaults of planned_case; tests that need an ignored or measured
    // case set that flag on the returned entries.
    entry.record.name = name;
    cases.push_back(entry);
  }
  return cases;
}

struct run_fixture {
  manual_clock clock;
  writer_list writers;
  // Refers to the writer that the list above owns, so writers must be declared first and the
  // fixture must outlive any use of this reference.
  recording_writer& writer = writers.add(std::make_unique<recording_writer>());
  scripted_launcher launcher;
  schedule_settings settings;

  io_result<run_summary> run(std::vector<planned_case> cases,
                             std::vector<planned_case> benchmarks = {}) {
    run_plan plan;
    plan.cases = std::move(cases);
    plan.benchmarks = std::move(benchmarks);
    // The start time is read from the manual clock just before the run, so the summary's elapsed
    // time is the sum of the moves made while the run lasts.
    return execute_run(std::move(plan), clock.now(), settings, launcher, writers, clock);
  }
};

// With the default worker count of 1 the limit on running cases is 1, so a result is written
// before the next start. Fail-fast is off by default, which is why c still runs after b has
// failed.
TEST(scheduler, sequential_mode_runs_one_case_at_a_time_in_order) {
  run_fixture f;
  f.launcher.scripts["b"].body = [] { return case_outcome::failed; };
  auto outcome = f.run(cases_named({"a", "b", "c"}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(f.writer.events,
            (std::vector<std::string>{"run_start 3", "start a", "result a passed", "start b",
                                      "result b failed", "start c", "result c passed", "run_end"}));
  const run_summary& summary = *outcome;
  EXPECT_EQ(summary.passed_count, 2u);
  EXPECT_EQ(summary.failed_count, 1u);
  ASSERT_EQ(summary.failures.size(), 1u);
  EXPECT_EQ(summary.failures[0].record.name, "b");
  EXPECT_EQ(summary.passes.size(), 2u);
}

TEST(scheduler, run_start_counts_the_plan_and_names_its_seed) {
  run_fixture f;
  // Builds the plan by hand because the fixture's run sets neither a seed nor a filtered count.
  // The total is 2 cases + 1 benchmark = 3; the 5 filtered entries are reported separately and not
  // added to it.
  run_plan plan;
  plan.cases = cases_named({"a", "b"});
  plan.benchmarks = cases_named({"bench"});
  plan.filtered_out_count = 5;
  plan.shuffle_seed = 42;
  auto outcome =
      execute_run(std::move(plan), f.clock.now(), f.settings, f.launcher, f.writers, f.clock);
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(f.writer.events.empty());
  EXPECT_EQ(f.writer.events.front(), "run_start 3 seed 42");
  EXPECT_EQ(outcome->total, 3u);
  EXPECT_EQ(outcome->filtered_out_count, 5u);
}

TEST(scheduler, parallel_results_come_in_completion_order) {
  run_fixture f;
  // Two workers are required: with one, a would wait at its gate for a result of b, which could
  // not start until a had ended, and the test would hang.
  f.settings.worker_count = 2;
  auto hold_a = std::make_shared<gate>();
  f.launcher.scripts["a"].body = [hold_a] {
    hold_a->waiter.wait();
    return case_outcome::passed;
  };
  // a started first but finishes only once b's result has been handled.
  f.writer.on_event = [hold_a](const std::string& event) {
    if (event == "result b passed") hold_a->opened.set_value();
  };
  auto outcome = f.run(cases_named({"a", "b"}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(f.writer.events,
            (std::vector<std::string>{"run_start 2", "start a", "start b", "result b passed",
                                      "result a passed", "run_end"}));
}

TEST(scheduler, slow_notice_comes_once_after_the_notice_time_in_parallel_mode) {
  run_fixture f;
  f.settings.worker_count = 2;
  f.settings.slow_notice_after = 45s;  // the notice names the time it was given
  auto hold = std::make_shared<gate>();
  manual_clock& clock = f.clock;
  f.launcher.scripts["slow"].body = [hold, &clock] {
    // The notice time was fixed at 0 + 45 s before the launch. The scheduler skips a case while
    // now is less than that time, so equality at 45 s already makes the notice due.
    clock.advance(45s);  // exactly at the notice time
    hold->waiter.wait();
    return case_outcome::passed;
  };
  f.writer.on_event = [hold, &clock](const std::string& event) {
    if (event != "slow slow 45s") return;
    // Long past the notice time: the scheduler looks at the notices again when the case's
    // result arrives, and gives no second one.
    clock.advance(10min);
    // The case cannot finish until its notice has been written, so the order of the two lines is
    // forced. A scheduler that gave no notice would make this test hang rather than fail.
    hold->opened.set_value();
  };
  auto outcome = f.run(cases_named({"slow"}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(f.writer.events, (std::vector<std::string>{"run_start 1", "start slow", "slow slow 45s",
                                                       "result slow passed", "run_end"}));
  // The clock moved 45 s in the body and 10 min in the hook, so 10 min 45 s is the least the run
  // can have measured.
  EXPECT_GE(outcome->elapsed, std::chrono::nanoseconds(10min + 45s));
}

TEST(scheduler, no_slow_notice_before_the_notice_time_or_in_sequential_mode) {
  struct sample {
    std::size_t workers;
    std::chrono::nanoseconds takes;
  };
  // With the default notice time of 60 s, the second sample ends 1 ns short of it. The parallel
  // scheduler checks notices once more when a delivery arrives, before the case is removed, so a
  // full 60 s would produce a notice here. The third sample goes far beyond the limit, but one
  // worker means notices are not checked at all.
  for (sample s : {sample{2, 59s}, sample{2, 59'999'999'999ns}, sample{1, 10min}}) {
    run_fixture f;
    f.settings.worker_count = s.workers;
    manual_clock& clock = f.clock;
    f.launcher.scripts["case"].body = [&clock, s] {
      clock.advance(s.takes);
      return case_outcome::passed;
    };
    ASSERT_TRUE(f.run(cases_named({"case"})).ok());
    EXPECT_EQ(f.writer.events, (std::vector<std::string>{"run_start 1", "start case",
                                                         "result case passed", "run_end"}))
        << s.workers << " workers, " << s.takes.count() << " ns";
  }
}

TEST(scheduler, fail_fast_abandons_running_cases_and_starts_no_more) {
  run_fixture f;
  f.settings.worker_count = 2;
  f.settings.fail_fast = true;
  auto hold = std::make_shared<gate>();
  f.launcher.scripts["a"].body = [] { return case_outcome::failed; };
  f.launcher.scripts["b"].body = [hold] {
    hold->waiter.wait();
    return case_outcome::passed;
  };
  // Both workers are filled before the first delivery is read, so "start b" is recorded even if a
  // fails at once. The failure ends the loop with c not started, and the benchmark is skipped
  // because the run was stopped.
  auto outcome = f.run(cases_named({"a", "b", "c"}), cases_named({"bench"}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(f.writer.events, (std::vector<std::string>{"run_start 4", "start a", "start b",
                                                       "result a failed", "run_end"}));
  EXPECT_EQ(f.launcher.launched, (std::vector<std::string>{"a", "b"}));
  const run_summary& summary = *outcome;
  EXPECT_EQ(summary.total, 4u);
  // Of the 4 planned cases just a is counted: b was abandoned without a result, while c and the
  // benchmark did not start. The total still reports the whole plan.
  EXPECT_EQ(summary.passed_count + summary.failed_count + summary.ignored_count, 1u);
  // The abandoned case delivers after the run ended; that delivery is dropped quietly.
  hold->opened.set_value();
  // Waiting for the delivery makes the check below meaningful: the late result has reached the
  // closed queue, and the list still holds the same five events.
  ASSERT_TRUE(f.launcher.log->wait_for("b"));
  EXPECT_EQ(f.writer.events.size(), 5u);
}

TEST(scheduler, late_abort_after_passing_fails_the_case_with_a_note) {
  run_fixture f;
  f.launcher.scripts["a"].thread_ends_by_abort = true;
  // Case b has already failed when its thread reports an abort, so its outcome stays as it was and
  // no message is added, unlike a, whose pass is turned into a failure.
  f.launcher.scripts["b"].thread_ends_by_abort = true;
  f.launcher.scripts["b"].body = [] { return case_outcome::failed; };
  auto outcome = f.run(cases_named({"a", "b"}));
  EXPECT_EQ(f.writer.events,
            (std::vector<std::string>{"run_start 2", "start a", "result a failed_with_message",
                                      "start b", "result b failed", "run_end"}));
  const run_summary& summary = *outcome;
  ASSERT_EQ(summary.failures.size(), 2u);
  EXPECT_EQ(summary.failures[0].captured_output, "");
  EXPECT_EQ(summary.failures[0].failure_message, "panicked after reporting success");
  EXPECT_FALSE(summary.failures[1].failure_message.has_value());
}

TEST(scheduler, captured_output_goes_to_the_writer_and_then_to_its_summary_list) {
  run_fixture f;
  f.launcher.scripts["passes"].output = "p\n";
  f.launcher.scripts["fails"].body = [] { return case_outcome::failed; };
  f.launcher.scripts["fails"].output = "f\n";
  f.launcher.scripts["late"].thread_ends_by_abort = true;
  f.launcher.scripts["late"].output = "l\n";
  f.launcher.scripts["slow"].body = [] { return case_outcome::time_limit_failed; };
  f.launcher.scripts["slow"].output = "s\n";
  auto outcome = f.run(cases_named({"passes", "fails", "late", "slow"}));
  ASSERT_TRUE(outcome);
  // These are the copies taken during case_result. The summary checks below then show that the
  // same text was moved on into the list that fits each outcome, with the time-limit failure kept
  // apart from the other failures.
  EXPECT_EQ(f.writer.outputs,
            (std::map<std::string, std::string>{
                {"passes", "p\n"}, {"fails", "f\n"}, {"late", "l\n"}, {"slow", "s\n"}}));
  const run_summary& summary = *outcome;
  ASSERT_EQ(summary.passes.size(), 1u);
  EXPECT_EQ(summary.passes[0].captured_output, "p\n");
  ASSERT_EQ(summary.failures.size(), 2u);
  EXPECT_EQ(summary.failures[0].captured_output, "f\n");
  EXPECT_EQ(summary.failures[1].captured_output, "l\n");
  EXPECT_EQ(summary.failures[1].failure_message, "panicked after reporting success");
  ASSERT_EQ(summary.time_limit_failures.size(), 1u);
  EXPECT_EQ(summary.time_limit_failures[0].captured_output, "s\n");
}

TEST(scheduler, ignored_cases_complete_without_a_thread) {
  run_fixture f;
  f.settings.worker_count = 4;
  auto cases = cases_named({"a", "b"});
  cases[0].ignored = true;
  auto outcome = f.run(cases);
  EXPECT_EQ(f.launcher.launched, std::vector<std::string>{"b"});
  EXPECT_EQ(outcome->ignored_count, 1u);

  run_fixture only_benchmarks;  // benchmark mode without ordinary cases
  // Ordinary cases now get a start and an ignored result without reaching the launcher. Benchmarks
  // are started regardless of this setting, so bench is the one launch.
  only_benchmarks.settings.run_cases = false;
  auto bench = cases_named({"bench"});
  bench[0].measured = true;
  only_benchmarks.launcher.scripts["bench"].body = [] { return case_outcome::measured; };
  auto second = only_benchmarks.run(cases_named({"a", "b"}), bench);
  EXPECT_EQ(only_benchmarks.launcher.launched, std::vector<std::string>{"bench"});
  EXPECT_EQ(only_benchmarks.writer.events,
            (std::vector<std::string>{"run_start 3", "start a", "result a ignored", "start b",
                                      "result b ignored", "start bench", "result bench measured",
                                      "run_end"}));
  EXPECT_EQ(second->ignored_count, 2u);
  EXPECT_EQ(second->measured_count, 1u);
}

TEST(scheduler, first_io_error_ends_the_run_without_run_end) {
  // One failure point for each stage: before any case, at a start, at a result, and at the very
  // end. A failed "start b" returns before b is put among the running cases or launched.
  for (std::string failing : {"run_start 2", "start b", "result a passed", "run_end"}) {
    run_fixture f;
    f.writer.fail_at = failing;
    auto outcome = f.run(cases_named({"a", "b"}));
    ASSERT_FALSE(outcome) << failing;
    EXPECT_EQ(outcome.failure().description, "disk full");
    EXPECT_TRUE(f.writer.events.empty() || f.writer.events.back() != "run_end");
    if (failing == "run_start 2") {
      EXPECT_TRUE(f.writer.events.empty());
      EXPECT_TRUE(f.launcher.launched.empty()) << "no case starts after a failed run_start";
    }
  }
}

}  // namespace
}  // namespace docket

namespace docket {
namespace {

/// A body that gives `outcomes` in turn, one a launch, and passes once they run out.
std::function<case_outcome()> in_turn(std::vector<case_outcome> outcomes) {
  // Each launch copies the script and its body, so an index stored in the body itself would start
  // again at 0 in every copy. The copies share this counter instead, and it is atomic because each
  // launch uses it on a new thread.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return [outcomes = std::move(outcomes), next] {
    const std::size_t index = (*next)++;
    return index < outcomes.size() ? outcomes[index] : case_outcome::passed;
  };
}

TEST(scheduler_attempts, each_case_runs_its_attempts_and_is_reported_once_after_the_last) {
  constexpr case_outcome ok = case_outcome::passed;
  constexpr case_outcome bad = case_outcome::failed;
  struct sample {
    const char* what;
    attempt_policy policy;
    std::vector<case_outcome> outcomes;
    std::vector<std::string> events;  ///< between "start a" and "run_end"
    std::size_t failed_count;
    // Failed attempts before the last one. The last attempt is the result itself, so the sample
    // that ends with "result a failed #2" after one pass expects 0.
    std::size_t failed_attempts;
  };
  // Policies list repeat, retries and verdict. Traced for {3, 1, pass} with pass, fail, pass:
  // attempt 1 passes and 1 < 3, so another follows; attempt 2 is the first failure and one retry
  // is allowed; attempt 3 passes, which ends the case as flaky with one earlier failure.
  const sample samples[] = {
      {"repeat stops at the first failure",
       {3, 0, flaky_verdict::fail},
       {ok, bad, ok},
       {"attempt a passed #1", "result a failed #2"},
       1,
       0},
      {"repeat runs every attempt while they pass",
       {3, 0, flaky_verdict::fail},
       {},
       {"attempt a passed #1", "attempt a passed #2", "result a passed #3"},
       0,
       0},
      {"a retry that passes makes the case flaky, failed by default",
       {1, 2, flaky_verdict::fail},
       {bad, ok},
       {"attempt a failed #1", "result a failed_with_message #2 flaky"},
       1,
       1},
      {"a flaky case passes when the policy lets it",
       {1, 2, flaky_verdict::pass},
       {bad, bad, ok},
       {"attempt a failed #1", "attempt a failed #2", "result a passed #3 flaky"},
       0,
       2},
      {"a case that fails every retry fails",
       {1, 2, flaky_verdict::pass},
       {bad, case_outcome::time_limit_failed, bad},
       {"attempt a failed #1", "attempt a time_limit_failed #2", "result a failed #3"},
       1,
       2},
      {"retries follow the failure a repeat ends at",
       {3, 1, flaky_verdict::pass},
       {ok, bad, ok},
       {"attempt a passed #1", "attempt a failed #2", "result a passed #3 flaky"},
       0,
       1},
      {"a case that passes at once runs once",
       {1, 2, flaky_verdict::fail},
       {},
       {"result a passed #1"},
       0,
       0},
  };
  for (const sample& entry : samples) {
    SCOPED_TRACE(entry.what);
    run_fixture f;
    f.settings.attempts = entry.policy;
    f.launcher.scripts["a"].body = in_turn(entry.outcomes);
    auto outcome = f.run(cases_named({"a"}));
    ASSERT_TRUE(outcome);
    std::vector<std::string> expected{"run_start 1", "start a"};
    expected.insert(expected.end(), entry.events.begin(), entry.events.end());
    expected.push_back("run_end");
    EXPECT_EQ(f.writer.events, expected);
    // Each attempt was launched as itself.
    std::vector<std::optional<std::size_t>> numbers;
    // Every attempt yields one line, either an attempt or the final result, so the number of
    // expected lines is also the number of launches, numbered from 1.
    for (std::size_t n = 1; n <= entry.events.size(); ++n) numbers.emplace_back(n);
    EXPECT_EQ(f.launcher.attempts, numbers);
    // Counted once, whatever the number of attempts.
    EXPECT_EQ(outcome->failed_count, entry.failed_count);
    // Holds because there is a single case and failed_count is 0 or 1, so the unsigned subtraction
    // cannot wrap.
    EXPECT_EQ(outcome->passed_count, 1 - entry.failed_count);
    EXPECT_EQ(f.writer.results["a"].failed_attempts.size(), entry.failed_attempts);
  }
}

TEST(scheduler_attempts, failed_attempts_keep_their_own_output_in_the_result_and_summary) {
  run_fixture f;
  f.settings.attempts = attempt_policy{1, 2, flaky_verdict::fail};
  auto attempt = std::make_shared<std::atomic<int>>(0);
  f.launcher.scripts["a"].body = [attempt] {
    // The counter becomes 1, 2 and 3 over the launches: the first two fail and the third passes,
    // using up exactly the two retries.
    return ++*attempt < 3 ? case_outcome::failed : case_outcome::passed;
  };
  f.launcher.scripts["a"].output = "out";
  auto outcome = f.run(cases_named({"a", "b"}));
  ASSERT_TRUE(outcome);
  const completed_case& result = f.writer.results["a"];
  ASSERT_EQ(result.failed_attempts.size(), 2u);
  EXPECT_EQ(result.failed_attempts[0].attempt, 1u);
  EXPECT_EQ(result.failed_attempts[1].attempt, 2u);
  EXPECT_EQ(result.failed_attempts[1].captured_output, "out");
  EXPECT_EQ(result.failure_message,
            "flaky: attempts 1 to 2 failed, attempt 3 passed (DOCKET_FLAKY=pass lets a flaky case "
            "pass)");
  // The failures list holds each failed attempt, then the case's result.
  ASSERT_EQ(outcome->failures.size(), 3u);
  EXPECT_EQ(outcome->failures[0].attempt, 1u);
  EXPECT_EQ(outcome->failures[2].attempt, 3u);
  EXPECT_EQ(outcome->failures[2].failure_message, result.failure_message);
  EXPECT_EQ(outcome->failed_count, 1u);
  EXPECT_EQ(outcome->passed_count, 1u);
  // The other case ran once, as the first attempt of its own.
  EXPECT_EQ(f.writer.results["b"].attempt, 1u);
}

TEST(scheduler_attempts,
     a_flaky_pass_keeps_its_failed_attempts_apart_and_a_flaky_fail_with_its_failures) {
  struct sample {
    flaky_verdict flaky;
    std::vector<std::optional<std::size_t>> flaky_passes;  ///< the attempts kept, in order
    std::vector<std::optional<std::size_t>> failures;
  };
  for (const sample& entry :
       {sample{flaky_verdict::pass, {1, 2}, {}}, sample{flaky_verdict::fail, {}, {1, 2, 3}}}) {
    SCOPED_TRACE(entry.flaky == flaky_verdict::pass ? "pass" : "fail");
    run_fixture f;
    f.settings.attempts = attempt_policy{1, 2, entry.flaky};
    f.launcher.scripts["a"].body = in_turn({case_outcome::failed, case_outcome::failed});
    f.launcher.scripts["a"].output = "out";
    auto outcome = f.run(cases_named({"a", "b"}));
    ASSERT_TRUE(outcome);
    const auto attempts_of = [](const std::vector<kept_output>& list) {
      std::vector<std::optional<std::size_t>> numbers;
      for (const kept_output& kept : list) {
        // Checked inside the helper so that b, which passes at once, is shown to be in neither
        // list. With the pass verdict the passing third attempt of a goes to the ordinary passes,
        // hence {1, 2}; with the fail verdict it joins the failures, hence {1, 2, 3}.
        EXPECT_EQ(kept.record.name, "a");
        EXPECT_EQ(kept.captured_output, "out");
        numbers.push_back(kept.attempt);
      }
      return numbers;
    };
    EXPECT_EQ(attempts_of(outcome->flaky_passes), entry.flaky_passes);
    EXPECT_EQ(attempts_of(outcome->failures), entry.failures);
  }
}

TEST(scheduler_attempts, fail_fast_stops_at_a_case_that_fails_but_not_at_its_attempts) {
  struct sample {
    flaky_verdict flaky;
    std::vector<std::string> launched;
  };
  for (const sample& entry :
       {sample{flaky_verdict::pass, {"a", "a", "b"}}, sample{flaky_verdict::fail, {"a", "a"}}}) {
    run_fixture f;
    f.settings.fail_fast = true;
    // One run and one retry. A failure that a retry follows does not stop the run, so a is
    // launched twice in both samples. The verdict is applied before the fail-fast check: a flaky
    // pass lets b start, while a flaky failure stops the run first.
    f.settings.attempts = attempt_policy{1, 1, entry.flaky};
    f.launcher.scripts["a"].body = in_turn({case_outcome::failed});
    ASSERT_TRUE(f.run(cases_named({"a", "b"})));
    EXPECT_EQ(f.launcher.launched, entry.launched);
  }
}

TEST(scheduler_attempts, parallel_cases_run_their_attempts_side_by_side) {
  run_fixture f;
  f.settings.worker_count = 2;
  f.settings.attempts = attempt_policy{2, 0, flaky_verdict::fail};
  auto outcome = f.run(cases_named({"a", "b", "c"}));
  ASSERT_TRUE(outcome);
  // 3 cases with 2 attempts each give 6 launches. The event order is left unchecked because it
  // depends on which thread delivers first.
  EXPECT_EQ(f.launcher.launched.size(), 6u);
  EXPECT_EQ(outcome->passed_count, 3u);
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(f.writer.results[name].attempt, 2u) << name;
}

TEST(scheduler_attempts, ignored_cases_and_benchmarks_run_once_without_attempts) {
  run_fixture f;
  f.settings.attempts = attempt_policy{3, 0, flaky_verdict::fail};
  std::vector<planned_case> cases = cases_named({"skipped"});
  cases[0].ignored = true;
  std::vector<planned_case> benchmarks = cases_named({"bench"});
  benchmarks[0].measured = true;
  f.launcher.scripts["bench"].body = [] { return case_outcome::measured; };
  ASSERT_TRUE(f.run(std::move(cases), std::move(benchmarks)));
  // The single entry belongs to the benchmark, launched without an attempt number; the ignored
  // case does not reach the launcher. The result lines below accordingly carry no # suffix,
  // although the policy asks for 3 repeats.
  EXPECT_EQ(f.launcher.attempts, (std::vector<std::optional<std::size_t>>{std::nullopt}));
  EXPECT_EQ(f.writer.events,
            (std::vector<std::string>{"run_start 2", "start skipped", "result skipped ignored",
                                      "start bench", "result bench measured", "run_end"}));
}

}  // namespace
}  // namespace docket
