// A synthetic suite for testing the runner from the outside: one case for each way a case
// can end, print or take its time. Tests pick cases with the runner's own filters.

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "os/environment.h"
#include "os/filesystem.h"
#include "runner/abort.h"
#include "runner/capture.h"
#include "runner/case_thread.h"
#include "runner/records/case_record.h"
#include "runner/runner_main.h"
#include "runner/settings/command_line.h"
#include "testing/wait_until.h"

namespace {

using docket::entry_result;

// Shared by four rows of the table: the plain pass, the two ignored cases and the case that fails
// because it expects an abort.
entry_result passes_quietly() { return os::success(); }

// Prints first, so that the run has output from before the abort as well as the abort's message.
// There is no return statement: the routine relies on abort_case not coming back.
entry_result aborts_with_text() {
  docket::print_out("before the abort\n");
  docket::abort_case("the fixture aborted");
}

// Serves two rows: one with no expectation, and one that expects an abort with the text "needle".
entry_result aborts_with_other_payload() { docket::abort_with_payload("fixture_payload"); }

entry_result returns_failure_text() { return docket::case_failure{"a failure text"}; }

// The expected "needle" sits in the middle of the message, so comparing whole strings or only the
// start would not find it.
entry_result aborts_with_needle() { docket::abort_case("hay needle hay"); }

entry_result aborts_without_needle() { docket::abort_case("only hay"); }

entry_result prints_and_passes() {
  docket::print_out("out line\n");
  docket::print_err("err line\n");
  // Once route_standard_streams has run, this line reaches print_out through the replaced stream
  // buffer, and the flush from std::endl does nothing more there.
  std::cout << "cout line" << std::endl;
  return os::success();
}

entry_result starts_printing_thread() {
  auto helper = docket::case_thread::start([] { docket::print_out("from a helper thread\n"); });
  if (!helper) return docket::case_failure{"could not start a thread: " + helper.failure().message};
  // A true result from join means that the helper aborted, which is turned into a failure of this
  // case.
  if ((*helper)->join()) return docket::case_failure{"the helper thread aborted"};
  return os::success();
}

/// Sleeps FIXTURE_SLEEP_MS milliseconds (50 when unset); with FIXTURE_GO_FILE set, until
/// that file exists instead, for a test to act while the run is sure to go on. With
/// FIXTURE_STARTED_FILE set, first makes that file: the run has opened its reports.
entry_result takes_a_while() {
  // Made before any waiting, so a watching test can act while the case is still running. The
  // write's result is dropped: failing to make the file does not fail the case.
  if (auto started = os::get_variable("FIXTURE_STARTED_FILE")) (void)os::write_file(*started, "");
  if (auto go = os::get_variable("FIXTURE_GO_FILE")) {
    if (!intake_testing::wait_until([&go] { return os::path_exists(*go); })) {
      return docket::case_failure{"the go file never came"};
    }
    return os::success();
  }
  long milliseconds = 50;
  // std::stol reads leading digits, so "250" sleeps 250 ms, while text with no number throws out
  // of the case.
  if (auto text = os::get_variable("FIXTURE_SLEEP_MS")) milliseconds = std::stol(*text);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return os::success();
}

// Leaves the routine as an ordinary C++ exception instead of going through abort_case or a
// returned failure.
entry_result throws_foreign_exception() { throw std::runtime_error("foreign failure"); }

entry_result counting_benchmark() {
  // volatile forces a real read and write on each call, so the measured body cannot be optimised
  // away; being unsigned, the counter wraps to 0 without undefined behaviour.
  static volatile unsigned counter = 0;
  counter = counter + 1;
  return os::success();
}

constexpr std::string_view source = "runner/testing/fixture_suite.cpp";

// Positions are made up: the table passes 10 to 24 as lines, and the end column is 4 plus the
// name's length, so "passes_quietly" (14 characters) spans columns 4 to 18.
docket::case_record fixture(std::string_view name, docket::entry_routine entry, unsigned line) {
  docket::case_record record;
  record.name = name;
  record.source_path = source;
  record.start_line = line;
  record.start_col = 4;
  record.end_line = line;
  record.end_col = 4 + static_cast<unsigned>(name.size());
  record.case_kind = docket::case_kind::integration;
  record.entry = entry;
  return record;
}

// Takes and returns the record by value, as the next two helpers do, so that calls can be nested
// around fixture inside the table.
docket::case_record expecting(docket::case_record record, docket::expectation expected,
                              std::string_view text = {}) {
  record.abort_expectation = expected;
  record.abort_text = text;
  return record;
}

// Without a note the message stays nullopt, which keeps "no reason given" distinct from an empty
// reason.
docket::case_record ignored(docket::case_record record,
                            std::optional<std::string_view> note = std::nullopt) {
  record.ignore = true;
  record.ignore_message = note;
  return record;
}

docket::case_record benchmark(docket::case_record record) {
  record.benchmark = true;
  return record;
}

// Rows stand in ascending order of name, with line numbers rising alongside; a new row should keep
// both.
const docket::case_record fixture_table[] = {
    fixture("aborts_with_other_payload", aborts_with_other_payload, 10),
    fixture("aborts_with_text", aborts_with_text, 11),
    benchmark(fixture("bench_counting", counting_benchmark, 12)),
    expecting(fixture("expects_abort_but_passes", passes_quietly, 13), docket::expectation::any),
    expecting(fixture("expects_abort_with_text", aborts_with_needle, 14),
              docket::expectation::with_text, "needle"),
    expecting(fixture("expects_abort_with_text_but_other", aborts_without_needle, 15),
              docket::expectation::with_text, "needle"),
    expecting(fixture("expects_text_but_gets_payload", aborts_with_other_payload, 16),
              docket::expectation::with_text, "needle"),
    ignored(fixture("ignored_plain", passes_quietly, 17)),
    ignored(fixture("ignored_with_note", passes_quietly, 18), "needs a network"),
    fixture("passes_quietly", passes_quietly, 19),
    fixture("prints_and_passes", prints_and_passes, 20),
    fixture("returns_failure_text", returns_failure_text, 21),
    fixture("starts_printing_thread", starts_printing_thread, 22),
    fixture("takes_a_while", takes_a_while, 23),
    fixture("throws_foreign_exception", throws_foreign_exception, 24),
};

}  // namespace

int main(int argc, char** argv) { return docket::suite_entry(argc, argv, fixture_table); }
