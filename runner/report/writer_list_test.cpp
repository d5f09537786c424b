/*
 * Checks that a list hands each event to its writers in order and stops at the first error. A
 * table pairs the name of each event with a call that sends it, and both tests run two-writer
 * lists through the whole table. The writers append to one shared log, which the tests compare
 * with the expected order. A name in the table must equal the string the writer notes for that
 * event, since it also selects where a writer fails.
 */
#include "runner/report/writer_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace docket {
namespace {

/// Notes "<name> <event>" in a log shared with the other writers; fails the named event.
class noting_writer final : public report_writer {
 public:
  noting_writer(std::string name, std::vector<std::string>& heard, std::string fail_at = {})
      : name_(std::move(name)), heard_(heard), fail_at_(std::move(fail_at)) {}

  io_status run_start(std::size_t, std::optional<std::uint64_t>) override {
    return note("run_start");
  }
  io_status case_start(const planned_case&) override { return note("case_start"); }
  io_status case_slow(const planned_case&, std::chrono::nanoseconds) override {
    return note("case_slow");
  }
  io_status case_result(const completed_case&) override { return note("case_result"); }
  io_status run_end(const run_summary&) override { return note("run_end"); }
  io_status listing_start() override { return note("listing_start"); }
  io_status case_listed(const planned_case&, std::string_view) override {
    return note("case_listed");
  }
  io_status listing_end(std::size_t, std::size_t) override { return note("listing_end"); }
  io_status finish() override { return note("finish"); }

 private:
  // The failure comes before the push, so a failed event leaves no trace in the log and only the
  // returned error tells of it.
  io_status note(const std::string& event) {
    if (event == fail_at_) return io_error{name_ + " could not write " + event};
    heard_.push_back(name_ + " " + event);
    return os::success();
  }

  std::string name_;
  std::vector<std::string>& heard_;
  std::string fail_at_;
};

/// Each event (and the finish) by name, sent through a list.
const std::vector<std::pair<std::string, std::function<io_status(writer_list&)>>> events = {
    {"run_start",
     [](writer_list& w) { return w.send(&report_writer::run_start, 1, std::nullopt); }},
    {"case_start",
     [](writer_list& w) { return w.send(&report_writer::case_start, planned_case{}); }},
    {"case_slow",
     [](writer_list& w) {
       // Seconds convert to the nanoseconds the event declares, because send deduces its parameter
       // types from the member pointer alone.
       return w.send(&report_writer::case_slow, planned_case{}, std::chrono::seconds(60));
     }},
    {"case_result",
     [](writer_list& w) { return w.send(&report_writer::case_result, completed_case{}); }},
    {"run_end", [](writer_list& w) { return w.send(&report_writer::run_end, run_summary{}); }},
    {"listing_start", [](writer_list& w) { return w.send(&report_writer::listing_start); }},
    {"case_listed",
     [](writer_list& w) { return w.send(&report_writer::case_listed, planned_case{}, "test"); }},
    {"listing_end", [](writer_list& w) { return w.send(&report_writer::listing_end, 1, 0); }},
    {"finish", [](writer_list& w) { return w.finish(); }},
};

// Both writers keep a reference to heard, so it must outlive the returned list.
writer_list two_writers(std::vector<std::string>& heard, std::string first_fails_at,
                        std::string second_fails_at) {
  writer_list writers;
  writers.add(std::make_unique<noting_writer>("first", heard, first_fails_at));
  writers.add(std::make_unique<noting_writer>("second", heard, second_fails_at));
  return writers;
}

TEST(writer_list, every_event_reaches_each_writer_in_order) {
  for (const auto& [name, send] : events) {
    std::vector<std::string> heard;
    writer_list writers = two_writers(heard, "", "");
    ASSERT_TRUE(send(writers)) << name;
    EXPECT_EQ(heard, (std::vector<std::string>{"first " + name, "second " + name}));
  }
}

TEST(writer_list, the_first_error_is_returned_and_later_writers_miss_the_event) {
  for (const auto& [name, send] : events) {
    std::vector<std::string> heard;
    writer_list first_fails = two_writers(heard, name, "");
    const io_status stopped = send(first_fails);
    ASSERT_FALSE(stopped) << name;
    EXPECT_EQ(stopped.failure().description, "first could not write " + name);
    // An empty log shows that the second writer was not called, as it would have noted the event.
    EXPECT_TRUE(heard.empty()) << name;

    // The log is reused here; it is still empty because the failed first send noted nothing.
    writer_list second_fails = two_writers(heard, "", name);
    const io_status late = send(second_fails);
    ASSERT_FALSE(late) << name;
    EXPECT_EQ(late.failure().description, "second could not write " + name);
    // What the first writer heard before the failure stays; nothing is rolled back.
    EXPECT_EQ(heard, std::vector<std::string>{"first " + name});
  }
}

}  // namespace
}  // namespace docket
