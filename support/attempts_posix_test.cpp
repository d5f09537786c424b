// Cases run in attempts, through the built suite and a vell that fails the launches it is told
// to: which attempt fails, which home is kept and replays the failure, and how the reports and
// two JUnit readers of other projects show every attempt.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "os/filesystem.h"
#include "os/testing/stop_requests.h"
#include "support/kept_folder_name.h"
#include "support/launch.h"
#include "testing/guarded_child.h"
#include "testing/kept_folders.h"
#include "testing/program_runs.h"
#include "testing/read_to_end.h"
#include "testing/scratch_folder.h"

namespace intake {
namespace {

using intake_testing::finished_program;

/// The file's contents, or `otherwise` when it cannot be read.
std::string contents_of(const std::string& path, std::string otherwise = {}) {
  auto read = os::read_file(path);
  return read ? *read : otherwise;
}

/// How many times `needle` occurs in `text`.
std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

finished_program run_program(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<os::environment_variable>& environment = {}) {
  launch_description launch;
  launch.program = program;
  launch.add_arguments(arguments);
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  return intake_testing::run_to_end(launch);
}

/// A scratch folder with a vell that counts its launches in the file LAUNCH_COUNT_FILE names
/// and fails (exit status 3, "launch N fails" on standard error) each launch whose number is
/// in FAIL_AT_LAUNCHES, or hangs at launch HANG_AT_LAUNCH once it has made the file
/// HANG_STARTED; every other launch is the built vell's.
struct counting_vell {
  intake_testing::scratch_folder scratch{"attempts "};
  std::string tool = scratch.at("counting-vell");
  std::string count_file = scratch.at("launches");
  std::string homes = scratch.at("homes");

  counting_vell() {
    const std::string script =
        "#!/bin/sh\n"
        "n=$(cat \"$LAUNCH_COUNT_FILE\" 2>/dev/null || echo 0)\n"
        "n=$((n + 1))\n"
        "echo \"$n\" > \"$LAUNCH_COUNT_FILE\"\n"
        "case \" $FAIL_AT_LAUNCHES \" in *\" $n \"*) echo \"launch $n fails\" >&2; exit 3;; esac\n"
        "if [ \"$n\" = \"$HANG_AT_LAUNCH\" ]; then : > \"$HANG_STARTED\"; exec sleep 600; fi\n"
        "exec '" INTAKE_VELL_PATH "' \"$@\"\n";
    EXPECT_TRUE(os::write_file(tool, script).ok());
    EXPECT_EQ(run_program("/bin/chmod", {"+x", tool}).exit_code(), 0u);
    EXPECT_TRUE(os::create_directory(homes).ok());
  }

  /// The variables that make the suite test this vell, failing the launches in `fail_at`.
  std::vector<os::environment_variable> failing(const std::string& fail_at) const {
    return {{"INTAKE_TOOL_vell", tool},
            {"LAUNCH_COUNT_FILE", count_file},
            {"FAIL_AT_LAUNCHES", fail_at},
            {"TMPDIR", homes}};
  }

  std::string launches() const { return contents_of(count_file, "(none)\n"); }
};

/// The name of the first case the suite lists: the runs below select one case each.
std::string first_case() {
  const finished_program listed = run_program(INTAKE_SUITE_PATH, {"--list"});
  const std::size_t end = listed.out.find(": test\n");
  EXPECT_NE(end, std::string::npos) << listed.out;
  return end == std::string::npos ? std::string() : listed.out.substr(0, end);
}

/// Runs the first case with `environment`, after the variables themselves.
finished_program run_first_case(std::vector<os::environment_variable> environment,
                                const std::vector<os::environment_variable>& more) {
  environment.insert(environment.end(), more.begin(), more.end());
  return run_program(INTAKE_SUITE_PATH, {"--exact", first_case()}, environment);
}

TEST(attempts, a_repeat_stops_at_the_failing_attempt_and_keeps_only_its_home) {
  counting_vell vell;
  const std::string name = first_case();
  const std::string json = vell.scratch.at("events.json");
  const finished_program run = run_first_case(
      vell.failing("3"),
      {{"DOCKET_REPEAT", "20"}, {"INTAKE_KEEP_HOMES", "failed"}, {"DOCKET_JSON_FILE", json}});
  EXPECT_EQ(run.exit_code(), 101u) << run.out;
  EXPECT_NE(run.out.find("test " + name + " ... FAILED (attempt 3)\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(vell.launches(), "3\n") << "no attempt may follow the first failure";
  // The summary counts the case once.
  EXPECT_NE(run.out.find("0 passed; 1 failed;"), std::string::npos) << run.out;

  const std::vector<std::string> kept = intake_testing::kept_folders(run.out);
  ASSERT_EQ(kept.size(), 1u) << run.out;
  EXPECT_TRUE(os::last_component(kept[0]).starts_with(kept_folder_name(name, 3) + "-")) << kept[0];
  EXPECT_EQ(*os::list_directory(vell.homes), std::vector<std::string>{os::last_component(kept[0])});
  // The attempt's own output names its launch, ended as the tool ended it.
  EXPECT_NE(run.out.find("status: exit code 3\nreplay: sh " + kept[0] + "/replay.sh\n"),
            std::string::npos)
      << run.out;

  // With the tool's count back where it was, the replay is its third launch again and fails.
  ASSERT_TRUE(os::write_file(vell.count_file, "2\n").ok());
  const finished_program replay =
      run_program("/bin/sh", {os::join_path(kept[0], "replay.sh")}, vell.failing("3"));
  EXPECT_EQ(replay.exit_code(), 3u) << replay.err;
  EXPECT_NE(replay.err.find("launch 3 fails"), std::string::npos) << replay.err;

  // The event stream has a numbered line for each attempt.
  const std::string events = contents_of(json, "");
  for (const std::string_view line :
       {"\"event\": \"ok\", \"attempt\": 1", "\"event\": \"ok\", \"attempt\": 2",
        "\"event\": \"failed\", \"attempt\": 3"}) {
    EXPECT_EQ(count_of(events, line), 1u) << line << "\n" << events;
  }
  EXPECT_EQ(count_of(events, "\"attempt\": "), 3u) << events;
}

TEST(attempts, a_retry_that_passes_makes_the_case_flaky_which_fails_unless_let_pass) {
  struct sample {
    const char* flaky;  ///< DOCKET_FLAKY, or empty for unset
    std::uint32_t exit_code;
    const char* line;
    const char* section;  ///< the end-of-run section that shows the failed attempt
  };
  constexpr const char* failures_section = "\nfailures:\n";
  constexpr const char* flaky_section = "\nflaky passes:\n";
  for (const sample& entry :
       {sample{"", 101u, "FAILED (flaky: passed on attempt 2)", failures_section},
        sample{"fail", 101u, "FAILED (flaky: passed on attempt 2)", failures_section},
        sample{"pass", 0u, "ok (flaky: passed on attempt 2)", flaky_section}}) {
    SCOPED_TRACE(entry.flaky);
    counting_vell vell;
    const std::string name = first_case();
    const std::string json = vell.scratch.at("events.json");
    const std::string xml = vell.scratch.at("report.xml");
    std::vector<os::environment_variable> settings{
        {"DOCKET_RETRIES", "2"}, {"DOCKET_JSON_FILE", json}, {"DOCKET_JUNIT_FILE", xml}};
    if (*entry.flaky != '\0') settings.push_back({"DOCKET_FLAKY", entry.flaky});
    const finished_program run = run_first_case(vell.failing("1"), settings);
    EXPECT_EQ(run.exit_code(), entry.exit_code) << run.out;
    EXPECT_NE(run.out.find("test " + name + " ... FAILED (attempt 1)\ntest " + name + " ... " +
                           entry.line + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(vell.launches(), "2\n");
    const std::string events = contents_of(json, "");
    EXPECT_EQ(count_of(events, "\"event\": \"failed\", \"attempt\": 1, \"stdout\": "), 1u)
        << events;
    EXPECT_EQ(count_of(events, "\"attempt\": 2, \"flaky\": true"), 1u) << events;
    const std::string report = contents_of(xml, "");
    EXPECT_EQ(count_of(report, "<flakyFailure type=\"assert\"><system-out>"), 1u) << report;
    EXPECT_NE(report.find("launch 1 fails"), std::string::npos) << report;

    // The console shows the failed attempt's output once: a flaky pass in a section of its
    // own before the summary, a flaky case that fails among the failures.
    const std::string heading = "---- " + name + " stdout (attempt 1) ----\n";
    EXPECT_EQ(count_of(run.out, heading), 1u) << run.out;
    const std::size_t section = run.out.find(entry.section);
    ASSERT_NE(section, std::string::npos) << run.out;
    const std::size_t evidence = run.out.find(heading, section);
    EXPECT_NE(evidence, std::string::npos) << run.out;
    EXPECT_LT(run.out.find("launch 1 fails", evidence), run.out.find("\ntest result: ")) << run.out;
    EXPECT_NE(run.out.find(entry.section + std::string("    ") + name + "\n\ntest result: "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(count_of(run.out, "\nflaky passes:\n"), entry.section == flaky_section ? 2u : 0u)
        << run.out;
  }
}

TEST(attempts, without_the_settings_a_failing_launch_fails_its_case_once) {
  counting_vell vell;
  const std::string json = vell.scratch.at("events.json");
  const std::string xml = vell.scratch.at("report.xml");
  const finished_program run =
      run_first_case(vell.failing("1"), {{"DOCKET_JSON_FILE", json}, {"DOCKET_JUNIT_FILE", xml}});
  EXPECT_EQ(run.exit_code(), 101u);
  EXPECT_EQ(vell.launches(), "1\n");
  EXPECT_EQ(run.out.find("attempt"), std::string::npos) << run.out;
  for (const std::string& report : {json, xml}) {
    EXPECT_EQ(contents_of(report, "attempt").find("ttempt"), std::string::npos) << report;
  }
}

TEST(attempts, after_a_stop_no_attempt_starts_and_the_one_cut_short_is_the_case_s_last) {
  counting_vell vell;
  const std::string name = first_case();
  const std::string started_folder = vell.scratch.at("started");
  ASSERT_TRUE(os::create_directory(started_folder).ok());
  launch_description launch;
  launch.program = INTAKE_SUITE_PATH;
  launch.add_arguments({"--exact", name});
  std::vector<os::environment_variable> environment = vell.failing("");
  environment.insert(environment.end(), {{"DOCKET_REPEAT", "20"},
                                         {"DOCKET_RETRIES", "5"},
                                         {"HANG_AT_LAUNCH", "2"},
                                         {"HANG_STARTED", os::join_path(started_folder, "hung")}});
  for (const auto& variable : environment) launch.set_environment(variable.name, variable.value);
  auto started = intake_testing::guarded_child::start(launch);
  ASSERT_TRUE(started.ok()) << os::debug_form(started.failure());
  intake_testing::guarded_child& suite = **started;
  suite.process().standard_input().close();
  ASSERT_TRUE(intake_testing::wait_for_entries(started_folder, 1))
      << "the second launch never hung";
  ASSERT_TRUE(
      intake_testing::send_stop_request(suite.id(), intake_testing::stop_request::interrupt).ok());
  const std::string out = intake_testing::read_to_end(suite.process().standard_output());
  auto ended = suite.wait();
  ASSERT_TRUE(ended.ok());
  EXPECT_FALSE(ended->ended_by_guard) << "the stop did not end the run";
  EXPECT_EQ(vell.launches(), "2\n") << out;
  EXPECT_NE(out.find("test " + name + " ... FAILED (attempt 2)\n"), std::string::npos) << out;
  // No retry follows the stop: the attempt it cut short is the case's last.
  EXPECT_EQ(out.find("(attempt 3)"), std::string::npos) << out;
}

/// What a reader makes of the first case of a report: one line per reader.
struct read_back {
  std::string junitparser;
  std::string ctrf;
};

/// Reads `xml` with two JUnit readers that other projects make and CI installs: Debian's
/// junitparser (Python), told of the two attempt elements as its documented custom results,
/// and the npm package junit-to-ctrf, which knows them itself.
read_back read_with_junit_readers(const counting_vell& vell, const std::string& xml) {
  read_back read;
  const std::string python =
      "import sys\n"
      "from junitparser import JUnitXml, Failure\n"
      "from junitparser.junitparser import Result\n"
      "class FlakyFailure(Result):\n"
      "    _tag = 'flakyFailure'\n"
      "class RerunFailure(Result):\n"
      "    _tag = 'rerunFailure'\n"
      "suite = next(iter(JUnitXml.fromfile(sys.argv[1])))\n"
      "case = next(iter(suite))\n"
      "failed = any(isinstance(r, Failure) for r in case.result)\n"
      "outs = lambda kind: [a._elem.findtext('system-out') or '' for a in "
      "case.iterchildren(kind)]\n"
      "print('failed' if failed else 'passed', 'flaky', len(outs(FlakyFailure)),\n"
      "      'rerun', len(outs(RerunFailure)),\n"
      "      'evidence', sum('fails' in o for o in outs(FlakyFailure) + outs(RerunFailure)))\n";
  const finished_program parsed = run_program("/usr/bin/python3", {"-c", python, xml});
  EXPECT_EQ(parsed.exit_code(), 0u) << "junitparser (Debian: python3-junitparser): " << parsed.err;
  read.junitparser = parsed.out;

  const std::string ctrf = vell.scratch.at("ctrf.json");
  const std::string script =
      "junit-to-ctrf \"$1\" -o \"$2\" >/dev/null && node -e '"
      "const t = require(process.argv[1]).results.tests[0];"
      "const attempts = t.retryAttempts || [];"
      "console.log(t.status, \"flaky\", t.flaky === true, \"retries\", attempts.length,"
      "  \"evidence\", attempts.filter(a => (a.stdout || []).join().includes(\"fails\")).length);"
      "' \"$2\"";
  const finished_program converted = run_program("/bin/sh", {"-c", script, "sh", xml, ctrf},
                                                 {{"PATH", "/usr/local/bin:/usr/bin:/bin"}});
  EXPECT_EQ(converted.exit_code(), 0u) << "junit-to-ctrf (npm): " << converted.err;
  read.ctrf = converted.out;
  return read;
}

TEST(attempts, junit_readers_of_other_projects_read_back_every_failed_attempt) {
  struct sample {
    const char* what;
    const char* fail_at;
    const char* flaky;
    std::string junitparser;
    std::string ctrf;
  };
  const sample samples[] = {
      {"a flaky case let pass", "1", "pass", "passed flaky 1 rerun 0 evidence 1\n",
       "passed flaky true retries 1 evidence 1\n"},
      // The gate's failure is there for readers that look for it first.
      {"a flaky case failed", "1 2", "fail", "failed flaky 2 rerun 0 evidence 2\n",
       "passed flaky true retries 2 evidence 2\n"},
      {"a case that failed every attempt", "1 2 3", "pass", "failed flaky 0 rerun 2 evidence 2\n",
       "failed flaky false retries 2 evidence 2\n"},
  };
  for (const sample& entry : samples) {
    SCOPED_TRACE(entry.what);
    counting_vell vell;
    const std::string xml = vell.scratch.at("report.xml");
    run_first_case(
        vell.failing(entry.fail_at),
        {{"DOCKET_RETRIES", "2"}, {"DOCKET_FLAKY", entry.flaky}, {"DOCKET_JUNIT_FILE", xml}});
    const read_back read = read_with_junit_readers(vell, xml);
    EXPECT_EQ(read.junitparser, entry.junitparser);
    EXPECT_EQ(read.ctrf, entry.ctrf);
  }
}

}  // namespace
}  // namespace intake
