/*
 * Checks how child processes are started, fed, read, waited for and ended, by launching the
 * program at PROBE_PATH in a mode chosen by its first argument and comparing what comes back.
 * Simple cases go through run_probe, which collects the whole output and the exit status; the
 * others hold a child_process and drive its pipes themselves. Order matters there: the echo mode
 * runs until its input ends, so a test closes standard input before it reads to the end or waits.
 * One test needs no child at all and checks the override rules directly.
 */
#include "os/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "os/children.h"
#include "os/environment.h"
#include "os/standard_streams.h"
#include "os/testing/environment_change.h"
#include "testing/program_runs.h"
#include "testing/read_to_end.h"
#include "testing/wait_until.h"

namespace {

using namespace std::chrono_literals;

// The first argument selects the probe's behaviour, such as "args", "env", "echo" or "exit"; those
// after it are that mode's own operands.
os::child_spec probe(std::vector<std::string> arguments) {
  return os::child_spec{PROBE_PATH, std::move(arguments), {}};
}

// Runs a probe with no input and returns its standard output; the status goes to `ended`.
std::string run_probe(const os::child_spec& spec, os::exit_status* ended = nullptr) {
  const intake_testing::finished_program run = intake_testing::run_to_end(spec);
  if (ended != nullptr) *ended = run.status;
  return run.out;
}

// Each NUL ends a part rather than separating two, so "a\0\0" gives {"a", ""} and an empty text
// gives no parts. Text after the last NUL is dropped, which means output cut off in the middle of
// an entry shows up as a missing part.
std::vector<std::string> split_at_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

TEST(child_process, each_argument_arrives_whole_and_unchanged) {
  // The empty strings, one of them last, catch a launcher that drops empty arguments. The mixes of
  // quotes and backslashes matter most where arguments are joined into one command line and split
  // again by the child, as on Windows.
  const std::vector<std::string> nasty = {
      "plain",
      "",
      " ",
      "two words",
      "C:/Program Files/Git/gsd-plan-phase 19",
      "\"",
      "\"\"",
      "say \"hi\"",
      "\\",
      "ends with backslash\\",
      "ends with two\\\\",
      "trailing\\",
      "a\\\"b",
      "a\\\\\"b",
      "\\\\server\\share\\",
      "tab\there",
      "line\nbreak",
      "%PATH% $HOME",
      "\xC3\xBCnicode \xE2\x9C\x93",
      "",
  };
  // The mode word "args" goes in front of the list, and the probe is expected to print only what
  // follows it, so the output is compared with `nasty` alone.
  const std::string output = run_probe(probe([&] {
    std::vector<std::string> arguments = {"args"};
    arguments.insert(arguments.end(), nasty.begin(), nasty.end());
    return arguments;
  }()));
  EXPECT_EQ(split_at_nul(output), nasty);
}

// Parses the probe's environment listing; names fold to upper case where the system
// compares them without regard to case.
std::multimap<std::string, std::string> parse_environment(const std::string& listing) {
  // A multimap keeps repeated names apart, so a caller can use count() to notice a variable that
  // reached the child twice.
  std::multimap<std::string, std::string> found;
  for (const auto& entry : split_at_nul(listing)) {
    // The search starts at index 1 because Windows has entries whose name begins with '=':
    // "=C:=C:\dir" splits into the name "=C:" and the value "C:\dir". An entry with no later '='
    // becomes a name with an empty value.
    const auto equals = entry.find('=', 1);
    std::string name = entry.substr(0, equals);
#ifdef _WIN32
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which bytes above 127 have where char is signed.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
#endif
    found.emplace(name, equals == std::string::npos ? "" : entry.substr(equals + 1));
  }
  return found;
}

TEST(environment_overrides,
     a_name_set_again_keeps_its_last_value_and_names_compare_as_the_system_does) {
#ifdef _WIN32
  const std::string same_as_first = "intake_a";
#else
  const std::string same_as_first = "INTAKE_A";
#endif
  // The third entry names the same variable as the first, so the first drops out and the later one
  // keeps its own place: the values left are 2, 3, 4 in that order. "intake_b_other" guards
  // against matching on a prefix.
  const std::vector<os::environment_variable> overrides = {
      {"INTAKE_A", "1"}, {"INTAKE_B", "2"}, {same_as_first, "3"}, {"intake_b_other", "4"}};
  const auto in_effect = os::overrides_in_effect(overrides);
  // The size must be asserted before the elements are indexed below.
  ASSERT_EQ(in_effect.size(), 3u);
  EXPECT_EQ(in_effect[0].name + "=" + in_effect[0].value, "INTAKE_B=2");
  EXPECT_EQ(in_effect[1].name + "=" + in_effect[1].value, same_as_first + "=3");
  EXPECT_EQ(in_effect[2].name + "=" + in_effect[2].value, "intake_b_other=4");

  EXPECT_TRUE(os::is_overridden("INTAKE_B", overrides));
  // The expected value is computed rather than fixed, since whether these two names match depends
  // on the system.
  EXPECT_EQ(os::is_overridden("intake_b", overrides),
            os::same_variable_name("intake_b", "INTAKE_B"));
  EXPECT_FALSE(os::is_overridden("INTAKE_C", overrides));
  // A name that is merely the start of an overridden one must not count as overridden.
  EXPECT_FALSE(os::is_overridden("INTAKE", overrides));
}

TEST(child_process, overrides_replace_inherited_variables_and_the_rest_is_inherited) {
  intake_testing::set_variable("INTAKE_PROBE_KEPT", "kept value");
  intake_testing::set_variable("INTAKE_PROBE_REPLACED", "old");
  auto spec = probe({"env"});
#ifdef _WIN32
  // The system compares names without regard to case, so this names the same variable.
  spec.environment_overrides = {{"intake_probe_replaced", "new"}, {"INTAKE_PROBE_ADDED", "added"}};
#else
  spec.environment_overrides = {{"INTAKE_PROBE_REPLACED", "new"}, {"INTAKE_PROBE_ADDED", "added"}};
#endif
  const auto child_environment = parse_environment(run_probe(spec));
  intake_testing::set_variable("INTAKE_PROBE_KEPT", std::nullopt);
  intake_testing::set_variable("INTAKE_PROBE_REPLACED", std::nullopt);

  // Exactly one entry means that the old value was replaced and not passed along beside the new
  // one; it also makes the dereference of find() below valid.
  ASSERT_EQ(child_environment.count("INTAKE_PROBE_REPLACED"), 1u);
  EXPECT_EQ(child_environment.find("INTAKE_PROBE_REPLACED")->second, "new");
  ASSERT_EQ(child_environment.count("INTAKE_PROBE_ADDED"), 1u);
  EXPECT_EQ(child_environment.find("INTAKE_PROBE_ADDED")->second, "added");
  std::size_t inherited = 0;
  for (const auto& variable : os::variables()) {
    if (os::same_variable_name(variable.name, "INTAKE_PROBE_REPLACED")) continue;
    std::string name = variable.name;
#ifdef _WIN32
    // parse_environment folded the child's names to upper case, so the name looked up must be
    // folded in the same way.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
#endif
    auto [first, last] = child_environment.equal_range(name);
    ASSERT_NE(first, last) << name << " did not reach the child";
    EXPECT_EQ(first->second, variable.value) << name;
    ++inherited;
  }
  EXPECT_GT(inherited, 1u);  // the kept variable and the rest of the suite's environment
}

TEST(child_process, a_body_arrives_exactly_and_is_followed_by_end_of_input) {
  auto child = os::child_process::start(probe({"echo"}));
  ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
  const std::string body = "stdin reminder body";
  ASSERT_EQ(body.size(), 19u);
  ASSERT_TRUE(child->standard_input().write_all(body.data(), body.size()).ok());
  // Without this close the probe would go on waiting for input, and read_to_end below would never
  // see the end of the output.
  child->standard_input().close();
  EXPECT_EQ(intake_testing::read_to_end(child->standard_output()), body);
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->success());
}

// SIGPIPE keeps its default disposition here: the write must fail, not end the process.
TEST(child_process, writing_to_a_child_that_has_exited_fails_with_broken_pipe) {
  auto child = os::child_process::start(probe({"exit", "7"}));
  ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
  // Waiting first makes sure the child has exited, so the write below cannot race with a reader
  // that is still alive.
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 7u);
  EXPECT_FALSE(status->success());
  // 1 MiB (1 << 20 = 1,048,576 bytes) is far more than a pipe usually buffers, so the write cannot
  // succeed just by filling the buffer.
  const std::string body(1 << 20, 'x');
  auto written = child->standard_input().write_all(body.data(), body.size());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.failure().kind, os::error_kind::broken_pipe)
      << os::debug_form(written.failure());
}

TEST(child_process, a_missing_program_is_a_not_found_error_naming_it) {
  const std::string missing = std::string(PROBE_PATH) + "-missing";
  auto child = os::child_process::start(os::child_spec{missing, {}, {}});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.failure().kind, os::error_kind::not_found) << os::debug_form(child.failure());
  EXPECT_EQ(child.failure().path, missing);
}

// Children started at the same time by several threads must each inherit only their own pipe
// ends. A leaked write end of another child's input would keep that child waiting for an end of
// input for as long as the leaking child lives; the holders below live until the end.
TEST(child_process, parallel_launches_do_not_leak_pipe_ends_into_other_children) {
  // With 4 threads of 12 rounds each, 48 rounds must complete; a failed start, write, read or wait
  // leaves the count short.
  constexpr int thread_count = 4;
  constexpr int rounds = 12;
  std::mutex holders_lock;
  std::vector<os::child_process> holders;
  std::atomic<int> completed{0};
  auto work = [&] {
    for (int round = 0; round < rounds; ++round) {
      auto holder = os::child_process::start(probe({"echo"}));
      if (holder) {
        // The lock covers only the shared vector. The starts stay outside it so that launches in
        // different threads can overlap, which is what this test is about.
        std::lock_guard<std::mutex> hold(holders_lock);
        holders.push_back(std::move(*holder));
      }
      auto child = os::child_process::start(probe({"echo"}));
      if (!child) continue;
      // A failed write shows as a missing echo: the round does not count.
      (void)child->standard_input().write_all("ping", 4);
      child->standard_input().close();
      if (intake_testing::read_to_end(child->standard_output()) == "ping" && child->wait().ok())
        ++completed;
    }
  };
  // A thread join takes no timeout, so the threads are started and joined inside an async task
  // whose future can be waited on for a limited time.
  auto finished = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) threads.emplace_back(work);
    for (auto& thread : threads) thread.join();
  });
  const bool in_time = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(in_time) << "a child kept waiting for its input: a pipe end leaked";
  {
    // Ending the holders lets the rounds finish when only the holders kept them waiting.
    std::lock_guard<std::mutex> hold(holders_lock);
    for (auto& holder : holders) holder.standard_input().close();
  }
  // The workers use this function's locals by reference, so they must be over before the results
  // are read and the locals go away.
  finished.wait();
  EXPECT_EQ(completed.load(), thread_count * rounds);
  std::lock_guard<std::mutex> hold(holders_lock);
  for (auto& holder : holders) EXPECT_TRUE(holder.wait().ok());
}

TEST(child_process, terminate_ends_a_child_that_would_stay) {
  auto child = os::child_process::start(probe({"flood_and_stay", "10"}));
  ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
  // Once output has come, the child is past its start and will stay.
  char first[10];
  // A read may return fewer than the 10 bytes asked for, so the check below only requires that
  // something came.
  auto count = child->standard_output().read(first, sizeof first);
  ASSERT_TRUE(count.ok());
  EXPECT_GT(*count, 0u);
  child->terminate();
  auto ended = child->wait();
  ASSERT_TRUE(ended.ok());
  EXPECT_FALSE(ended->success());
}

TEST(child_process, try_wait_tells_a_running_child_from_an_ended_one) {
  auto child = os::child_process::start(probe({"echo"}));
  ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
  // The probe runs until its input ends.
  auto running = child->try_wait();
  ASSERT_TRUE(running.ok()) << os::debug_form(running.failure());
  EXPECT_FALSE(running->has_value());
  child->standard_input().close();
  std::optional<os::exit_status> ended;
  std::optional<os::error> failed;
  // Polling stops at an error as well as at an exit status; the error is kept so that the
  // assertion after it can print it.
  ASSERT_TRUE(intake_testing::wait_until([&] {
    auto looked = child->try_wait();
    if (!looked) failed = looked.failure();
    if (looked) ended = *looked;
    return failed || ended;
  }));
  ASSERT_FALSE(failed) << os::debug_form(*failed);
  EXPECT_TRUE(ended->success());
}

TEST(child_process, a_read_within_gives_up_while_an_output_stays_empty_and_then_reads_to_its_end) {
  // The probe says nothing until its input ends, so its output stays open and empty meanwhile.
  auto child = os::child_process::start(probe({"echo"}));
  ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
  char buffer[64];
  // The result has three forms: a failure, an empty optional when the time ran out, and a byte
  // count, where 0 means the end of the output.
  auto nothing = child->standard_output().read_within(buffer, sizeof buffer, 20ms);
  ASSERT_TRUE(nothing.ok()) << os::debug_form(nothing.failure());
  EXPECT_FALSE(nothing->has_value()) << "read " << **nothing << " bytes of an empty output";

  ASSERT_TRUE(child->standard_input().write_all("said", 4).ok());
  child->standard_input().close();
  std::string said;
  std::optional<os::error> failed;
  EXPECT_TRUE(intake_testing::wait_until([&] {
    auto count = child->standard_output().read_within(buffer, sizeof buffer, 100ms);
    if (!count) failed = count.failure();
    // A failure returns true and stops the polling, while a timeout returns false and tries again.
    // For "said" the counts may be 4 and then 0, and the 0 ends the loop.
    if (!count || !count->has_value()) return failed.has_value();
    said.append(buffer, **count);
    return **count == 0;
  }));
  // The message after << is evaluated only when the check fails, so `failed` holds a value
  // whenever it is dereferenced here.
  EXPECT_FALSE(failed) << os::debug_form(*failed);
  EXPECT_EQ(said, "said");
  auto ended = child->wait();
  ASSERT_TRUE(ended.ok());
  EXPECT_TRUE(ended->success());
}

TEST(child_process, what_a_child_leaves_running_is_listed_and_ended_as_it_is_waited_for) {
  // A probe mode that leaves a process behind, and whether that process keeps the child's outputs
  // open.
  struct way_out {
    const char* mode;
    bool holds_output;
  };
  for (const way_out& way : {way_out{"leave", true}, way_out{"leave_holding_nothing", false}}) {
    SCOPED_TRACE(way.mode);
    auto child = os::child_process::start(probe({way.mode}));
    ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
    child->standard_input().close();
    auto ended = child->wait();
    ASSERT_TRUE(ended.ok()) << os::debug_form(ended.failure());
    EXPECT_TRUE(ended->success());
    // The list is read after wait(), which is expected both to record what was left running and to
    // end it.
    ASSERT_EQ(child->leftovers().size(), 1u);
    const os::leftover_process& left = child->leftovers().front();
    // Its command line, with the word that keeps it running.
    EXPECT_NE(left.command.find("os_probe"), std::string::npos) << left.command;
    EXPECT_NE(left.command.find("stay"), std::string::npos) << left.command;
    EXPECT_FALSE(os::process_is_running(left.id));
    // Comparing with a filled optional also fails when it is unknown whether the outputs were
    // held.
    EXPECT_EQ(left.holds_output, std::optional<bool>(way.holds_output));
    // Nothing holds the outputs any more: they end.
    if (!os::process_is_running(left.id)) {
      // The checks above do not stop the test, so this read is made only once the leftover is
      // gone; one still holding the output could block it forever.
      EXPECT_EQ(intake_testing::read_to_end(child->standard_output()), "");
    }
  }

  // The opposite case: a child that leaves nothing running must report an empty list.
  auto clean = os::child_process::start(probe({"exit", "0"}));
  ASSERT_TRUE(clean.ok()) << os::debug_form(clean.failure());
  clean->standard_input().close();
  ASSERT_TRUE(clean->wait().ok());
  EXPECT_TRUE(clean->leftovers().empty());
}

#ifndef _WIN32
TEST(child_process, a_child_ended_by_a_signal_is_no_success) {
  os::exit_status ended;
  run_probe(probe({"signal", "9"}), &ended);
  EXPECT_EQ(ended.signal, 9);
  EXPECT_FALSE(ended.success());
}

TEST(child_process, a_child_starts_with_default_signal_dispositions) {
  // An ignored signal stays ignored across exec on POSIX, so the child sees the default only if
  // the launch puts it back.
  os::ignore_broken_pipe_signal();
  EXPECT_EQ(run_probe(probe({"signals"})), "pipe=default mask=empty");
}
#endif

}  // namespace
