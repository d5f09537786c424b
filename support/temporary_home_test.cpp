/*
 * Checks against the real file system how temporary homes are named, created, removed and kept.
 * Most cases use the fixture's own home as base folder, so what they leave there goes when that
 * home is released. The cases that need a name collision or a failed creation pass in a function
 * that draws the names. The last case runs small bodies through docket::run_case, since a home's
 * fate follows the outcome settled there; the bodies read their settings from settled_case_homes,
 * which has to be set before each run.
 */
#include "support/temporary_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/debug_quote.h"
#include "os/environment.h"
#include "os/filesystem.h"
#include "os/testing/awkward_trees.h"
#include "os/testing/environment_change.h"
#include "runner/abort.h"
#include "runner/capture.h"
#include "runner/case_worker.h"
#include "runner/run_end.h"
#include "support/launch.h"
#include "testing/scratch_folder.h"

namespace {

// Accepts ".tmp" followed by exactly six ASCII letters or digits, hence the length of 10.
// ".tmpAb3xY9" passes, ".tmpAb3x-9" fails at the dash. The ranges are compared directly, so the
// locale has no say.
bool has_home_name(const std::string& name) {
  if (name.size() != 10 || !name.starts_with(".tmp")) return false;
  for (char c : name.substr(4)) {
    const bool alphanumeric =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

TEST(temporary_home, is_a_fresh_private_directory_in_the_temporary_directory) {
  auto first = intake::temporary_home::create(intake::suite_settings_in_use());
  auto second = intake::temporary_home::create(intake::suite_settings_in_use());
  ASSERT_TRUE(first.ok()) << os::debug_form(first.failure());
  ASSERT_TRUE(second.ok()) << os::debug_form(second.failure());
  // Both homes are still alive here, so two equal names would mean one directory shared by two
  // owners.
  EXPECT_NE(first->path(), second->path());
  for (const auto* home : {&*first, &*second}) {
    EXPECT_TRUE(os::is_absolute_path(home->path())) << home->path();
    EXPECT_TRUE(has_home_name(os::last_component(home->path()))) << home->path();
    EXPECT_TRUE(os::path_exists(home->path()));
    EXPECT_FALSE(os::is_regular_file(home->path()));
  }
  const std::string temporary = *intake_testing::temporary_folder();
  // Only the last components are compared, so a different spelling of the path above them, for
  // instance through a symbolic link, does not fail the case.
  EXPECT_EQ(os::last_component(os::parent_path(first->path())), os::last_component(temporary));
#ifndef _WIN32
  // Read, write and search for the owner and nothing for anyone else; these mode bits are checked
  // on POSIX only.
  EXPECT_EQ(os::permission_bits(first->path()), 0700u);
#endif
}

// A base folder of the test's own, removed afterwards.
class home_base : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a body may use `base` without
  // checking it.
  void SetUp() override {
    auto holder = intake::temporary_home::create(intake::suite_settings_in_use());
    ASSERT_TRUE(holder.ok());
    base.emplace(std::move(*holder));
  }
  std::string at(std::string_view name) const { return os::join_path(base->path(), name); }
  // Optional because a home has no default constructor and is made only in SetUp. It outlives the
  // body's local homes, so those are released before the folder around them.
  std::optional<intake::temporary_home> base;
};

TEST_F(home_base, release_removes_the_whole_tree) {
  std::string path;
  {
    auto home = intake::temporary_home::create_in(base->path());
    ASSERT_TRUE(home.ok());
    // Copied out, because the home is gone by the time the path is checked after the block.
    path = home->path();
    ASSERT_TRUE(os::create_directories(os::join_path(os::join_path(path, ".claude"), "deep")).ok());
    ASSERT_TRUE(os::write_file(os::join_path(path, "msg.txt"), "reminder from file\n").ok());
    intake::temporary_home moved = std::move(*home);  // the moved-from home removes nothing
    EXPECT_TRUE(os::path_exists(path));
  }
  EXPECT_FALSE(os::path_exists(path));
}

TEST_F(home_base, release_leaves_what_a_link_inside_points_at) {
  ASSERT_TRUE(os::create_directory(at("outside")).ok());
  ASSERT_TRUE(os::write_file(os::join_path(at("outside"), "precious"), "keep").ok());
  std::string path;
  {
    auto home = intake::temporary_home::create_in(base->path());
    ASSERT_TRUE(home.ok());
    path = home->path();
    auto linked = intake_testing::create_directory_link(at("outside"), os::join_path(path, "link"));
    if (!linked.ok())
      GTEST_SKIP() << "no directory links here: " << os::debug_form(linked.failure());
  }
  EXPECT_FALSE(os::path_exists(path));
  // Reading the content back shows that the release removed the link itself and did not empty the
  // folder behind it.
  EXPECT_EQ(os::read_file(os::join_path(at("outside"), "precious")).value(), "keep");
}

TEST_F(home_base, what_cannot_be_removed_is_named_on_the_case_output_and_the_rest_removed) {
#ifdef _WIN32
  GTEST_SKIP() << "no entry that a test can make undeletable from here";
#else
  // An immutable file resists removal even by the superuser; it needs chattr and a file system
  // that keeps the flag. The home is not in the base folder, which an early end removes too.
  auto home = intake::temporary_home::create(intake::suite_settings_in_use());
  ASSERT_TRUE(home.ok());
  const std::string path = home->path();
  const std::string kept = os::join_path(os::join_path(path, "inner"), "kept");
  ASSERT_TRUE(os::create_directory(os::join_path(path, "inner")).ok());
  ASSERT_TRUE(os::write_file(kept, "immutable").ok());
  // A sibling that can be deleted: its absence later shows that the removal carried on past the
  // entry that resisted.
  ASSERT_TRUE(os::write_file(os::join_path(path, "other"), "goes").ok());
  // Gives false both when chattr cannot be started and when it reports failure, so either one
  // leads to the skip below.
  auto chattr = [](const char* flag, const std::string& target) {
    intake::launch_description launch;
    launch.program = "chattr";
    launch.arguments = {flag, target};
    auto done = intake::run_to_completion(launch);
    return done.ok() && done->status.success();
  };
  if (!chattr("+i", kept)) GTEST_SKIP() << "chattr +i is not available here";
  auto buffer = std::make_shared<docket::capture_buffer>();
  {
    docket::capture_scope capture(buffer);
    // Moving the home into this block makes its release happen here. Locals are destroyed in
    // reverse order, so `released` goes while `capture` is still active and the warning lands in
    // the buffer.
    intake::temporary_home released = std::move(*home);
  }
  // The flag has to be cleared before the early end is tried below, or that removal would fail on
  // the same file.
  EXPECT_TRUE(chattr("-i", kept));
  const std::string output = buffer->copy();
  EXPECT_NE(output.find("could not be removed"), std::string::npos) << output;
  EXPECT_NE(output.find(os::debug_quote(kept)), std::string::npos) << output;
  EXPECT_TRUE(os::path_exists(kept));
  EXPECT_FALSE(os::path_exists(os::join_path(path, "other")));
  // What is left stays known: an early end of the process removes it.
  EXPECT_EXIT(docket::end_run(docket::run_ending::completed_with_failures),
              ::testing::ExitedWithCode(101), "");
  // EXPECT_EXIT runs its statement in a child process, but the disk is shared, so the removal made
  // there is visible here.
  EXPECT_FALSE(os::path_exists(path));
  (void)os::remove_tree(path);
#endif
}

TEST_F(home_base, a_taken_name_is_skipped_and_another_drawn) {
  ASSERT_TRUE(os::create_directory(at(".tmpAAAAAA")).ok());
  ASSERT_TRUE(os::write_file(at(".tmpBBBBBB"), "a file takes the name too").ok());
  const std::vector<std::string> names = {".tmpAAAAAA", ".tmpBBBBBB", ".tmpCCCCCC"};
  std::size_t drawn = 0;
  // at() throws on a fourth draw, so a home that keeps drawing after the free name fails the case
  // instead of reading past the list.
  auto home = intake::temporary_home::create_in(base->path(), [&] { return names.at(drawn++); });
  ASSERT_TRUE(home.ok()) << os::debug_form(home.failure());
  EXPECT_EQ(home->path(), at(".tmpCCCCCC"));
  // Two taken names and the free one: each attempt draws once, and nothing is drawn after the
  // success.
  EXPECT_EQ(drawn, 3u);
}

// The function returns the same taken name each time, so every attempt collides and the count of
// draws equals the attempt limit, 65536 or 2 to the 16th.
TEST_F(home_base, no_free_name_after_the_attempt_limit_is_an_error_naming_the_base) {
  ASSERT_TRUE(os::create_directory(at(".tmpTAKEN0")).ok());
  std::size_t drawn = 0;
  auto home = intake::temporary_home::create_in(base->path(), [&] {
    ++drawn;
    return std::string(".tmpTAKEN0");
  });
  ASSERT_FALSE(home.ok());
  EXPECT_EQ(drawn, 65536u);
  EXPECT_EQ(home.failure().kind, os::error_kind::already_exists);
  EXPECT_EQ(home.failure().message, "too many temporary files exist");
  // When the attempts run out the error names the base folder, not the last name tried; other
  // errors name the tried path, as the next case checks.
  EXPECT_EQ(home.failure().path, base->path());
}

// The drawn name is fixed so that the expected path can be spelled out: the missing base joined
// with ".tmpXXXXXX".
TEST_F(home_base, other_creation_errors_carry_the_tried_path) {
  const std::string missing_base = at("missing");
  auto home =
      intake::temporary_home::create_in(missing_base, [] { return std::string(".tmpXXXXXX"); });
  ASSERT_FALSE(home.ok());
  EXPECT_EQ(home.failure().kind, os::error_kind::not_found);
  EXPECT_EQ(home.failure().path, os::join_path(missing_base, ".tmpXXXXXX"));
}

TEST_F(home_base, the_scratch_folder_of_the_settings_holds_the_homes_or_fails_them) {
  intake::home_settings settings;
  settings.scratch = base->path();
  auto home = intake::temporary_home::create({.homes = settings});
  ASSERT_TRUE(home.ok()) << os::debug_form(home.failure());
  // The home sits directly in the scratch folder, with no outer folder named after the case
  // between them.
  EXPECT_EQ(os::parent_path(home->path()), base->path());
  EXPECT_TRUE(has_home_name(os::last_component(home->path()))) << home->path();
  // A folder no home can be made in is an error that says where the folder came from; no home
  // is made in the system temporary directory instead.
  settings.scratch = at("missing");
  auto missing = intake::temporary_home::create({.homes = settings});
  ASSERT_FALSE(missing.ok()) << missing->path();
  EXPECT_NE(missing.failure().message.find("TEST_TMPDIR"), std::string::npos)
      << os::debug_form(missing.failure());
}

/// The settings the cases below make their homes with.
intake::home_settings settled_case_homes;

// The home is released on return, when the body has passed but the runner has not yet settled the
// outcome. That gap is what the time limit and missing abort rows below rely on.
docket::entry_result make_a_home_and_pass() {
  auto home = intake::temporary_home::create({.homes = settled_case_homes});
  if (!home) docket::abort_case("no home: " + os::debug_form(home.failure()));
  return os::success();
}

// Aborts while the home is alive, so the home is released as the abort leaves this function.
docket::entry_result make_a_home_and_abort() {
  auto home = intake::temporary_home::create({.homes = settled_case_homes});
  if (!home) docket::abort_case("no home: " + os::debug_form(home.failure()));
  docket::abort_case("the check failed");
}

TEST_F(home_base, a_home_is_kept_by_the_outcome_the_runner_settles) {
  // The home is released when the case's code ends, before time limits and abort expectations
  // apply: only the settled outcome says whether the case failed.
  docket::time_limits every_case_too_slow;
  every_case_too_slow.fail_on_excess = true;
  // With limits of zero, any measurable running time is an excess, which fail_on_excess turns into
  // a failure although the body itself passes.
  every_case_too_slow.integration_limits = {std::chrono::milliseconds(0),
                                            std::chrono::milliseconds(0)};
  struct row {
    const char* name;
    intake::keep_policy policy;
    docket::entry_routine body;
    docket::expectation abort_expectation;
    std::optional<docket::time_limits> limits;
    bool kept;
    bool moved = false;  ///< kept in a destination folder, as under Bazel
  };
  using intake::keep_policy;
  // Rows pair up to isolate one cause. "a_pass" and "a_pass_over_its_time_limit" share body and
  // policy and differ only in the limits, yet the first home is removed and the second kept.
  // Expecting an abort likewise reverses the result of both bodies.
  const row rows[] = {
      {"a_pass", keep_policy::failed, make_a_home_and_pass, docket::expectation::none, {}, false},
      {"an_abort", keep_policy::failed, make_a_home_and_abort, docket::expectation::none, {}, true},
      {"a_pass_over_its_time_limit", keep_policy::failed, make_a_home_and_pass,
       docket::expectation::none, every_case_too_slow, true},
      {"an_expected_abort",
       keep_policy::failed,
       make_a_home_and_abort,
       docket::expectation::any,
       {},
       false},
      {"a_missing_expected_abort",
       keep_policy::failed,
       make_a_home_and_pass,
       docket::expectation::any,
       {},
       true},
      {"a_pass_under_all",
       keep_policy::all,
       make_a_home_and_pass,
       docket::expectation::none,
       {},
       true},
      {"an_abort_under_none",
       keep_policy::none,
       make_a_home_and_abort,
       docket::expectation::none,
       {},
       false},
      {"an_abort_kept_elsewhere",
       keep_policy::failed,
       make_a_home_and_abort,
       docket::expectation::none,
       {},
       true,
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a scratch folder of its own, so whatever is found in it afterwards was left by
    // that row alone.
    const std::string scratch = at(r.name);
    // The destination is only named, not created, so listing it later succeeds only if keeping the
    // home has made it.
    const std::string destination = at(std::string(r.name) + ".outputs");
    ASSERT_TRUE(os::create_directory(scratch).ok());
    settled_case_homes = intake::home_settings{
        scratch, r.policy, r.moved ? std::optional<std::string>(destination) : std::nullopt};
    docket::planned_case planned;
    planned.record.name = r.name;
    // Must be an integration case, because the row with time limits fills in integration_limits.
    planned.record.case_kind = docket::case_kind::integration;
    planned.record.abort_expectation = r.abort_expectation;
    planned.record.entry = r.body;
    docket::case_run_settings settings;
    settings.limits = r.limits;
    const docket::completed_case done =
        docket::run_case(planned, settings, docket::steady_run_clock());
    const std::string kept_in = r.moved ? destination : scratch;
    if (r.moved) {
      auto left = os::list_directory(scratch);
      ASSERT_TRUE(left.ok());
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(left->empty()) << left->front() << " is left";
    }
    auto left = os::list_directory(kept_in);
    ASSERT_TRUE(left.ok());
    if (!r.kept) {
      EXPECT_TRUE(left->empty()) << left->front() << " is left";
      EXPECT_EQ(done.captured_output.find("home kept:"), std::string::npos) << done.captured_output;
      continue;
    }
    EXPECT_EQ(left->size(), 1u) << "no kept folder";
    // Moves on to the next row instead of ending the test, and keeps front() below from being
    // called on an empty list.
    if (left->size() != 1u) continue;
    // Named after the case the runner handed over, not after the thread that ran it.
    if (r.moved) {
      // In the destination the entry has the bare case name; in the scratch folder a dash and a
      // suffix follow it, as in "an_abort-" plus the drawn part.
      EXPECT_EQ(left->front(), r.name);
    } else {
      EXPECT_TRUE(left->front().starts_with(std::string(r.name) + "-")) << left->front();
    }
    // Kept elsewhere it is named as the entry it becomes in Bazel's outputs.zip, where it is
    // found once the test has ended; kept in place, by its path.
    const std::string line = r.moved ? "home kept: " + left->front() + "/ in outputs.zip\n"
                                     : "home kept: " + os::join_path(kept_in, left->front());
    EXPECT_NE(done.captured_output.find(line), std::string::npos) << done.captured_output;
  }
}

}  // namespace
