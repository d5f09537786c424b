/*
 * Makes code abort on purpose and checks what is left behind: the bytes of the report, the signal
 * that unwinds the thread, and the end of the process when a second abort meets the first. Several
 * tests abort on a fresh thread with its own capture buffer and compare the captured text with a
 * rebuilt report head. The note is given once per process, so tests that need it, or that end the
 * process, run in a child. The last tests call the path and backtrace helpers directly.
 */
#include "runner/abort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/filesystem.h"
#include "os/thread.h"
#include "runner/capture.h"

namespace docket {
namespace {

// Must match the text abort_report_ending builds, including the variable's name, because the tests
// also search for it to recognise the note.
constexpr std::string_view note_line =
    "note: run with `DOCKET_BACKTRACE=1` environment variable to display a backtrace\n";

/// This file's path as abort reports show it.
std::string this_file() { return std::string("runner") + os::path_separator + "abort_test.cpp"; }

// Joins the same pieces as compose_report, up to the newline after the message. The ending is left
// out because it depends on which report came first.
std::string expected_head(std::string_view name, std::uint64_t tid, const source_location& where,
                          std::string_view message) {
  return "\nthread '" + std::string(name) + "' (" + std::to_string(tid) + ") panicked at " +
         this_file() + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
         ":\n" + std::string(message) + "\n";
}

/// What one aborting thread saw: its id, the signal it caught and its captured bytes.
struct aborted_run {
  std::uint64_t tid = 0;
  bool caught = false;
  bool text_payload = false;
  std::string payload;
  std::string captured;
};

// Runs `abort` on a new thread, so neither a name nor a capture is left over from another test.
// The join comes before `run` is returned, so every write the thread made to it is complete.
template <class Abort>
aborted_run abort_on_thread(std::string name, Abort abort) {
  aborted_run run;
  std::thread thread([&] {
    auto buffer = std::make_shared<capture_buffer>();
    {
      capture_scope scope(buffer);
      // An empty name skips the call, which is how a test gets a thread that reports as
      // "<unnamed>".
      if (!name.empty()) set_current_thread_name(name);
      // The id has to be taken on the aborting thread itself, since compose_report prints the id
      // of the thread it runs on.
      run.tid = os::current_thread_id();
      try {
        abort();
      } catch (const abort_signal& signal) {
        run.caught = true;
        run.text_payload = signal.has_text();
        run.payload = signal.text();
      }
    }
    run.captured = buffer->copy();
  });
  thread.join();
  return run;
}

/// A report's ending is the note only in the process's first report; which test aborts first
/// is not fixed here, so either form is accepted (the note itself is checked in a fresh process).
void expect_report(const std::string& captured, const std::string& head) {
  // This must stop the helper, not just record a failure: the later substr(head.size()) throws
  // when the captured text is shorter than the head.
  ASSERT_GE(captured.size(), head.size()) << captured;
  EXPECT_EQ(captured.substr(0, head.size()), head);
  std::string rest = captured.substr(head.size());
  // Holds only while the style is note_only, the default; under another style a backtrace would
  // follow the message.
  EXPECT_TRUE(rest.empty() || rest == note_line) << rest;
}

TEST(abort_case, writes_the_report_into_the_capture_and_throws_the_message) {
  // Passing the location explicitly lets the expected head use the same line and column as the
  // report.
  auto where = source_location::current();
  aborted_run run = abort_on_thread("stdin_body_accepted", [&] { abort_case("it broke", where); });
  EXPECT_TRUE(run.caught);
  EXPECT_TRUE(run.text_payload);
  EXPECT_EQ(run.payload, "it broke");
  expect_report(run.captured, expected_head("stdin_body_accepted", run.tid, where, "it broke"));
}

TEST(abort_case, names_the_line_of_the_caller_by_default) {
  unsigned line = 0;
  aborted_run run = abort_on_thread("x", [&] {
    // The +1 names the abort_case line directly below, so the two lines must stay next to each
    // other.
    line = __LINE__ + 1;
    abort_case("default location");
  });
  // The text stops at the colon after the line number, leaving the column unchecked.
  std::string expected_start = ") panicked at " + this_file() + ":" + std::to_string(line) + ":";
  EXPECT_NE(run.captured.find(expected_start), std::string::npos) << run.captured;
}

TEST(abort_case, names_a_thread_without_a_name_unnamed) {
  auto where = source_location::current();
  aborted_run run = abort_on_thread("", [&] { abort_case("multi\nline", where); });
  expect_report(run.captured, expected_head("<unnamed>", run.tid, where, "multi\nline"));
}

TEST(abort_with_payload, reports_the_type_and_throws_a_non_text_payload) {
  auto where = source_location::current();
  aborted_run run = abort_on_thread("p", [&] { abort_with_payload("some_struct", where); });
  EXPECT_TRUE(run.caught);
  EXPECT_FALSE(run.text_payload);
  EXPECT_EQ(run.payload, "some_struct");
  expect_report(run.captured, expected_head("p", run.tid, where, "some_struct"));
}

TEST(abort_case, reports_on_standard_error_without_capture) {
  // A re-executed child starts with no abort written yet, so its report carries the note.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The dot in "runner.abort_test.cpp" accepts either path separator, and the closing $ makes sure
  // that nothing follows the note.
  EXPECT_EXIT(
      {
        set_current_thread_name("main");
        try {
          abort_case("uncaptured message");
        } catch (const abort_signal&) {
          // _Exit does not flush stdio buffers, so they are flushed first. Exit code 7 shows that
          // the handler for abort_signal was reached.
          std::fflush(nullptr);
          std::_Exit(7);
        }
      },
      testing::ExitedWithCode(7),
      "thread 'main' \\(.+\\) panicked at runner.abort_test.cpp:.+:.+:\n"
      "uncaptured message\n"
      "note: run with `DOCKET_BACKTRACE=1` environment variable to display a backtrace\n$");
}

TEST(abort_case, gives_the_note_to_exactly_one_of_many_simultaneous_aborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The whole race runs in the child because note_pending is cleared once per process. The reports
  // go to the buffers, and the counts printed to standard error are what the pattern checks.
  EXPECT_EXIT(
      {
        constexpr int thread_count = 12;
        std::vector<std::shared_ptr<capture_buffer>> buffers;
        for (int i = 0; i < thread_count; ++i)
          buffers.push_back(std::make_shared<capture_buffer>());
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < thread_count; ++i) {
          threads.emplace_back([&, i] {
            capture_scope scope(buffers[static_cast<std::size_t>(i)]);
            // Each thread announces itself and waits for the other eleven, so that the aborts
            // compete for the report lock and the note instead of running one after another.
            ready.fetch_add(1);
            while (ready.load() < thread_count) std::this_thread::yield();
            try {
              abort_case("together " + std::to_string(i));
            } catch (const abort_signal&) {
            }
          });
        }
        for (auto& thread : threads) thread.join();
        int notes = 0;
        int reports = 0;
        for (const auto& buffer : buffers) {
          std::string text = buffer->copy();
          if (text.find(note_line) != std::string::npos) ++notes;
          if (text.find(" panicked at ") != std::string::npos) ++reports;
        }
        std::fprintf(stderr, "reports=%d notes=%d\n", reports, notes);
        std::fflush(nullptr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "reports=12 notes=1");
}

/// Aborts from its destructor, which runs while an earlier abort unwinds the thread.
struct aborts_when_destroyed {
  // During unwinding, abort_case finds std::uncaught_exceptions() above zero and ends the process
  // before it could throw. Destructors are noexcept unless marked otherwise.
  ~aborts_when_destroyed() noexcept(false) { abort_case("second abort while unwinding"); }
};

TEST(abort_case, ends_the_process_when_raised_while_unwinding) {
  // The captured text goes to standard output; what is checked here is standard error.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first report lands in the capture buffer, which is written to standard output at the end,
  // so standard error begins with the second report. That first report also used up the note, so
  // the closing line follows the second message directly.
  EXPECT_DEATH(
      {
        auto buffer = std::make_shared<capture_buffer>();
        capture_scope scope(buffer);
        print_out("printed before\n");
        aborts_when_destroyed guard;
        abort_case("first abort");
      },
      "^\nthread '<unnamed>' \\(.+\\) panicked at runner.abort_test.cpp:.+:.+:\n"
      "second abort while unwinding\n"
      "thread caused non-unwinding panic. aborting.\n");
}

TEST(abort_from_current_exception, reports_every_exception_but_an_abort_once) {
  auto buffer = std::make_shared<capture_buffer>();
  capture_scope scope(buffer);
  // The conversion has to happen inside the catch clause, because abort_from_current_exception
  // rethrows the exception being handled to find out its type.
  auto convert = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return abort_from_current_exception("a thrown int");
    }
  };

  const abort_signal passed_on = convert(abort_signal::with_text("already reported"));
  EXPECT_TRUE(passed_on.has_text());
  EXPECT_EQ(passed_on.text(), "already reported");
  // An abort_signal was reported when it was raised, so converting it must write nothing.
  EXPECT_EQ(buffer->take(), "");

  const abort_signal standard = convert(std::runtime_error("ordinary failure"));
  EXPECT_TRUE(standard.has_text());
  EXPECT_EQ(standard.text(), "ordinary failure");
  std::string report = buffer->take();
  EXPECT_NE(report.find(" panicked at "), std::string::npos) << report;
  EXPECT_NE(report.find(":\nordinary failure\n"), std::string::npos) << report;

  // An int is neither an abort_signal nor a std::exception, so it reaches the last handler, and
  // the description given by the caller serves as both message and payload.
  const abort_signal other = convert(5);
  EXPECT_FALSE(other.has_text());
  EXPECT_EQ(other.text(), "a thrown int");
  report = buffer->take();
  EXPECT_NE(report.find(":\na thrown int\n"), std::string::npos) << report;
}

TEST(abort_from_current_exception, hands_an_abort_on_with_its_message_in_the_same_buffer) {
  std::string message(4096, 'm');  // on the heap, so that its address means something
  const char* const buffer = message.data();
  const abort_signal passed_on = [&] {
    try {
      throw abort_signal::with_text(std::move(message));
    } catch (...) {
      return abort_from_current_exception("unused");
    }
  }();
  // Equal addresses prove that the string was moved at every step, from with_text through the
  // throw to the returned signal; a copy would have its own buffer.
  EXPECT_EQ(passed_on.text().data(), buffer);
  EXPECT_EQ(passed_on.text(), std::string(4096, 'm'));
}

TEST(path_below_root, strips_the_root_and_uses_the_platform_separator) {
  const char s = os::path_separator;
  struct path_case {
    std::string file, root, expected;
  };
  // "/src/proj" is a textual prefix of "/src/project2/a.cpp", but the next character is 'e' and
  // not a separator, so that path is kept whole. With the same root, "/src/proj/tests/a.cpp" also
  // loses the separator after the root.
  const std::vector<path_case> cases = {
      {"/src/proj/tests/a.cpp", "/src/proj/", std::string("tests") + s + "a.cpp"},
      {"/src/proj/tests/a.cpp", "/src/proj", std::string("tests") + s + "a.cpp"},
      {"C:\\src\\proj\\tests\\a.cpp", "C:/src/proj/", std::string("tests") + s + "a.cpp"},
      {"/src/project2/a.cpp", "/src/proj",
       std::string() + s + "src" + s + "project2" + s + "a.cpp"},
      {"/elsewhere/a.cpp", "/src/proj/", std::string() + s + "elsewhere" + s + "a.cpp"},
      {"a.cpp", "", "a.cpp"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_below_root(c.file, c.root), c.expected) << c.file;
}

TEST(backtrace_style_for, reads_the_variable_value) {
  EXPECT_EQ(backtrace_style_for(std::nullopt), backtrace_style::note_only);
  EXPECT_EQ(backtrace_style_for("0"), backtrace_style::note_only);
  EXPECT_EQ(backtrace_style_for("full"), backtrace_style::full_list);
  // Only "0" and "full" are matched, exactly and with case, so "00" and "FULL" count as any other
  // value.
  for (const char* other : {"1", "", "00", "FULL", "yes"}) {
    EXPECT_EQ(backtrace_style_for(std::string(other)), backtrace_style::short_list) << other;
  }
}

TEST(abort_report_ending, gives_the_note_once_or_a_backtrace_every_time) {
  // The third frame contains the marker "__libc_start", so the short list ends after frame 1 while
  // the full list prints all four. Indexes are padded to four columns.
  const std::vector<std::string> frames = {"frame_a", "frame_b", "__libc_start_main+0x80",
                                           "_start"};
  EXPECT_EQ(abort_report_ending(backtrace_style::note_only, true, frames), note_line);
  EXPECT_EQ(abort_report_ending(backtrace_style::note_only, false, frames), "");
  const std::string full =
      "stack backtrace:\n   0: frame_a\n   1: frame_b\n   2: __libc_start_main+0x80\n"
      "   3: _start\n";
  // The first-report flag matters only for note_only; a backtrace is the same either way.
  EXPECT_EQ(abort_report_ending(backtrace_style::full_list, true, frames), full);
  EXPECT_EQ(abort_report_ending(backtrace_style::full_list, false, frames), full);
  EXPECT_EQ(abort_report_ending(backtrace_style::short_list, false, frames),
            "stack backtrace:\n   0: frame_a\n   1: frame_b\n"
            "note: Some details are omitted, run with `DOCKET_BACKTRACE=full` for a verbose "
            "backtrace.\n");
}

}  // namespace
}  // namespace docket
