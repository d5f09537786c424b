/*
 * Checks the end of a run at two levels. First a recorder stands in for the process, so that the
 * steps of each ending and their order can be compared as lists of names, and the statuses are
 * compared as values. Then real ends are taken in child processes through end_run. The fixture
 * lays out a folder with a marker and a tracked file before the child ends, and the parent judges
 * the end by the child's exit and by which files are left in that folder.
 */
#include "runner/run_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/children.h"
#include "os/filesystem.h"
#include "os/interrupt.h"
#include "os/testing/stop_requests.h"
#include "runner/bazel_protocol.h"
#include "runner/run_record/run_record.h"
#include "testing/scratch_folder.h"
#include "testing/wait_until.h"

namespace {

using docket::run_ending;

/// Records every step it is asked to take, by name.
class recorded_run_end final : public docket::run_end_work {
 public:
  explicit recorded_run_end(bool stop_came_first) : stop_came_first_(stop_came_first) {}

  // The answer is fixed at construction, so a row can play a stop that came first without a real
  // request.
  bool refuse_later_stop_requests() override {
    steps.push_back("decide");
    return !stop_came_first_;
  }
  // Returns, unlike the process's own, so a step wrongly taken after yielding would show up in the
  // list.
  void yield_to_stop_request() override { steps.push_back("yield"); }
  // The words are not called, only noted when there are some: an empty function leaves no "say" in
  // the list.
  void say(const docket::run_end_words& words) override {
    if (words.say) steps.push_back("say");
  }
  void remove_premature_exit_marker() override { steps.push_back("remove marker"); }
  void report_infrastructure_failure(std::string_view why) override {
    steps.push_back("tell bazel: " + std::string(why));
  }
  // Runs the undo on every call and notes itself first, so the steps taken inside it follow "once"
  // in the list, and a second call would show as a second set.
  void once(const std::function<void()>& undo) override {
    steps.push_back("once");
    undo();
  }
  void close_publication() override { steps.push_back("close publication"); }
  void record_stopped_launches() override { steps.push_back("record stopped launches"); }
  void end_children() override { steps.push_back("end children"); }
  void take_undos() override { steps.push_back("take undos"); }
  void wait_for_last_words() override { steps.push_back("wait for last words"); }
  void flush_standard_streams() override { steps.push_back("flush"); }
  // Drops the ending it is given; the statuses have a test of their own below.
  void leave(run_ending) override { steps.push_back("leave"); }

  std::vector<std::string> steps;

 private:
  bool stop_came_first_;
};

TEST(run_end, each_ending_takes_its_steps_in_the_one_order) {
  using steps = std::vector<std::string>;
  // Shared by the endings of the run's own that undo. The stopped row spells its steps out,
  // because recording the launches falls between closing publication and ending the children.
  const steps undo = {"once", "close publication", "end children", "take undos"};
  // Strings the parts together in order: for a crash, 2 steps, the 4 of the undo and 2 more give a
  // list of 8.
  auto join = [](std::initializer_list<steps> parts) {
    steps joined;
    for (const steps& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
  };
  struct row {
    run_ending how;
    bool stop_came_first;
    steps expected;
  };
  const row rows[] = {
      {run_ending::completed, false, {"decide", "say", "remove marker", "flush", "leave"}},
      {run_ending::completed_with_failures, false,
       join({{"decide", "say", "remove marker"}, undo, {"flush", "leave"}})},
      {run_ending::refused, false,
       join({{"decide", "say", "tell bazel: why"}, undo, {"flush", "leave"}})},
      {run_ending::failed_to_report, false,
       join({{"decide", "say", "tell bazel: why"}, undo, {"flush", "leave"}})},
      {run_ending::aborted, false,
       join({{"decide", "say", "tell bazel: why"}, undo, {"flush", "leave"}})},
      {run_ending::crashed, false, join({{"decide", "say"}, undo, {"flush", "leave"}})},
      // A stop decides nothing: it began before its work was asked for.
      // A stop has its launches record their tools before it ends them.
      {run_ending::stopped,
       false,
       {"say", "once", "close publication", "record stopped launches", "end children", "take undos",
        "wait for last words", "flush", "leave"}},
      // A stop that came first takes over every other end, before a word is said.
      {run_ending::completed, true, {"decide", "yield"}},
      {run_ending::completed_with_failures, true, {"decide", "yield"}},
      {run_ending::refused, true, {"decide", "yield"}},
      {run_ending::failed_to_report, true, {"decide", "yield"}},
      {run_ending::aborted, true, {"decide", "yield"}},
      {run_ending::crashed, true, {"decide", "yield"}},
  };
  for (const row& r : rows) {
    // The ending is shown as its place in run_ending, counted from 0: "ending 3, a stop came
    // first" is the refused row.
    SCOPED_TRACE(testing::Message() << "ending " << static_cast<int>(r.how)
                                    << (r.stop_came_first ? ", a stop came first" : ""));
    recorded_run_end work(r.stop_came_first);
    // Every row gets both a last word and a reason, so a row without "tell bazel" shows that the
    // ending decides it, not a missing reason.
    docket::take_run_end_steps(r.how, docket::run_end_words{[] {}, "why"}, work);
    EXPECT_EQ(work.steps, r.expected);
  }
}

TEST(run_end, the_status_is_the_endings_own) {
  EXPECT_EQ(docket::exit_status_of(run_ending::completed), 0);
  for (run_ending how : {run_ending::completed_with_failures, run_ending::refused,
                         run_ending::failed_to_report, run_ending::aborted}) {
    EXPECT_EQ(docket::exit_status_of(how), 101) << static_cast<int>(how);
  }
  EXPECT_EQ(docket::exit_status_of(run_ending::stopped), std::nullopt);
  EXPECT_EQ(docket::exit_status_of(run_ending::crashed), std::nullopt);
}

/// A folder of its own for one test, with a placed premature-exit marker, a file the run
/// tracks for an undo and a path for Bazel's infrastructure-failure file.
class process_run_end : public ::testing::Test {
 protected:
  void SetUp() override {
    const os::result<std::string> base = intake_testing::temporary_folder();
    ASSERT_TRUE(base.ok());
    // Named after the test alone, with no process id: a death test's child may run the test again
    // from its start, and must then come to the same folder as the parent that checks it.
    folder_ =
        os::join_path(*base, std::string("run_end_test_") +
                                 testing::UnitTest::GetInstance()->current_test_info()->name());
    (void)os::remove_tree(folder_);
    ASSERT_TRUE(os::create_directory(folder_).ok());
    places.infrastructure_failure_file = at("infrastructure");
    auto marker = docket::place_premature_exit_marker(at("premature"));
    // Placing can succeed without a marker, so both the result and the path in it are checked.
    ASSERT_TRUE(marker.ok() && marker->has_value());
    places.premature_exit_marker = *marker;
    ASSERT_TRUE(os::write_file(tracked(), "made by the run").ok());
  }
  void TearDown() override { (void)os::remove_tree(folder_); }

  std::string at(std::string_view name) const { return os::join_path(folder_, name); }
  std::string tracked() const { return at("tracked"); }

  /// In the dying process: tracks the undo of tracked(), then ends the run.
  [[noreturn]] void end_with(run_ending how) const {
    (void)docket::track_undo([path = tracked()] { return os::remove_file(path).ok(); }).release();
    // The token was released above, not dropped, so the undo is still in the record when the run
    // ends. It waits for no owner, so a stop takes it at once.
    docket::end_run(how, places,
                    docket::run_end_words{[] { std::fputs("last words\n", stderr); }, "why"});
  }

  // False too when the file is missing or cannot be read; the line break after the reason is part
  // of what is expected.
  bool infrastructure_failure_told() const {
    const os::result<std::string> told = os::read_file(at("infrastructure"));
    return told.ok() && *told == "why\n";
  }

  docket::run_end_places places;

 private:
  std::string folder_;
};

TEST_F(process_run_end, a_clean_run_removes_its_marker_and_undoes_nothing) {
  EXPECT_EXIT(end_with(run_ending::completed), testing::ExitedWithCode(0), "last words");
  EXPECT_FALSE(os::path_exists(at("premature")));
  // The undo was still in the record, so the file's survival shows that a clean end takes none.
  EXPECT_TRUE(os::path_exists(tracked()));
  EXPECT_FALSE(os::path_exists(at("infrastructure")));
}

TEST_F(process_run_end, a_run_with_a_failure_removes_its_marker_and_undoes_what_is_left) {
  EXPECT_EXIT(end_with(run_ending::completed_with_failures), testing::ExitedWithCode(101), "");
  EXPECT_FALSE(os::path_exists(at("premature")));
  EXPECT_FALSE(os::path_exists(tracked()));
  EXPECT_FALSE(os::path_exists(at("infrastructure")));
}

TEST_F(process_run_end, an_infrastructure_failure_keeps_the_marker_and_tells_bazel) {
  for (run_ending how : {run_ending::refused, run_ending::failed_to_report, run_ending::aborted}) {
    SCOPED_TRACE(static_cast<int>(how));
    // The ending before this one undid the file and wrote its reason, so both are reset; otherwise
    // the checks below could pass on what an earlier round left.
    ASSERT_TRUE(os::write_file(tracked(), "made by the run").ok());
    (void)os::remove_file(at("infrastructure"));
    EXPECT_EXIT(end_with(how), testing::ExitedWithCode(101), "last words");
    EXPECT_TRUE(os::is_regular_file(at("premature")));
    EXPECT_FALSE(os::path_exists(tracked()));
    EXPECT_TRUE(infrastructure_failure_told());
  }
}

TEST_F(process_run_end, a_crash_undoes_what_is_left_and_aborts) {
  // A crash has no status to compare, so any unsuccessful end is accepted here, along with the
  // last words.
  EXPECT_DEATH(end_with(run_ending::crashed), "last words");
  EXPECT_TRUE(os::is_regular_file(at("premature")));
  EXPECT_FALSE(os::path_exists(tracked()));
  EXPECT_FALSE(os::path_exists(at("infrastructure")));
}

#ifndef _WIN32
// Two threads meet here: the request's work ends the run, while the main thread waits for the
// request to show and then yields, which is what the stop's wait for the last words looks for. The
// watch has to be in place before the signal is sent, or the signal's default action would end the
// child with nothing undone.
TEST_F(process_run_end, a_stop_undoes_what_is_left_and_ends_as_the_request_would) {
  EXPECT_EXIT(
      {
        ASSERT_TRUE(os::watch_for_interrupts([this] { end_with(run_ending::stopped); }).ok());
        ASSERT_TRUE(intake_testing::send_stop_request(os::current_process_id(),
                                                      intake_testing::stop_request::interrupt)
                        .ok());
        // The main thread's way out, once the stop has begun: its last words are said.
        ASSERT_TRUE(intake_testing::wait_until([] { return os::stop_was_requested(); }));
        os::yield_to_stop_request();
      },
      testing::KilledBySignal(SIGINT), "");
  EXPECT_TRUE(os::is_regular_file(at("premature")));
  // A plain SIGINT would satisfy the exit check as well; the missing file is what shows that the
  // undo ran before the process went.
  EXPECT_FALSE(os::path_exists(tracked()));
  EXPECT_FALSE(os::path_exists(at("infrastructure")));
}
#endif

}  // namespace
