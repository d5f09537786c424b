/*
 * Checks the parser of gdb output on literal backtraces, then both texts on records built by hand,
 * so neither a hanging process nor a gdb is needed. `record_of` fills a record with sleeping
 * processes numbered from 100 and leaves the debugger unset; a test then adds what its case needs,
 * such as a trace or a count of unrecorded processes. The long text is searched for the parts that
 * matter, while the short form is mostly compared whole.
 */
#include "support/hang_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace intake {
namespace {

using frames = std::vector<std::vector<std::string>>;

TEST(hang_record, innermost_frames_are_taken_thread_by_thread) {
  struct row {
    const char* what;
    std::string backtrace;
    frames expected;
  };
  // The first row opens with a line that has an address but no "#N", which is no frame and adds
  // nothing; its "#3" frame is dropped by the limit of 3 per thread.
  const row rows[] = {
      {"two threads, an address before a name, an inlined frame without one",
       "0x00007f in __GI___libc_read (fd=3) at read.c:26\n"
       "\n"
       "Thread 2 (Thread 0x7f1 (LWP 12) \"worker\"):\n"
       "#0  0x00007f2 in __futex_abstimed_wait () at futex.c:57\n"
       "#1  0x00007f3 in ?? ()\n"
       "\n"
       "Thread 1 (Thread 0x7f4 (LWP 11) \"vell\"):\n"
       "#0  0x00007f5 in __GI___libc_read (fd=3, buf=0x1, nbytes=1) at read.c:26\n"
       "#1  0x00005 in wait_for_input () at vell.cpp:17\n"
       "#2  main (argc=<optimized out>, argv=0x7ffe) at vell.cpp:155\n"
       "#3  0x00006 in __libc_start_main ()\n",
       {{"__futex_abstimed_wait", "??"}, {"__GI___libc_read", "wait_for_input", "main"}}},
      {"template arguments that hold a parenthesis, and no thread header",
       "#0  std::function<void (int)>::operator() (this=0x1) at f.h:3\n"
       "#1  0x1 in run<std::pair<int, int> > (x=...) at r.cpp:9\n",
       {{"std::function<void (int)>::operator()", "run<std::pair<int, int> >"}}},
      {"no frames at all", "ptrace: Operation not permitted.\n", {}},
      {"frame lines cut short or with no name",
       "#0\n#1  0x1\n#2  0x2 in  (x=1)\n",
       {{"??", "??", "??"}}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(innermost_frames(r.backtrace, 3), r.expected) << r.what;
  }
}

os::process_state sleeping_tool(std::uint64_t id) {
  os::process_state process;
  process.id = id;
  process.parent_id = 1;
  process.command = {"/build/vell", "new-alarm"};
  process.state = "S (sleeping)";
  process.wait_channel = "pipe_read";
  // The one thread carries the process's own id, as the main thread of a Linux process does.
  process.threads = {{id, "S (sleeping)", "pipe_read"}};
  return process;
}

hang_record record_of(std::size_t processes) {
  hang_record record;
  record.tool_name = "vell";
  record.why = "did not end within 3 s";
  for (std::size_t i = 0; i < processes; ++i) {
    record.tree.processes.push_back(sleeping_tool(100 + i));
  }
  return record;
}

TEST(hang_record, without_gdb_each_process_says_so) {
  // No debugger is set, so both texts fall back on the default `untraced_because`.
  const hang_record record = record_of(1);
  const std::string text = hang_file_text(record, 1 << 20);
  EXPECT_TRUE(text.starts_with("vell did not end within 3 s;")) << text;
  EXPECT_NE(text.find("process 100 (parent 1): \"/build/vell\" \"new-alarm\"\n"
                      "  state: S (sleeping)\n"
                      "  waits in: pipe_read\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  backtrace: none, no gdb on PATH\n"), std::string::npos) << text;
  EXPECT_EQ(hang_summary(record),
            "process 100 \"vell\": S (sleeping), waits in pipe_read; no gdb on PATH\n");
}

TEST(hang_record, a_trace_shows_how_gdb_ended_and_its_frames_reach_the_summary) {
  hang_record record = record_of(2);
  record.debugger = "/usr/bin/gdb";
  os::debugger_output killed;
  killed.text = "Thread 1 (LWP 100):\n#0  0x1 in read () from libc\n#1  0x2 in main ()\n";
  // With this set, the exit status is not consulted for the backtrace's heading.
  killed.ended_by_bound = true;
  // Only process 100 gets a trace; 101 stands for one the bound left out, hence the count below.
  record.traces.push_back({100, killed});
  record.untraced = 1;

  const std::string text = hang_file_text(record, 1 << 20);
  EXPECT_NE(text.find("  backtrace (\"/usr/bin/gdb\"; it had not finished when the record's "
                      "time was up: killed):\n    Thread 1 (LWP 100):\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("the record's time was up before gdb reached it"), std::string::npos) << text;
  // The short form takes frames even from a gdb that was killed, and does not say that it was.
  EXPECT_EQ(hang_summary(record),
            "process 100 \"vell\": S (sleeping), waits in pipe_read; frames: read < main\n"
            "process 101 \"vell\": S (sleeping), waits in pipe_read; no backtrace\n");
}

TEST(hang_record, texts_stay_within_their_bounds) {
  hang_record record = record_of(5);
  record.tree.more = 2;
  const std::string summary = hang_summary(record);
  // The processes are numbered 100 to 104, so the third and last one shown is 102.
  EXPECT_NE(summary.find("process 102"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("process 103"), std::string::npos) << summary;
  EXPECT_TRUE(summary.ends_with("\nand 4 more processes\n")) << summary;

  const std::string whole = hang_file_text(record, 1 << 20);
  EXPECT_NE(whole.find("2 more processes were not recorded."), std::string::npos) << whole;
  const std::string cut = hang_file_text(record, 200);
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_TRUE(cut.ends_with("\n[cut at 200 bytes]\n")) << cut;
  // The notice takes the last 20 of the 200 bytes, so the first 150 lie well within the kept part.
  EXPECT_EQ(cut.substr(0, 150), whole.substr(0, 150));
}

TEST(hang_record, a_tool_that_had_gone_is_said_to_have_gone) {
  // An empty process list is what both texts take as a tool that had gone; no other field is
  // asked.
  const hang_record record = record_of(0);
  EXPECT_NE(hang_file_text(record, 1 << 20).find("Its process had gone"), std::string::npos);
  EXPECT_EQ(hang_summary(record), "its process had gone when it was recorded\n");
}

}  // namespace
}  // namespace intake
