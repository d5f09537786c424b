#include "runner/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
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
    signal.wait_for(lock, 1ms);
  }
  void advance(std::chrono::nanoseconds by) { offset_ += by.count(); }

 private:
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
    outputs[std::string(c.planned.record.name)] = c.captured_output;
    return note("result " + std::string(c.planned.record.name) + " " + word(c.outcome));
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
  std::string fail_at;                               ///< the event that returns an I/O error
  std::function<void(const std::string&)> on_event;  ///< called after each recorded event

 private:
  io_status note(std::string event) {
    if (!fail_at.empty() && event == fail_at) return io_error{"disk full"};
    events.push_back(std::move(event));
    if (on_event) on_event(events.back());
    return os::success();
  }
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
    attempts.push_back(attempt);
    launched.push_back(std::string(planned.record.name));
    script s = scripts[std::string(planned.record.name)];
    std::thread thread([ticket, planned, queue, body = s.body, output = s.output] {
      completed_case done;
      done.planned = planned;
      done.outcome = body();
      done.captured_output = output;
      queue->deliver({ticket, std::move(done)});
    });
    return std::make_unique<handle>(std::move(thread), s.thread_ends_by_abort);
  }

  std::map<std::string, script> scripts;
  std::vector<std::string> launched;
  std::vector<std::optional<std::size_t>> attempts;  ///< the attempt of each launch, in order

 private:
  class handle final : public case_handle {
   public:
    handle(std::thread t, bool aborted) : thread_(std::move(t)), aborted_(aborted) {}
    ~handle() override {
      if (thread_.joinable()) thread_.detach();
    }
    bool join() override {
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
  std::shared_future<void> waiter = opened.get_future().share();
};

std::vector<planned_case> cases_named(std::initializer_list<std::string_view> names) {
  std::vector<planned_case> cases;
  for (std::string_view name : names) {
    planned_case entry;
    entry.record.name = name;
    cases.push_back(entry);
  }
  return cases;
}

struct run_fixture {
  manual_clock clock;
  writer_list writers;
  recording_writer& writer = writers.add(std::make_unique<recording_writer>());
  scripted_launcher launcher;
  schedule_settings settings;

  io_result<run_summary> run(std::vector<planned_case> cases,
                             std::vector<planned_case> benchmarks = {}) {
    run_plan plan;
    plan.cases = std::move(cases);
    plan.benchmarks = std::move(benchmarks);
    return execute_run(std::move(plan), clock.now(), settings, launcher, writers, clock);
  }
};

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
    clock.advance(45s);  // exactly at the notice time
    hold->waiter.wait();
    return case_outcome::passed;
  };
  f.writer.on_event = [hold, &clock](const std::string& event) {
    if (event != "slow slow 45s") return;
    clock.advance(10min);  // long past the notice time: still no second notice
    std::this_thread::sleep_for(5ms);
    hold->opened.set_value();
  };
  auto outcome = f.run(cases_named({"slow"}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(f.writer.events, (std::vector<std::string>{"run_start 1", "start slow", "slow slow 45s",
                                                       "result slow passed", "run_end"}));
  EXPECT_GE(outcome->elapsed, std::chrono::nanoseconds(10min + 45s));
}

TEST(scheduler, no_slow_notice_before_the_notice_time_or_in_sequential_mode) {
  struct sample {
    std::size_t workers;
    std::chrono::nanoseconds takes;
  };
  for (sample s : {sample{2, 59s}, sample{2, 59'999'999'999ns}, sample{1, 10min}}) {
    run_fixture f;
    f.settings.worker_count = s.workers;
    manual_clock& clock = f.clock;
    f.launcher.scripts["case"].body = [&clock, s] {
      clock.advance(s.takes);
      return case_outcome::passed;
    };
    f.run(cases_named({"case"}));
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
  auto outcome = f.run(cases_named({"a", "b", "c"}), cases_named({"bench"}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(f.writer.events, (std::vector<std::string>{"run_start 4", "start a", "start b",
                                                       "result a failed", "run_end"}));
  EXPECT_EQ(f.launcher.launched, (std::vector<std::string>{"a", "b"}));
  const run_summary& summary = *outcome;
  EXPECT_EQ(summary.total, 4u);
  EXPECT_EQ(summary.passed_count + summary.failed_count + summary.ignored_count, 1u);
  // The abandoned case delivers after the run ended; that delivery is dropped quietly.
  hold->opened.set_value();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(f.writer.events.size(), 5u);
}

TEST(scheduler, late_abort_after_passing_fails_the_case_with_a_note) {
  run_fixture f;
  f.launcher.scripts["a"].thread_ends_by_abort = true;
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
