/*
 * Exercises how a tool is found and how a launch is run to its end. The locating tests set
 * variables in this process's own environment, read the settings afresh from it and check the
 * launch or error that comes back. The running tests mostly start the program at PROBE_PATH, whose
 * first argument picks its behaviour, and compare the bytes, status or error returned. Failures
 * come in two forms: a result holding an error, or a docket::abort_signal exception, which a test
 * must catch to look at its text.
 */
#include "support/launch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "os/environment.h"
#include "os/filesystem.h"
#include "os/memory.h"
#include "os/testing/environment_change.h"
#include "runner/abort.h"
#include "runner/capture.h"
#include "support/temporary_home.h"
#include "testing/scratch_folder.h"

#ifdef _WIN32
#include "os/testing/unpaired_surrogate.h"
#endif

namespace {

// Pages larger than this fail while a test asks for it, as they would on a machine short of
// memory.
std::atomic<std::size_t> largest_pages{~std::size_t{0}};

// A size equal to the limit still passes; only a larger one throws. The limit is a global because
// a page_source holds plain function pointers, which can carry no state of their own, and it is
// atomic so that a thread other than the test's may read it.
char* map_limited(std::size_t size) {
  if (size > largest_pages.load()) throw std::bad_alloc();
  return os::map_pages(size);
}
// The throw comes before os::grow_pages is reached, so the old pages are still mapped and still
// the caller's to release.
char* grow_limited(char* pages, std::size_t old_size, std::size_t new_size) {
  if (new_size > largest_pages.load()) throw std::bad_alloc();
  return os::grow_pages(pages, old_size, new_size);
}
// Unmapping has no limit, so pages got before a refusal can still be given back.
constexpr os::page_source limited_pages{&map_limited, &grow_limited, &os::unmap_pages};

// The repeating bytes the probe's flood writes.
std::string pattern(std::size_t size) {
  // Byte 0 is 'a', byte 25 is 'z' and byte 26 is 'a' again. The probe has to write this same
  // sequence, since tests compare its outputs with this string byte for byte.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// The first argument is the probe's mode, such as "echo" or "exit". No body is set, so a test that
// wants one adds it to the returned launch.
intake::launch_description probe(std::vector<std::string> arguments) {
  intake::launch_description launch;
  launch.program = PROBE_PATH;
  launch.add_arguments(arguments);
  return launch;
}

// A launch error is recorded as a test failure and an empty outcome is returned, so the test goes
// on to its own checks. EXPECT is needed here because gtest's ASSERT macros return without a
// value. An abort is not caught and passes to the caller.
intake::tool_outcome run(const intake::launch_description& launch) {
  auto outcome = intake::run_to_completion(launch);
  EXPECT_TRUE(outcome.ok()) << os::debug_form(outcome.failure());
  return outcome ? std::move(*outcome) : intake::tool_outcome{};
}

TEST(exit_status_debug_form, shows_the_code_or_the_signal) {
  // The first member is the exit code and the second the signal, where 0 means that no signal
  // ended the process.
  EXPECT_EQ(intake::debug_form(os::exit_status{1, 0}), "ExitStatus(ExitStatus(1))");
  // The code is printed as an unsigned number: 0xC0000005 is 3221225477, where a signed 32-bit
  // form would be negative.
  EXPECT_EQ(intake::debug_form(os::exit_status{0xC0000005u, 0}),
            "ExitStatus(ExitStatus(3221225477))");
  EXPECT_EQ(intake::debug_form(os::exit_status{0, 9}), "ExitStatus(ExitStatus(signal: 9))");
  // A code of 0 is not enough for success when a signal ended the process.
  EXPECT_FALSE((os::exit_status{0, 9}).success());
}

TEST(location_error_debug_form, names_the_kind_quotes_the_path_and_names_the_variable) {
  // The path is quoted with each backslash doubled, and an empty variable name leaves the whole
  // field out.
  EXPECT_EQ(intake::debug_form(intake::location_error{"C:\\build\\vell.exe",
                                                      intake::location_failure::not_found, ""}),
            "tool_location_error { kind: not_found, path: \"C:\\\\build\\\\vell.exe\" }");
  EXPECT_EQ(
      intake::debug_form(intake::location_error{"/build", intake::location_failure::not_a_file,
                                                "INTAKE_TOOL_vell"}),
      "tool_location_error { kind: not_a_file, path: \"/build\", variable: INTAKE_TOOL_vell }");
}

TEST(launch_description, overrides_replace_by_name) {
  intake::launch_description launch;
  launch.set_environment("HOME", "a");
  launch.set_environment("TORV_HOME", "b");
  launch.set_environment("HOME", "c");
  // Three calls leave two entries, because the second HOME overwrites the first one in place and
  // keeps index 0.
  ASSERT_EQ(launch.environment_overrides.size(), 2u);
  EXPECT_EQ(launch.environment_overrides[0].value, "c");
  launch.set_standard_input("one");
  // A second body replaces the first and is not appended to it.
  launch.set_standard_input("two");
  EXPECT_EQ(launch.standard_input, "two");
}

// Clears every tool and launcher variable for a test and puts the old values back afterwards.
class tool_variables : public ::testing::Test {
 protected:
  // Matching is by prefix, so launcher variables for other targets are cleared as well as the one
  // these tests set.
  void SetUp() override {
    for (const auto& variable : os::variables()) {
      if (variable.name.starts_with("INTAKE_TOOL_") ||
          variable.name.starts_with("INTAKE_TARGET_")) {
        // The old value has to be stored before the variable is unset, as nothing else keeps it.
        saved.push_back(variable);
        intake_testing::set_variable(variable.name, std::nullopt);
      }
    }
  }
  // The order matters: a name may be both touched and saved, as when INTAKE_TOOL_vell was set
  // outside and a test sets it too. Restoring first would let the unsetting loop remove the value
  // just put back.
  void TearDown() override {
    for (const auto& name : touched) intake_testing::set_variable(name, std::nullopt);
    for (const auto& variable : saved) intake_testing::set_variable(variable.name, variable.value);
  }
  // Tests change variables through here so that TearDown knows the name. Setting the same name
  // twice lists it twice, and it is then merely unset twice.
  void set(const std::string& name, const std::string& value) {
    touched.push_back(name);
    intake_testing::set_variable(name, value);
  }
  static std::string launcher_variable() {
#ifdef _WIN32
    return "INTAKE_TARGET_X86_64_PC_WINDOWS_MSVC_RUNNER";
#else
    return "INTAKE_TARGET_X86_64_UNKNOWN_LINUX_GNU_RUNNER";
#endif
  }
  /// The tool settings the suite would read at start from this process's environment.
  static intake::tool_settings settings_now() {
    // The environment is read again at each call, so a test must call this after its last change.
    // A refusal is recorded as a failure and default settings are returned in place of the ones
    // read.
    auto read = intake::read_suite_settings(docket::settings_reader());
    EXPECT_TRUE(read.ok()) << read.failure().message;
    return read ? read->tool : intake::tool_settings{};
  }
  /// The refusal of the suite's settings as they are now in this process's environment.
  static std::string refusal_now() {
    // The placeholder is returned when the settings are accepted, so a test that expects a refusal
    // fails on the comparison and shows why.
    auto read = intake::read_suite_settings(docket::settings_reader());
    return read ? "(no refusal)" : read.failure().message;
  }
  // The text of the abort that locating `name` ends with.
  static std::string abort_text_locating(std::string_view name) {
    // What is captured goes to a buffer that is never looked at; the text compared is the one the
    // signal carries.
    docket::capture_scope quiet(std::make_shared<docket::capture_buffer>());
    // Only an abort counts here. A location error is an ordinary return value, so it falls through
    // to the failure below just as a found tool does.
    try {
      (void)intake::locate_tool(name, settings_now());
    } catch (const docket::abort_signal& signal) {
      return signal.text();
    }
    ADD_FAILURE() << "locating " << name << " did not abort";
    return {};
  }
  // Name and value of each variable that SetUp cleared.
  std::vector<os::environment_variable> saved;
  // Names a test has set, which TearDown unsets before it restores the saved ones.
  std::vector<std::string> touched;
};

TEST_F(tool_variables, the_tool_variable_names_the_program) {
  set("INTAKE_TOOL_vell", PROBE_PATH);
  // With no launcher set, the tool is itself the program, and the launch starts without arguments,
  // overrides or a body.
  auto found = intake::locate_tool("vell", settings_now());
  ASSERT_TRUE(found.ok());
  const auto& launch = *found;
  EXPECT_EQ(launch.program, PROBE_PATH);
  EXPECT_TRUE(launch.arguments.empty());
  EXPECT_TRUE(launch.environment_overrides.empty());
  EXPECT_FALSE(launch.standard_input.has_value());
}

TEST_F(tool_variables, a_named_path_that_is_no_regular_file_is_a_location_error) {
  // The probe's folder exists, so a made-up name in it gives not_found, while the folder itself
  // exists without being a regular file.
  const std::string folder = os::parent_path(PROBE_PATH);
  for (const auto& [path, kind] :
       {std::pair{os::join_path(folder, "no-such-vell"), intake::location_failure::not_found},
        std::pair{folder, intake::location_failure::not_a_file}}) {
    set("INTAKE_TOOL_vell", path);
    // A wrong path comes back as an error value that names the variable, whereas an empty value,
    // tested below, aborts.
    auto found = intake::locate_tool("vell", settings_now());
    ASSERT_FALSE(found.ok()) << path;
    EXPECT_EQ(found.failure().path, path);
    EXPECT_EQ(found.failure().kind, kind) << path;
    EXPECT_EQ(found.failure().variable, "INTAKE_TOOL_vell");
  }
}

TEST_F(tool_variables, an_empty_tool_variable_fails_the_case_and_an_empty_launcher_is_refused) {
  set("INTAKE_TOOL_vell", "");
  // An empty tool variable does not count as unset: the tool beside the suite is not tried, and
  // the abort comes when the tool is located.
  EXPECT_EQ(abort_text_locating("vell"),
            "INTAKE_TOOL_vell is ``, should be the path of the tool to start.");
  set("INTAKE_TOOL_vell", PROBE_PATH);
  set(launcher_variable(), "");
  // The empty launcher is refused earlier, while the settings are being read, so no tool needs to
  // be located to see it.
  EXPECT_EQ(refusal_now(),
            launcher_variable() + " is ``, should be the command line of a launcher.");
}

TEST_F(tool_variables, without_the_variable_the_tool_beside_the_suite_is_used) {
  // The probe is built into the same folder as this test.
  auto found = intake::locate_tool("os_probe", settings_now());
  ASSERT_TRUE(found.ok());
  // The file name is taken from PROBE_PATH, so any suffix that the platform gives programs is part
  // of the expected path.
  EXPECT_EQ(found->program,
            os::join_path(os::parent_path(*os::executable_path()), os::last_component(PROBE_PATH)));
}

TEST_F(tool_variables, the_launcher_variable_is_split_at_every_space) {
  set("INTAKE_TOOL_vell", PROBE_PATH);
  set(launcher_variable(), "runner --flag  x");
  auto found = intake::locate_tool("vell", settings_now());
  ASSERT_TRUE(found.ok());
  const auto& launch = *found;
  EXPECT_EQ(launch.program, "runner");
  // The first word becomes the program. Two spaces in a row hold an empty word between them, which
  // is kept as an argument, and the tool's path follows the launcher's own words.
  EXPECT_EQ(launch.arguments, (std::vector<std::string>{"--flag", "", "x", PROBE_PATH}));
}

TEST_F(tool_variables, nothing_found_aborts_with_the_two_line_message) {
  // SetUp has cleared the tool variables, so there are no names to offer and the help line is the
  // general one.
  EXPECT_EQ(abort_text_locating("not_built_here"),
            "`INTAKE_TOOL_not_built_here` is unset\n"
            "help: if this is running within a unit test, move it to an integration test to gain "
            "access to `INTAKE_TOOL_not_built_here`");
  set("INTAKE_TOOL_alpha", "a");
  set("INTAKE_TOOL_beta", "b");
  // The names offered are what follows INTAKE_TOOL_ in the variables that are set. Their values,
  // "a" and "b", need not be paths of real files.
  EXPECT_EQ(abort_text_locating("not_built_here"),
            "`INTAKE_TOOL_not_built_here` is unset\n"
            "help: available binary names are \"alpha\", \"beta\"");
}

#ifdef _WIN32
TEST_F(tool_variables, a_variable_that_can_name_no_file_fails_the_case_or_is_refused) {
  for (const std::string& variable : {std::string("INTAKE_TOOL_vell"), launcher_variable()}) {
    // When the launcher is the one under test, the tool variable gets a usable path, so that only
    // the launcher's value is at fault.
    if (variable != "INTAKE_TOOL_vell") set("INTAKE_TOOL_vell", PROBE_PATH);
    // The value is set by a helper that bypasses set(), so the name has to be listed by hand or
    // TearDown would leave the variable behind.
    touched.push_back(variable);
    os::testing::set_unpaired_surrogate_variable(variable);
    // The two variables fail at different points: the tool's when it is located, the launcher's
    // when the settings are read.
    const bool tool = variable == "INTAKE_TOOL_vell";
    EXPECT_EQ(tool ? abort_text_locating("vell") : refusal_now(),
              variable + " is set to a value that is not valid text, should be " +
                  (tool ? "the path of the tool to start" : "the command line of a launcher") +
                  "; set it to a path the system can convert, or unset it.");
  }
}
#else
TEST_F(tool_variables, a_path_that_is_not_utf8_is_used_as_its_bytes_and_nothing_else_is_tried) {
  auto home = intake::temporary_home::create(intake::suite_settings_in_use());
  ASSERT_TRUE(home.ok());
  // In UTF-8 the byte 0xE9 must be followed by continuation bytes. Here a separator or the end of
  // the name follows it, so the path is not valid UTF-8.
  const std::string folder = os::join_path(home->path(), "caf\xE9");
  ASSERT_TRUE(os::create_directory(folder).ok());
  // Missing: the tool beside the suite is not tried and the variable is not called unset.
  const std::string missing = os::join_path(folder, "vell");
  set("INTAKE_TOOL_vell", missing);
  auto not_found = intake::locate_tool("vell", settings_now());
  ASSERT_FALSE(not_found.ok());
  EXPECT_EQ(not_found.failure().path, missing);

  // Present: exactly that file is started, through a launcher named in bytes as well.
  const std::string script = os::join_path(folder, "vell");
  // The script prints $0, which the shell sets to the path it was given, so the output shows the
  // very bytes that reached the child. The file needs no execute permission, because /bin/sh reads
  // it.
  ASSERT_TRUE(os::write_file(script, "printf 'ran %s' \"$0\"").ok());
  set("INTAKE_TOOL_vell", script);
  set(launcher_variable(), "/bin/sh");
  auto found = intake::locate_tool("vell", settings_now());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->program, "/bin/sh");
  EXPECT_EQ(found->arguments, std::vector<std::string>{script});
  EXPECT_EQ(run(*found).stdout_bytes.view(), "ran " + script);

  // The launcher's own path holds the byte too: enough ".." to climb past the root, where
  // they stop, reach the shell through the folder named in Latin-1.
  set(launcher_variable(), folder + "/../../../../../../../../../../../../bin/sh -e");
  found = intake::locate_tool("vell", settings_now());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->program, folder + "/../../../../../../../../../../../../bin/sh");
  // The system resolves the launcher's path through the folder, so the launch works only if the
  // 0xE9 byte arrives unchanged. The -e is an option for the shell and stands before the script.
  EXPECT_EQ(run(*found).stdout_bytes.view(), "ran " + script);
}

TEST(locate_tool, a_bare_launcher_is_looked_for_in_the_search_path_of_the_settings_alone) {
  const intake_testing::scratch_folder folder;
  const std::string launcher = folder.at("stand-in-launcher");
  // The launcher hands its arguments to a shell, so the tool can be a plain script that is not
  // executable.
  ASSERT_TRUE(os::write_file(launcher, "#!/bin/sh\nexec /bin/sh \"$@\"\n").ok());
  // The launcher itself is started by name as a program, so it needs the execute permission that
  // writing the file does not ask for.
  intake::launch_description chmod;
  chmod.program = "/bin/chmod";
  chmod.arguments = {"0755", launcher};
  ASSERT_TRUE(run(chmod).status.success());
  const std::string script = folder.at("vell");
  ASSERT_TRUE(os::write_file(script, "printf ran").ok());
  // The settings are filled in by hand, so nothing in this test's lookup comes from variables read
  // at start.
  intake::tool_settings settings;
  settings.named = std::optional<std::string>(script);
  settings.launcher = {"stand-in-launcher"};
  // The first entry does not exist, so the search has to go on to the second to find the launcher.
  settings.search_path = "/nonexistent:" + folder.path();
  auto found = intake::locate_tool("vell", settings);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(run(*found).stdout_bytes.view(), "ran");
  // Without the folder in the search path the launcher is found nowhere, though the process's
  // own PATH names the folder.
  settings.search_path = std::nullopt;
  found = intake::locate_tool("vell", settings);
  ASSERT_TRUE(found.ok());
  const std::optional<std::string> path = os::get_variable("PATH");
  // PATH is changed only around the one launch and put back before the assertions, since a failing
  // ASSERT leaves the test at once.
  intake_testing::set_variable("PATH", folder.path());
  const auto missing = intake::run_to_completion(*found);
  intake_testing::set_variable("PATH", path);
  ASSERT_FALSE(missing.ok());
  // A launcher that is not in the search path shows up as a launch error: locating the tool
  // succeeded just above.
  EXPECT_EQ(missing.failure().kind, os::error_kind::not_found) << os::debug_form(missing.failure());
}
#endif

TEST(run_to_completion, a_body_arrives_exactly_followed_by_end_of_input) {
  auto launch = probe({"echo"});
  launch.set_standard_input("stdin reminder body");
  const auto outcome = run(launch);
  // The echo mode sends its input back, so a byte lost or added on the way would show here.
  EXPECT_EQ(outcome.stdout_bytes.view(), "stdin reminder body");
  EXPECT_EQ(outcome.exit_code(), 0u);
}

TEST(run_to_completion, without_a_body_the_child_reads_end_of_input) {
  // No body was set, yet the child's input has to end, or the echo would wait for more and the run
  // would not return.
  const auto outcome = run(probe({"echo"}));
  EXPECT_EQ(outcome.stdout_bytes.view(), "");
  EXPECT_TRUE(outcome.status.success());
}

TEST(run_to_completion, a_child_that_never_reads_its_input_still_yields_its_outcome) {
  // SIGPIPE keeps its default disposition: the lost write must not end this process.
  auto launch = probe({"exit", "7"});
  // 4 << 20 is 4194304 bytes, far more than a pipe holds by default, so the write cannot finish
  // into the buffer and must meet the closed end.
  launch.set_standard_input(std::string(4 << 20, 'x'));
  const auto outcome = run(launch);
  EXPECT_EQ(outcome.exit_code(), 7u);
  EXPECT_EQ(intake::debug_form(outcome.status), "ExitStatus(ExitStatus(7))");
}

TEST(run_to_completion, a_child_that_fills_both_outputs_before_reading_completes) {
  // At 6291456 bytes for each output, neither fits in a pipe. Writing the whole body first, or
  // reading one output to its end before the other, would leave both processes waiting.
  constexpr std::size_t size = 6 << 20;
  auto launch = probe({"flood", std::to_string(size)});
  launch.set_standard_input("the body");
  const auto outcome = run(launch);
  EXPECT_EQ(outcome.exit_code(), 0u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes; the size is shown
  // instead.
  EXPECT_TRUE(outcome.stdout_bytes == pattern(size) + "the body") << outcome.stdout_bytes.size();
  EXPECT_TRUE(outcome.stderr_bytes == pattern(size)) << outcome.stderr_bytes.size();
}

TEST(run_to_completion, every_byte_is_kept_whatever_the_size_of_the_output) {
  // Around the first read, the move from the heap to pages, and a large page.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{4097}, std::size_t{65536},
        std::size_t{65537}, std::size_t{131073}, std::size_t{(2u << 20) + 1},
        std::size_t{(5u << 20) + 3}}) {
    // Names the size in a failure's message, since the checks are shared by all sizes. Size 0
    // covers a child that writes nothing.
    SCOPED_TRACE(size);
    const auto outcome = run(probe({"flood", std::to_string(size)}));
    EXPECT_EQ(outcome.exit_code(), 0u);
    EXPECT_TRUE(outcome.stdout_bytes == pattern(size)) << outcome.stdout_bytes.size();
    EXPECT_TRUE(outcome.stderr_bytes == pattern(size)) << outcome.stderr_bytes.size();
  }
}

TEST(run_to_completion, arguments_and_overrides_reach_the_child) {
  auto arguments = probe({"args", "C:/Program Files/Git/gsd-plan-phase 19", ""});
  // The probe ends each argument with a NUL: 38 characters and their NUL, then the lone NUL of the
  // empty argument, make 40. The length is given because a plain literal would stop at the first
  // NUL.
  EXPECT_EQ(run(arguments).stdout_bytes.view(),
            std::string("C:/Program Files/Git/gsd-plan-phase 19\0\0", 40));

  auto environment = probe({"env"});
  environment.set_environment("INTAKE_LAUNCH_PROBE", "home dir");
  // The outcome is a temporary, so its view must be copied into a string before the statement
  // ends.
  const std::string listing(run(environment).stdout_bytes.view());
  // The length 29 takes in the closing NUL, so a longer value such as "home dirs" would not match.
  EXPECT_NE(listing.find(std::string("INTAKE_LAUNCH_PROBE=home dir\0", 29)), std::string::npos);
  EXPECT_EQ(os::get_variable("INTAKE_LAUNCH_PROBE"), std::nullopt);  // the suite's own is untouched
}

TEST(run_to_completion, a_reader_that_fails_ends_the_child_and_the_case) {
  // The child floods standard output and closes it, then floods standard error and stays for
  // good. Keeping the whole standard output takes more memory than this test lets a reader have,
  // so that reader fails; only ending the child then lets the standard error reader, and the
  // case, go on.
  auto buffer = std::make_shared<docket::capture_buffer>();
  docket::capture_scope capture(buffer);
  std::string abort_text;
  // The limit is 1 MiB and the child floods 4 MiB, so the buffer is refused more pages partway
  // through.
  largest_pages = 1u << 20;
  try {
    (void)intake::run_to_completion(probe({"flood_and_stay", std::to_string(4u << 20)}),
                                    limited_pages, {});
  } catch (const docket::abort_signal& signal) {
    abort_text = signal.text();
  }
  // The catch above lets control reach this line after the expected abort, and the limit is lifted
  // before anything is checked.
  largest_pages = ~std::size_t{0};
  // If no abort came, the text is still empty and this check fails.
  EXPECT_EQ(abort_text, "the standard output reader of the child ended by an abort");
  // The abort names the reader that failed, while the cause, bad_alloc, is looked for in the
  // captured output.
  const std::string captured = buffer->copy();
  EXPECT_NE(captured.find("bad_alloc"), std::string::npos) << captured;
}

TEST(run_to_completion, a_tool_that_leaves_nothing_running_is_never_blamed_for_a_leftover) {
  // Launches side by side, as a loaded run makes them: membership, not timing, decides.
  constexpr std::size_t threads = 8;
  constexpr int launches_each = 25;
  std::atomic<int> clean{0};
  // Each thread writes only its own slot and the vector is not resized while they run, so no lock
  // is needed.
  std::vector<std::string> failures(threads);
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    workers.emplace_back([&, t] {
      for (int i = 0; i < launches_each; ++i) {
        // An exception that left the thread's function would end the whole process, so the abort
        // is kept as text and checked after the joins.
        try {
          auto outcome = intake::run_to_completion(probe({"exit", "0"}));
          if (outcome && outcome->status.success()) ++clean;
        } catch (const docket::abort_signal& signal) {
          failures[t] = signal.text();
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  // All 8 * 25 = 200 launches must succeed. The count also catches a launch error, which raises no
  // abort and so leaves no text.
  EXPECT_EQ(clean.load(), static_cast<int>(threads) * launches_each);
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST(run_to_completion, a_leftover_fails_the_case_saying_whether_it_held_an_output) {
  // Each row pairs a probe mode with the words the message must use for it.
  const struct {
    const char* mode;
    const char* held;
  } cases[] = {{"leave", " (it held an output)"},
               {"leave_holding_nothing", " (it held no output)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    intake::launch_description launch = probe({c.mode});
    launch.tool_name = "vell";
    std::string text;
    try {
      auto outcome = intake::run_to_completion(launch);
      EXPECT_TRUE(outcome.ok()) << os::debug_form(outcome.failure());
    } catch (const docket::abort_signal& signal) {
      text = signal.text();
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. The process id
    // changes from run to run, so the message is checked in two pieces around it.
    EXPECT_EQ(text.rfind("vell exited with status 0 but left 1 process running: pid ", 0), 0u)
        << text;
    // The leftover's command line, then what it held.
    const std::size_t said = text.find(std::string(" stay\"") + c.held + "; the suite ended them");
    EXPECT_NE(said, std::string::npos) << text;
  }
}

TEST(run_to_completion, a_program_that_cannot_start_is_a_launch_error) {
  intake::launch_description launch;
  // The folder exists and only the file name is wrong, which gives not_found.
  launch.program = std::string(PROBE_PATH) + "-gone";
  // The body is set so that the test also covers a launch whose input has no child to read it.
  launch.set_standard_input("body");
  auto outcome = intake::run_to_completion(launch);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.failure().kind, os::error_kind::not_found);
  EXPECT_NE(os::debug_form(outcome.failure()).find("-gone"), std::string::npos);
}

TEST(run_to_completion, only_a_launch_its_home_stamped_is_recorded_in_a_kept_home) {
  // This outer home serves only as the folder in which the inner, kept homes are made.
  auto scratch = intake::temporary_home::create(intake::suite_settings_in_use());
  ASSERT_TRUE(scratch.ok()) << os::debug_form(scratch.failure());
  const intake::home_settings keep_all{scratch->path(), intake::keep_policy::all, std::nullopt};
  // Both launches name the home in their variables; only the stamp records one.
  for (const bool stamped : {true, false}) {
    SCOPED_TRACE(stamped);
    auto buffer = std::make_shared<docket::capture_buffer>();
    {
      // The capture is declared before the home and so is destroyed after it, which puts what the
      // home reports on its way out into the buffer.
      docket::capture_scope capture(buffer);
      auto home = intake::temporary_home::create({.homes = keep_all});
      ASSERT_TRUE(home.ok()) << os::debug_form(home.failure());
      auto launch = probe({"exit", "3"});
      launch.set_environment("HOME", home->path());
      // The stamp has to be on the launch before it runs; naming the home in HOME does not tie the
      // two together.
      if (stamped) home->stamp(launch);
      EXPECT_EQ(run(launch).exit_code(), 3u);
    }
    // Read after the block, once the home is gone and its report has been written.
    const std::string kept = buffer->copy();
    EXPECT_NE(kept.find("home kept: "), std::string::npos) << kept;
    const bool shows_the_launch =
        kept.find(
            "arguments: [\"exit\", \"3\"]\nbody: in the arguments (positional)\n"
            "status: exit code 3\nreplay: sh ") != std::string::npos;
    const bool says_none_ran =
        kept.find("  (no launch ran in this home, so there is nothing to replay)\n") !=
        std::string::npos;
    // Exactly one of the two texts is expected each time: the launch when it was stamped, the note
    // that none ran when it was not.
    EXPECT_EQ(shows_the_launch, stamped) << kept;
    EXPECT_EQ(says_none_ran, !stamped) << kept;
  }
}

}  // namespace
