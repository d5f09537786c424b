// Black-box tests of what the environment adds to a run: report files written beside the
// console report, shards, and a test harness's filter and marker files. The fixture suite is
// started as a child process.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/environment.h"
#include "os/filesystem.h"
#include "os/process.h"
#include "os/testing/awkward_trees.h"
#include "runner/testing/fixture_runs.h"
#include "testing/guarded_child.h"
#include "testing/read_to_end.h"
#include "testing/scratch_folder.h"
#include "testing/wait_until.h"

namespace {

using fixture_runs::finished_run;
using fixture_runs::output_mode;
using fixture_runs::run_fixture;

/// A folder of its own for one test, removed afterwards.
class environment_runs : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test goes on without its
  // folder.
  void SetUp() override {
    const os::result<std::string> base = intake_testing::temporary_folder();
    ASSERT_TRUE(base.ok());
    // The name joins the test's own name with a steady clock reading, so that tests running at the
    // same time, or a folder left by an earlier run, do not get in each other's way.
    folder_ = os::join_path(
        *base, std::string("environment_runs_test_") +
                   testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    ASSERT_TRUE(os::create_directory(folder_).ok());
  }
  // The result is dropped on purpose: a folder that cannot be removed does not turn a passed test
  // into a failed one.
  void TearDown() override { (void)os::remove_tree(folder_); }
  std::string at(std::string_view name) const { return os::join_path(folder_, name); }

  // Reports an unreadable file without stopping the test, since an ASSERT cannot be used in a
  // function that returns a value. The caller then goes on with an empty string, which its own
  // comparison usually rejects as well.
  std::string read(const std::string& path) const {
    auto bytes = os::read_file(path);
    EXPECT_TRUE(bytes.ok()) << path;
    return bytes.ok() ? *bytes : std::string();
  }

 private:
  std::string folder_;
};

/// The event stream with its elapsed times hidden: the only bytes two runs may differ in.
std::string without_times(const std::string& json) {
  // The number may have a fraction and an exponent: both `"exec_time": 0.0012` and `"exec_time":
  // 1.2e-3` become `"exec_time": T`. The rest of the stream stays as it is and is compared byte
  // for byte.
  return std::regex_replace(json, std::regex(R"("exec_time": [0-9.e+-]+)"), "\"exec_time\": T");
}

/// The names of the cases a JSON-lines run started or a JSON-lines listing listed, in order.
std::vector<std::string> names_in(const std::string& json) {
  std::vector<std::string> names;
  // Only the started and discovered events match, so a case is not counted again for its later
  // events. The raw string needs its `re` delimiter because the pattern itself contains `)"`,
  // which would end a plain one.
  const std::regex named(
      R"re(\{ "type": "(?:test|benchmark)", "event": "(?:started|discovered)", "name": "([^"]+)")re");
  // The iterator points into `json`, which has to stay alive and unchanged during the loop; a
  // default-made iterator marks the end. Group 1 is the name without its quotes, copied out into
  // the result.
  for (auto it = std::sregex_iterator(json.begin(), json.end(), named);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

// One worker keeps the order of the cases the same from run to run, which the byte comparisons
// rely on. `returns_failure_text` is among them, so a run of this list ends with status 101 and
// the reports have a failure to show.
const std::vector<std::string> report_cases = {"--test-threads",          "1",
                                               "--show-output",           "--exact",
                                               "passes_quietly",          "prints_and_passes",
                                               "returns_failure_text",    "ignored_with_note",
                                               "expects_abort_but_passes"};

// Takes `first` by value so that it can be extended and handed back while the caller's list stays
// unchanged. The order is kept: options given in `first` come before those in `then`.
std::vector<std::string> with(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

/// A fixture suite left running while the test looks at what it makes, its outputs read as
/// they come. Guarded: killed (as SIGKILL or TerminateProcess does) and reaped when the test
/// lets go of it, a failed assertion included.
class running_fixture {
 public:
  // A constructor cannot use ASSERT, so a failed start is recorded with EXPECT and leaves `child_`
  // null. A test has to check started() before it relies on the suite running.
  running_fixture(std::vector<std::string> arguments,
                  std::vector<os::environment_variable> environment) {
    os::child_spec spec;
    spec.program = fixture_runs::fixture_path();
    spec.arguments = std::move(arguments);
    spec.environment_overrides = fixture_runs::base_environment(std::move(environment));
    auto started = intake_testing::guarded_child::start(spec);
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.failure().message);
    if (!started.ok()) return;
    child_ = std::move(*started);
    // With its standard input closed the suite finds the end of input there and cannot wait for
    // text that the test never sends.
    child_->process().standard_input().close();
    // Each output has a thread of its own. Were they read one after the other, or only after the
    // end, a suite that fills the unread pipe would block and never finish.
    for (auto [stream_at, text_at] : {std::pair{&child_->process().standard_output(), &out_},
                                      std::pair{&child_->process().standard_error(), &err_}}) {
      // The structured bindings are copied to plain pointers first, because a lambda cannot
      // capture a structured binding before C++20.
      os::pipe_end* stream = stream_at;
      std::string* text = text_at;
      // The text is stored in one go once the stream has ended, so err() holds it only after
      // kill() or wait() has joined the readers.
      readers_.emplace_back([stream, text] { *text = intake_testing::read_to_end(*stream); });
    }
  }
  // The reader threads write through pointers to this object's `out_` and `err_`, so it has to
  // stay where it was made. Deleting the copy operations also keeps the compiler from supplying
  // moves.
  running_fixture(const running_fixture&) = delete;
  running_fixture& operator=(const running_fixture&) = delete;
  // Destroying a thread that is still joinable would terminate the test program; kill() joins the
  // readers through settle(). After an earlier kill() or wait() this does nothing more.
  ~running_fixture() { (void)kill(); }

  bool started() const { return child_ != nullptr; }
  /// Kills the suite and returns how it ended (a signal's number negated).
  int kill() { return child_ && !ended_ ? settle(child_->end()) : status_; }
  /// Waits for the suite to end and returns how it ended.
  int wait() { return child_ && !ended_ ? settle(child_->wait()) : status_; }
  const std::string& err() const { return err_; }

 private:
  // Shared end of kill() and wait(). The readers are joined first, so that the texts are complete
  // when either returns, and `ended_` keeps a later call from joining them a second time. A suite
  // ended by signal 9 gives -9, one that exits with 101 gives 101; when the end could not be
  // learned the status stays -1.
  int settle(const os::result<intake_testing::program_end>& ended) {
    for (std::thread& reader : readers_) reader.join();
    ended_ = true;
    if (ended.ok()) {
      const os::exit_status& status = ended->status;
      status_ = status.signal != 0 ? -status.signal : static_cast<int>(status.code);
    }
    return status_;
  }

  // Null when the start failed; kill() and wait() then return the initial -1 without touching a
  // process.
  std::unique_ptr<intake_testing::guarded_child> child_;
  std::vector<std::thread> readers_;
  std::string out_, err_;
  bool ended_ = false;
  int status_ = -1;
};

/// The staging files in `folder`.
std::vector<std::string> staging_files_in(const std::string& folder) {
  // Gives bare names and not paths. A folder that cannot be listed is recorded as a failure and
  // gives an empty list, so callers that expect a certain count fail there too.
  std::vector<std::string> staging;
  const auto names = os::list_directory(folder);
  EXPECT_TRUE(names.ok()) << folder;
  if (!names.ok()) return staging;
  for (const std::string& name : *names) {
    if (name.find(".partial-") != std::string::npos) staging.push_back(name);
  }
  return staging;
}

TEST_F(environment_runs, report_files_hold_what_the_formats_print) {
  const std::string junit = at("intake.xml");
  const std::string bazel_xml = at("test.xml");
  const std::string json = at("intake.json");
  ASSERT_TRUE(os::write_file(junit, "an older report, longer than the new one will be").ok());

  // One run writes all three reports beside its console output; the two runs below print the same
  // cases in each format, and their standard output is what the files have to hold.
  const finished_run console = run_fixture(
      with({"-q"}, report_cases),
      {{"DOCKET_JUNIT_FILE", junit}, {"XML_OUTPUT_FILE", bazel_xml}, {"DOCKET_JSON_FILE", json}});
  EXPECT_EQ(console.status, 101);
  // rfind with position 0 looks only at the start of the text, so this asks whether the output
  // begins with the line; the same idiom is used throughout these tests.
  EXPECT_EQ(console.out.rfind("\nrunning 5 tests\n", 0), 0u) << console.out;

  const finished_run xml_run =
      run_fixture(with({"-Zunstable-options", "--format", "junit"}, report_cases));
  const finished_run json_run =
      run_fixture(with({"-Zunstable-options", "--format", "json"}, report_cases));
  EXPECT_EQ(xml_run.status, 101);
  EXPECT_EQ(json_run.status, 101);
  // Without this check two empty or broken outputs could agree with each other and pass the
  // comparisons below.
  ASSERT_NE(xml_run.out.find("<testcase"), std::string::npos) << xml_run.out;
  EXPECT_EQ(read(junit), xml_run.out);
  EXPECT_EQ(read(bazel_xml), xml_run.out);
  EXPECT_EQ(without_times(read(json)), without_times(json_run.out));
  // Counts the started cases, which shows that the two JSON streams do not agree merely by both
  // being empty.
  EXPECT_EQ(names_in(read(json)).size(), 5u) << read(json);
}

TEST_F(environment_runs, a_report_file_that_fails_ends_the_run_and_is_not_left) {
  const std::string prefix = "error: io error when listing tests: report file \"";
  // The folder is never created, so the report file cannot be made whatever rights the test runs
  // with.
  const std::string missing = os::join_path(at("no_such_folder"), "intake.xml");
  const finished_run uncreatable =
      run_fixture({"passes_quietly"}, {{"DOCKET_JUNIT_FILE", missing}});
  EXPECT_EQ(uncreatable.status, 101);
  // Nothing at all on standard output: the run gave up before it announced its cases.
  EXPECT_EQ(uncreatable.out, "");
  EXPECT_EQ(uncreatable.err.rfind(prefix, 0), 0u) << uncreatable.err;
  EXPECT_NE(uncreatable.err.find("intake.xml\": "), std::string::npos) << uncreatable.err;

  // Standard output fails mid-run: the half-written files go, whatever stood there before.
  const std::string junit = at("intake.xml");
  const std::string json = at("intake.json");
  // Whether the run meets the closed pipe depends on timing, so the test tries up to 20 times and
  // returns after the first run that did. The older report is written afresh for each try, since a
  // run that finished has replaced it.
  for (int tries = 0; tries < 20; ++tries) {
    ASSERT_TRUE(os::write_file(junit, "an older report").ok());
    const finished_run closed =
        run_fixture({"passes_quietly"}, {{"DOCKET_JUNIT_FILE", junit}, {"DOCKET_JSON_FILE", json}},
                    output_mode::closed_early);
    // A run that wrote everything before the pipe was closed proves nothing: try again.
    if (closed.status == 0 && closed.err.empty()) continue;
    EXPECT_EQ(closed.status, 101);
    EXPECT_EQ(closed.err.rfind("error: io error when listing tests: ", 0), 0u) << closed.err;
    // The older report has to be gone as well: if it stayed, it could be taken for the result of
    // this run.
    EXPECT_FALSE(os::path_exists(junit));
    EXPECT_FALSE(os::path_exists(json));
    return;
  }
  // Reached only when all 20 runs finished before the pipe was closed. The test fails then,
  // because it has checked nothing.
  ADD_FAILURE() << "no run saw its standard output closed";
}

#ifndef _WIN32
TEST_F(environment_runs, devices_are_written_to_but_never_removed) {
  // Through links of the test's own, so that a fault removes a link and not a device.
  const std::string full = at("full");
  const std::string null = at("null");
  // On POSIX the link maker makes a symbolic link, which may name any kind of file.
  ASSERT_TRUE(intake_testing::create_directory_link("/dev/full", full).ok());
  ASSERT_TRUE(intake_testing::create_directory_link("/dev/null", null).ok());
  const finished_run run =
      run_fixture({"passes_quietly"}, {{"DOCKET_JSON_FILE", full}, {"DOCKET_JUNIT_FILE", null}});
  EXPECT_EQ(run.status, 101);
  // The message names the path as the setting gave it, the link, and not the device behind it.
  EXPECT_EQ(run.err, "error: io error when listing tests: report file \"" + full +
                         "\": No space left on device (os error 28)\n");
  EXPECT_TRUE(os::path_exists(full));
  EXPECT_TRUE(os::path_exists(null));

  // A run that ends well takes its marker file away; when the marker's path leads to a device, the
  // path has to survive even that.
  const finished_run marked = run_fixture({"passes_quietly"}, {{"TEST_PREMATURE_EXIT_FILE", null}});
  EXPECT_EQ(marked.status, 0) << marked.err;
  EXPECT_TRUE(os::path_exists(null));
}
#endif

TEST_F(environment_runs, one_file_under_two_names_is_a_refused_setting_before_any_case) {
  // The folder `sub` has to exist, or the path `sub/../r` used below would not resolve on POSIX.
  ASSERT_TRUE(os::create_directory(at("sub")).ok());
  const std::string xml = at("r");
  // Spelled differently from `xml` but leading to the same file, so comparing the two texts alone
  // would not find the clash.
  const std::string json = os::join_path(os::join_path(at("sub"), ".."), "r");
  struct sample {
    std::vector<std::string> arguments;
    std::vector<os::environment_variable> environment;
    std::string message;
  };
  std::vector<sample> samples = {
      {{"passes_quietly"},
       {{"DOCKET_JUNIT_FILE", xml}, {"DOCKET_JSON_FILE", json}},
       "DOCKET_JSON_FILE (`" + json + "`) is the file DOCKET_JUNIT_FILE (`" + xml +
           "`) names; name another file."},
      {{"--logfile", xml, "passes_quietly"},
       {{"DOCKET_JUNIT_FILE", json}},
       "DOCKET_JUNIT_FILE (`" + json + "`) is the file --logfile (`" + xml +
           "`) writes; name another file."},
  };
#ifndef _WIN32
  // A link to the report that is not made yet leads to it all the same.
  ASSERT_TRUE(intake_testing::create_directory_link(xml, at("link")).ok());
  // The link's target does not exist at this point, so the clash has to be found from where the
  // link leads and not by comparing two existing files.
  samples.push_back({{"passes_quietly"},
                     {{"DOCKET_JUNIT_FILE", xml}, {"DOCKET_JSON_FILE", at("link")}},
                     "DOCKET_JSON_FILE (`" + at("link") + "`) is the file DOCKET_JUNIT_FILE (`" +
                         xml + "`) names; name another file."});
#endif
  // Taken by reference and not const, because each sample gets the infrastructure variable added
  // before its run.
  for (sample& each : samples) {
    each.environment.push_back({"TEST_INFRASTRUCTURE_FAILURE_FILE", at("infrastructure")});
    const finished_run refused = run_fixture(each.arguments, each.environment);
    EXPECT_EQ(refused.status, 101) << each.message;
    EXPECT_EQ(refused.out.find("running"), std::string::npos) << refused.out;
    EXPECT_NE(refused.err.find("panicked at"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("\n" + each.message + "\n"), std::string::npos) << refused.err;
    // The file is compared whole and is not removed between samples, so each run has to replace
    // the line of the run before it and not add to it.
    EXPECT_EQ(read(at("infrastructure")), "refused setting: " + each.message + "\n");
    // Neither run may have made the report: the clash is refused before the file is put in place.
    EXPECT_FALSE(os::path_exists(xml)) << each.message;
  }
}

TEST_F(environment_runs, two_runs_on_the_same_report_files_each_leave_one_whole_report) {
  // Two suites at once, each taking a while, on the same three files: the files hold one
  // run's report each, never the bytes of both.
  const std::vector<std::string> cases = {"--test-threads", "1", "--exact", "passes_quietly",
                                          "takes_a_while"};
  // FIXTURE_SLEEP_MS has to stay the last entry: the reference runs below take `files.back()`
  // alone, to sleep as long without writing to the report files.
  const std::vector<os::environment_variable> files = {{"DOCKET_JUNIT_FILE", at("r.xml")},
                                                       {"XML_OUTPUT_FILE", at("test.xml")},
                                                       {"DOCKET_JSON_FILE", at("r.json")},
                                                       {"FIXTURE_SLEEP_MS", "300"}};
  finished_run first;
  // The two runs overlap because each takes at least one sleep of 300 ms. `first` belongs to the
  // thread until the join, and only then may the test read it.
  std::thread other([&] { first = run_fixture(cases, files); });
  const finished_run second = run_fixture(cases, files);
  other.join();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;

  // These runs get the sleep setting but none of the report variables, so they leave the files
  // under test alone and only print what a whole report looks like.
  const finished_run xml_run =
      run_fixture(with({"-Zunstable-options", "--format", "junit"}, cases), {files.back()});
  const finished_run json_run =
      run_fixture(with({"-Zunstable-options", "--format", "json"}, cases), {files.back()});
  // The XML report carries times too; both runs' are hidden alike.
  const auto xml_without_times = [](const std::string& xml) {
    // For example `time="0.301"` becomes `time="T"`, so that only the durations are left out of
    // the comparison.
    return std::regex_replace(xml, std::regex(R"(time="[0-9.e+-]+")"), "time=\"T\"");
  };
  EXPECT_EQ(xml_without_times(read(at("r.xml"))), xml_without_times(xml_run.out));
  EXPECT_EQ(xml_without_times(read(at("test.xml"))), xml_without_times(xml_run.out));
  EXPECT_EQ(without_times(read(at("r.json"))), without_times(json_run.out));
  // Nothing but the three reports is left: no run's staging file.
  auto left = os::list_directory(os::parent_path(at("r.xml")));
  ASSERT_TRUE(left.ok());
  // A folder's listing comes in no promised order, so it is sorted before it is compared with the
  // sorted names.
  std::sort(left->begin(), left->end());
  EXPECT_EQ(*left, (std::vector<std::string>{"r.json", "r.xml", "test.xml"}));
}

TEST_F(environment_runs, a_killed_runs_staging_files_go_with_the_next_run_on_the_same_names) {
  const std::vector<os::environment_variable> files = {{"DOCKET_JUNIT_FILE", at("r.xml")},
                                                       {"DOCKET_JSON_FILE", at("r.json")}};
  std::vector<os::environment_variable> hanging = files;
  // An hour in milliseconds: the case cannot end by itself before the test kills it.
  hanging.push_back({"FIXTURE_SLEEP_MS", "3600000"});
  hanging.push_back({"FIXTURE_STARTED_FILE", at("started")});
  {
    running_fixture killed({"--exact", "takes_a_while"}, hanging);
    ASSERT_TRUE(killed.started());
    // The staging files are made and claimed before the first case starts.
    ASSERT_TRUE(intake_testing::wait_until([&] { return os::path_exists(at("started")); }))
        << killed.err();
    // The mark goes, so that only what the runs leave is counted below.
    ASSERT_TRUE(os::remove_file(at("started")).ok()) << killed.err();
    // Two report variables are set, so two staging files are expected, one for each report.
    ASSERT_EQ(staging_files_in(at("")).size(), 2u) << killed.err();
#ifndef _WIN32
    // SIGKILL cannot be caught, so the suite gets no chance to clean up after itself; settle()
    // turns signal 9 into -9.
    EXPECT_EQ(killed.kill(), -9);
#else
    (void)killed.kill();
#endif
  }
  ASSERT_EQ(staging_files_in(at("")).size(), 2u) << "a kill leaves its staging files";

  // The next run names the same two reports but runs another case without the long sleep.
  // Afterwards only its finished reports may be left, which shows that it removed the dead run's
  // staging files.
  const finished_run next = run_fixture({"passes_quietly"}, files);
  EXPECT_EQ(next.status, 0) << next.err;
  auto left = os::list_directory(at(""));
  ASSERT_TRUE(left.ok());
  std::sort(left->begin(), left->end());
  EXPECT_EQ(*left, (std::vector<std::string>{"r.json", "r.xml"}));
}

#ifndef _WIN32
TEST_F(environment_runs, staging_files_go_from_a_report_folder_replaced_by_a_link_mid_run) {
  const std::string reports = at("reports");
  ASSERT_TRUE(os::create_directory(reports).ok());
  ASSERT_TRUE(os::create_directory(at("elsewhere")).ok());
  // The started file tells the test when the case is running, and the go file holds the case there
  // until the test has swapped the folder. This order does not depend on any sleep being long
  // enough.
  running_fixture run({"--exact", "takes_a_while"},
                      {{"DOCKET_JUNIT_FILE", os::join_path(reports, "r.xml")},
                       {"XML_OUTPUT_FILE", os::join_path(reports, "test.xml")},
                       {"DOCKET_JSON_FILE", os::join_path(reports, "r.json")},
                       {"FIXTURE_GO_FILE", at("go")},
                       {"FIXTURE_STARTED_FILE", at("started")}});
  ASSERT_TRUE(run.started());
  // The case starts once every staging file is made and claimed.
  ASSERT_TRUE(intake_testing::wait_until([&] { return os::path_exists(at("started")); }))
      << run.err();
  ASSERT_EQ(staging_files_in(reports).size(), 3u) << run.err();
  // The case waits for the go file: the folder moves while the run surely goes on.
  ASSERT_TRUE(os::rename_path(reports, at("moved")).ok());
  // The old path now leads to another folder. A run that looked its staging files up by path again
  // would search, or write, in `elsewhere` and miss those in `moved`.
  ASSERT_TRUE(intake_testing::create_directory_link(at("elsewhere"), reports).ok());
  // Written only after the swap is complete, since it lets the case end and the run go on to put
  // its reports in place.
  ASSERT_TRUE(os::write_file(at("go"), "").ok());
  EXPECT_EQ(run.wait(), 101);
  EXPECT_NE(run.err().find("error: io error when listing tests: report file "), std::string::npos)
      << run.err();
  const auto moved = os::list_directory(at("moved"));
  ASSERT_TRUE(moved.ok());
  // The folder the files were made in has to be empty, although its name has changed since: the
  // staging files were found and removed there.
  EXPECT_EQ(*moved, std::vector<std::string>{}) << "the staging files stay where they were made";
  const auto elsewhere = os::list_directory(at("elsewhere"));
  ASSERT_TRUE(elsewhere.ok());
  // Nothing may have been written through the link either.
  EXPECT_EQ(*elsewhere, std::vector<std::string>{});
}

TEST_F(environment_runs, an_infrastructure_fifo_that_no_one_reads_is_passed_over) {
  const std::string fifo = at("fifo");
  os::child_spec make_fifo;
  make_fifo.program = "/bin/sh";
  // The argument after the script becomes `$0` in `sh -c`, so the path reaches mkfifo as one word
  // whatever characters it holds, without being pasted into the script.
  make_fifo.arguments = {"-c", "mkfifo \"$0\"", fifo};
  ASSERT_EQ(fixture_runs::run_program(make_fifo, output_mode::piped).status, 0);
  // The zero thread count is refused, which gives the run a line to write to the infrastructure
  // file. Opening a FIFO for writing normally blocks until someone opens it for reading, and here
  // no one does.
  running_fixture refused({"passes_quietly"},
                          {{"DOCKET_THREADS", "0"}, {"TEST_INFRASTRUCTURE_FAILURE_FILE", fifo}});
  // Checked before the watchdog thread exists: leaving the test early with a joinable thread would
  // terminate the program.
  ASSERT_TRUE(refused.started());
  // A runner that waits for a reader would hang: after a generous bound the test reads the
  // FIFO itself, which lets such a runner end, and fails.
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  bool had_to_read = false;
  std::thread watchdog([&] {
    std::unique_lock guard(lock);
    // Returns true as soon as `done` is set, also when it was set before the wait began; false
    // means that 60 seconds passed with the run still going.
    if (ended.wait_for(guard, std::chrono::seconds(60), [&] { return done; })) return;
    had_to_read = true;
    // Released before the read, which may block: the main thread needs this lock to set `done`
    // once the run has ended.
    guard.unlock();
    (void)os::read_file(fifo);
  });
  const int status = refused.wait();
  {
    // The flag is set under the lock, so that the watchdog cannot check it, find it false and then
    // miss the notification just before it goes to sleep.
    std::lock_guard guard(lock);
    done = true;
  }
  ended.notify_all();
  // After the join `had_to_read` can be read without the lock, as the only thread that writes it
  // is gone.
  watchdog.join();
  EXPECT_FALSE(had_to_read) << "the run waited for a reader of the FIFO";
  EXPECT_EQ(status, 101);
  EXPECT_NE(refused.err().find("\nDOCKET_THREADS is `0`, should be a positive integer.\n"),
            std::string::npos)
      << refused.err();
}
#endif

TEST_F(environment_runs, shards_run_each_case_once_whatever_the_order_and_workers) {
  const finished_run whole = run_fixture({"-Zunstable-options", "--format", "json", "--list"});
  std::vector<std::string> all = names_in(whole.out);
  // With at least seven cases, three even shards hold two or more each, so the checks below have
  // something to tell apart.
  ASSERT_GT(all.size(), 6u) << whole.out;
  std::sort(all.begin(), all.end());

  const std::vector<std::string> orders[] = {{"--test-threads", "1"},
                                             {"--shuffle-seed", "7", "--test-threads", "2"},
                                             {"--shuffle-seed", "12345", "--test-threads", "3"}};
  for (const std::vector<std::string>& order : orders) {
    // A multiset keeps duplicates: a case run by two shards makes the collected list longer than
    // `all`, and a case run by none makes it shorter.
    std::multiset<std::string> ran;
    std::size_t smallest = all.size();
    std::size_t largest = 0;
    for (int index = 0; index < 3; ++index) {
      const std::vector<os::environment_variable> shard = {
          {"DOCKET_TOTAL_SHARDS", "3"}, {"DOCKET_SHARD_INDEX", std::to_string(index)}};
      const finished_run listed =
          run_fixture({"-Zunstable-options", "--format", "json", "--list"}, shard);
      const finished_run run =
          run_fixture(with({"-Zunstable-options", "--format", "json"}, order), shard);
      // Both lists are sorted, because a shuffled run or several workers start the cases in
      // another order than the listing shows.
      std::vector<std::string> started = names_in(run.out);
      std::vector<std::string> shown = names_in(listed.out);
      std::sort(started.begin(), started.end());
      std::sort(shown.begin(), shown.end());
      EXPECT_EQ(started, shown) << "shard " << index;
      // Cases of other shards count as filtered out: with 10 cases of which 4 started, the summary
      // has to say `"filtered_out": 6,`. The comma keeps 6 from matching the start of 60.
      const std::string filtered_out =
          "\"filtered_out\": " + std::to_string(all.size() - started.size()) + ",";
      EXPECT_NE(run.out.find(filtered_out), std::string::npos) << filtered_out << "\n" << run.out;
      ran.insert(started.begin(), started.end());
      smallest = std::min(smallest, started.size());
      largest = std::max(largest, started.size());
    }
    EXPECT_EQ(std::vector<std::string>(ran.begin(), ran.end()), all);
    // The shards are as even as they can be: 10 cases over three shards make 4, 3 and 3.
    EXPECT_LE(largest - smallest, 1u);
  }

  // The test harness's pair means the same, and the harness learns that it was understood.
  const std::string status_file = at("shard_status");
  const finished_run bazel = run_fixture({"--list"}, {{"TEST_TOTAL_SHARDS", "3"},
                                                      {"TEST_SHARD_INDEX", "1"},
                                                      {"TEST_SHARD_STATUS_FILE", status_file}});
  const finished_run own =
      run_fixture({"--list"}, {{"DOCKET_TOTAL_SHARDS", "3"}, {"DOCKET_SHARD_INDEX", "1"}});
  EXPECT_EQ(bazel.out, own.out);
  // Guards the comparison above: if both pairs of variables were ignored, the two listings would
  // agree too, but each would show the whole suite.
  EXPECT_NE(own.out, run_fixture({"--list"}).out);
  // The status file has to be there even though this run only listed its cases.
  EXPECT_TRUE(os::is_regular_file(status_file));
}

TEST_F(environment_runs, bad_settings_stop_before_anything_runs) {
  // Each sample pairs the variables with the exact line expected. Shard indexes count from zero,
  // so with a total of 2 the index 2 is the first one refused.
  const std::pair<std::vector<os::environment_variable>, std::string> samples[] = {
      {{{"DOCKET_TOTAL_SHARDS", "0"}, {"DOCKET_SHARD_INDEX", "0"}},
       "DOCKET_TOTAL_SHARDS is `0`, should be a positive integer."},
      {{{"DOCKET_TOTAL_SHARDS", "2"}, {"DOCKET_SHARD_INDEX", "2"}},
       "DOCKET_SHARD_INDEX is `2`, should be below DOCKET_TOTAL_SHARDS (2)."},
      {{{"TEST_SHARD_INDEX", "0"}},
       "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not; set both or neither."},
      {{{"TEST_TOTAL_SHARDS", "two"}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is `two`, should be a positive integer."},
      // Every other refused variable reads the same way, on the same channel.
      {{{"XML_OUTPUT_FILE", ""}}, "XML_OUTPUT_FILE is ``, should be the path of a file to write."},
      {{{"TEST_SHARD_STATUS_FILE", ""}},
       "TEST_SHARD_STATUS_FILE is ``, should be the path of a file to create."},
      {{{"DOCKET_THREADS", "0"}}, "DOCKET_THREADS is `0`, should be a positive integer."},
      {{{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "yes"}},
       "TESTBRIDGE_TEST_RUNNER_FAIL_FAST is `yes`, should be 1 or 0."},
  };
  const std::string marker = at("premature");
  for (const auto& [variables, message] : samples) {
    // The samples are const, so the variables are copied before the two file settings are added.
    auto environment = variables;
    environment.push_back({"TEST_PREMATURE_EXIT_FILE", marker});
    environment.push_back({"DOCKET_JUNIT_FILE", at("never.xml")});
    const finished_run stopped = run_fixture({"passes_quietly"}, environment);
    EXPECT_EQ(stopped.status, 101) << message;
    EXPECT_EQ(stopped.out, "") << message;
    EXPECT_NE(stopped.err.find("panicked at"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("\n" + message + "\n"), std::string::npos) << stopped.err;
    // A refused setting may leave no marker behind, and no report either: the process ended by its
    // own decision and said why.
    EXPECT_FALSE(os::path_exists(marker)) << message;
    EXPECT_FALSE(os::path_exists(at("never.xml"))) << message;
  }
}

TEST_F(environment_runs, a_test_harness_filter_and_premature_exit_marker) {
  // The two filters add up and do not narrow each other: `quietly` matches only the first name
  // listed and `prints` only the second, yet both are shown.
  const finished_run filtered =
      run_fixture({"--list", "--format", "terse", "prints"}, {{"TESTBRIDGE_TEST_ONLY", "quietly"}});
  EXPECT_EQ(filtered.out, "passes_quietly: test\nprints_and_passes: test\n");

  // A run that ends as it should takes its marker away, also when a case failed.
  const std::string marker = at("premature");
  const finished_run failed =
      run_fixture({"--exact", "returns_failure_text"}, {{"TEST_PREMATURE_EXIT_FILE", marker}});
  EXPECT_EQ(failed.status, 101);
  EXPECT_FALSE(os::path_exists(marker));

  // One that is cut short leaves it for the harness to see.
  for (int tries = 0; tries < 20; ++tries) {
    // Retried for the same reason as the closed pipe test above. A run that finished has removed
    // its marker, so each try starts without one.
    const finished_run closed = run_fixture(
        {"passes_quietly"}, {{"TEST_PREMATURE_EXIT_FILE", marker}}, output_mode::closed_early);
    if (closed.status == 0 && closed.err.empty()) continue;
    EXPECT_EQ(closed.status, 101);
    // The test never makes this file itself, so finding it shows that the run did. The check
    // above, that the marker is gone after a normal end, would also pass if no run ever made one.
    EXPECT_TRUE(os::is_regular_file(marker));
    return;
  }
  ADD_FAILURE() << "no run saw its standard output closed";
}

TEST_F(environment_runs, bazel_fail_fast_starts_no_case_after_the_first_failure) {
  // One worker, so that no other case can already be running when `aborts_with_text` fails.
  const std::vector<std::string> cases = {
      "--test-threads", "1", "--exact", "aborts_with_text", "passes_quietly", "prints_and_passes"};
  const finished_run stopped = run_fixture(cases, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}});
  EXPECT_EQ(stopped.status, 101);
  EXPECT_NE(stopped.out.find("test aborts_with_text ... FAILED"), std::string::npos) << stopped.out;
  EXPECT_EQ(stopped.out.find("test passes_quietly"), std::string::npos) << stopped.out;
  EXPECT_EQ(stopped.out.find("test prints_and_passes"), std::string::npos) << stopped.out;

  // The same cases with the setting at 0: they do run after the failure, so their absence above
  // comes from the setting and not from the selection.
  const finished_run whole = run_fixture(cases, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}});
  EXPECT_EQ(whole.status, 101);
  EXPECT_NE(whole.out.find("test prints_and_passes ... ok"), std::string::npos) << whole.out;
}

TEST_F(environment_runs, the_infrastructure_file_tells_a_broken_set_up_from_failing_cases) {
  // One run and what it should leave in the infrastructure file. `written` is compared as a start
  // only, since some lines go on with text from the system or with a path.
  struct sample {
    std::string what;
    std::vector<std::string> arguments;
    std::vector<os::environment_variable> environment;
    int status;
    std::string written;  ///< the start of the file's line; empty: no file
  };
  const std::string unwritable = os::join_path(at("no_such_folder"), "intake.xml");
  const sample samples[] = {
      {"a refused variable",
       {"passes_quietly"},
       {{"DOCKET_THREADS", "0"}},
       101,
       "refused setting: DOCKET_THREADS is `0`, should be a positive integer.\n"},
      {"a refused option", {"--bogus"}, {}, 101, "refused setting: Unrecognized option: 'bogus'\n"},
      {"a report that cannot be written",
       {"passes_quietly"},
       {{"XML_OUTPUT_FILE", unwritable}},
       101,
       "io error: report file "},
#ifndef _WIN32
      {"an abort of the main thread", {"passes", "\xff"}, {}, 101, "the main thread aborted: "},
#endif
      {"failing cases", {"--exact", "returns_failure_text", "aborts_with_text"}, {}, 101, ""},
      {"a listing", {"--list"}, {}, 0, ""},
      {"a run that passes", {"passes_quietly"}, {}, 0, ""},
  };
  const std::string file = at("infrastructure_failure");
  for (const sample& entry : samples) {
    std::vector<os::environment_variable> environment = entry.environment;
    environment.push_back({"TEST_INFRASTRUCTURE_FAILURE_FILE", file});
    const finished_run run = run_fixture(entry.arguments, environment);
    EXPECT_EQ(run.status, entry.status) << entry.what << "\n" << run.err;
    // Failing cases end with 101 just as a broken set-up does, so the missing file is what tells
    // the two apart.
    if (entry.written.empty()) {
      EXPECT_FALSE(os::path_exists(file)) << entry.what;
      continue;
    }
    const std::string line = read(file);
    EXPECT_EQ(line.rfind(entry.written, 0), 0u) << entry.what << ": " << line;
    // Exactly one newline: the message has to fit on a single line, whatever error it reports.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << entry.what << ": " << line;
    // Removed after each sample that wrote it, so that a later sample that expects no file does
    // not find this one.
    ASSERT_TRUE(os::remove_file(file).ok());
  }
}

TEST_F(environment_runs, bazels_random_seed_shuffles_as_a_seed_of_our_own_would) {
  // `--shuffle` is given without a seed, which leaves the seed to the environment. One worker
  // makes the printed order the order the cases ran in.
  const std::vector<std::string> cases = {
      "-Zunstable-options", "--shuffle",         "--test-threads", "1", "--exact",
      "passes_quietly",     "prints_and_passes", "takes_a_while"};
  const finished_run bazel =
      run_fixture(cases, {{"TEST_RANDOM_SEED", "42"}, {"FIXTURE_SLEEP_MS", "1"}});
  const finished_run own =
      run_fixture(cases, {{"DOCKET_SHUFFLE_SEED", "42"}, {"FIXTURE_SLEEP_MS", "1"}});
  EXPECT_EQ(bazel.status, 0);
  EXPECT_NE(bazel.out.find("(shuffle seed: 42)"), std::string::npos) << bazel.out;
  // Compared only up to the summary line, the part that may differ in its elapsed time. The text
  // before it holds the seed and the order of the cases.
  EXPECT_EQ(bazel.out.substr(0, bazel.out.find("test result")),
            own.out.substr(0, own.out.find("test result")));

  // Without shuffling the seed changes nothing.
  const finished_run unshuffled = run_fixture({"--test-threads", "1", "--exact", "passes_quietly"},
                                              {{"TEST_RANDOM_SEED", "not a number"}});
  // The same variable with text that is no number is passed over here, because nothing is shuffled
  // and so no seed is needed.
  EXPECT_EQ(unshuffled.status, 0) << unshuffled.err;
  EXPECT_EQ(unshuffled.out.find("shuffle seed"), std::string::npos);
}

}  // namespace
