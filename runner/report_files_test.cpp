/*
 * Exercises open_report_files against real files in a scratch folder. Most tests open writers for
 * a set of report files, push a run of no cases through them and compare the folder's names and
 * contents with what is expected. The writers own the files: finish puts a report in place, and
 * destroying a writer before that takes its temporary file away, so where a test reads the folder
 * relative to these two steps matters.
 */
#include "runner/report_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/file_identity.h"
#include "os/filesystem.h"
#include "runner/abort.h"
#include "testing/scratch_folder.h"

namespace {

using docket::report_file;
using docket::report_format;

TEST(report_files, a_file_that_cannot_be_made_is_an_error_naming_it) {
  const os::result<std::string> base = os::temporary_directory();
  ASSERT_TRUE(base.ok());
  const std::string missing =
      os::join_path(os::join_path(*base, "report_files_test_no_such_folder"), "a.xml");
  // No temporary file can be created in a folder that does not exist. Any error but a name
  // collision ends the attempts at once, and it comes back with the report's own path in front.
  const auto opened = docket::open_report_files(
      {{missing, report_format::junit, "DOCKET_JUNIT_FILE"}}, false, std::nullopt);
  ASSERT_FALSE(opened.ok());
  // Only the two ends of the quoted path are matched, because the temporary directory between them
  // differs from machine to machine.
  EXPECT_NE(opened.failure().description.find("report file \""), std::string::npos)
      << opened.failure().description;
  EXPECT_NE(opened.failure().description.find("a.xml\": "), std::string::npos)
      << opened.failure().description;
}

/// A folder for one test, with the files a run writes into it.
struct report_folder : intake_testing::scratch_folder {
  report_folder() : intake_testing::scratch_folder("report_files_test_") {}

  /// Every name in the folder, sorted.
  std::vector<std::string> names() const {
    auto listed = os::list_directory(path());
    // EXPECT and not ASSERT: a fatal assertion needs a function returning void. A failed listing
    // still fails the test, and goes on as an empty one.
    EXPECT_TRUE(listed.ok());
    std::vector<std::string> sorted = listed.ok() ? *listed : std::vector<std::string>{};
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::string contents(std::string_view name) const {
    const os::result<std::string> text = os::read_file(at(name));
    return text.ok() ? *text : "(unreadable)";
  }
};

/// Sends a run of no cases to each writer; true when every event succeeded.
bool run_through(std::vector<std::unique_ptr<docket::report_writer>>& writers) {
  // Stops at the first failed event. finish is left to the caller, so that a test can look at the
  // folder before the reports are put in place.
  for (auto& writer : writers) {
    if (!writer->run_start(0, std::nullopt) || !writer->run_end(docket::run_summary{})) {
      return false;
    }
  }
  return true;
}

TEST(report_files, a_report_appears_whole_at_the_end_and_an_earlier_one_goes_at_the_start) {
  report_folder folder;
  ASSERT_TRUE(os::write_file(folder.at("r.xml"), "an earlier run's report").ok());
  auto opened =
      docket::open_report_files({{folder.at("r.xml"), report_format::junit, "DOCKET_JUNIT_FILE"},
                                 {folder.at("r.json"), report_format::json, "DOCKET_JSON_FILE"}},
                                false, std::nullopt);
  ASSERT_TRUE(opened.ok()) << opened.failure().description;
  ASSERT_TRUE(run_through(*opened));
  // Written so far, but under names of their own: at the report's names there is nothing.
  std::vector<std::string> during = folder.names();
  // Two entries, one temporary file per report: had the earlier r.xml stayed, there would be
  // three.
  ASSERT_EQ(during.size(), 2u);
  for (const std::string& name : during) EXPECT_NE(name.find(".partial-"), std::string::npos);

  for (auto& writer : *opened) ASSERT_TRUE(writer->finish());
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"r.json", "r.xml"}));
  // rfind with position 0 can match only at the very start, so 0 means "begins with" and anything
  // else gives npos.
  EXPECT_EQ(folder.contents("r.xml").rfind("<?xml", 0), 0u) << folder.contents("r.xml");
  EXPECT_EQ(folder.contents("r.json").rfind("{ \"type\": \"suite\"", 0), 0u)
      << folder.contents("r.json");
}

TEST(report_files, a_report_let_go_of_unfinished_leaves_nothing) {
  report_folder folder;
  ASSERT_TRUE(os::write_file(folder.at("r.xml"), "an earlier run's report").ok());
  {
    // The inner block ends the writers' lives without finish; the folder has to be read after it,
    // once their sinks are destroyed.
    auto opened = docket::open_report_files(
        {{folder.at("r.xml"), report_format::junit, "DOCKET_JUNIT_FILE"}}, false, std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.failure().description;
    ASSERT_TRUE(run_through(*opened));
  }
  // The earlier report is gone as well, since opening removed it before any new text was written.
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST(report_files, one_file_under_two_names_is_refused_or_for_two_xml_settings_written_once) {
  report_folder folder;
  ASSERT_TRUE(os::create_directory(folder.at("sub")).ok());
  ASSERT_TRUE(os::write_file(folder.at("existing"), "").ok());
  // Two names with different last components but one file identity, which comparing paths as text
  // would miss.
  std::filesystem::create_hard_link(folder.at("existing"), folder.at("hard_link"));
  const std::string r = folder.at("r");
  // Nothing exists at r yet, so the two spellings are matched by the identity of their folder plus
  // the last component "r". The folder sub must exist for sub/.. to lead back.
  const std::string r_again = os::join_path(os::join_path(folder.at("sub"), ".."), "r");
  struct sample {
    std::vector<report_file> files;
    std::optional<std::string> log;
    std::string refusal;  ///< empty: accepted
    std::size_t writers = 0;
  };
  // The rows share one folder, and "existing" must survive to the last: an accepted report on it
  // would remove it at opening. In the fourth row the log exists and r does not, so they count as
  // different files.
  const sample samples[] = {
      {{{r, report_format::junit, "DOCKET_JUNIT_FILE"},
        {r_again, report_format::json, "DOCKET_JSON_FILE"}},
       std::nullopt,
       "DOCKET_JSON_FILE (`" + r_again + "`) is the file DOCKET_JUNIT_FILE (`" + r +
           "`) names; name another file."},
      {{{r, report_format::junit, "DOCKET_JUNIT_FILE"},
        {r_again, report_format::junit, "XML_OUTPUT_FILE"}},
       std::nullopt,
       "",
       1},
      {{{folder.at("existing"), report_format::junit, "DOCKET_JUNIT_FILE"},
        {folder.at("hard_link"), report_format::json, "DOCKET_JSON_FILE"}},
       std::nullopt,
       "DOCKET_JSON_FILE (`" + folder.at("hard_link") + "`) is the file DOCKET_JUNIT_FILE (`" +
           folder.at("existing") + "`) names; name another file."},
      {{{r_again, report_format::json, "DOCKET_JSON_FILE"}}, folder.at("existing"), "", 1},
      {{{folder.at("hard_link"), report_format::json, "DOCKET_JSON_FILE"}},
       folder.at("existing"),
       "DOCKET_JSON_FILE (`" + folder.at("hard_link") + "`) is the file --logfile (`" +
           folder.at("existing") + "`) writes; name another file."},
  };
  for (const sample& each : samples) {
    const std::vector<std::string> before = folder.names();
    // Lives for one round only, so an accepted row's temporary file is gone before the next row
    // lists the folder.
    auto opened = docket::open_report_files(each.files, false, each.log);
    if (each.refusal.empty()) {
      ASSERT_TRUE(opened.ok()) << opened.failure().description;
      EXPECT_EQ(opened->size(), each.writers);
      continue;
    }
    ASSERT_FALSE(opened.ok()) << each.refusal;
    EXPECT_EQ(opened.failure().description, each.refusal);
    // Every file is compared before the first sink is opened, so even the acceptable first file of
    // a refused pair leaves no trace.
    EXPECT_EQ(folder.names(), before) << "nothing is made before a refusal";
  }
}

#ifndef _WIN32
TEST(report_files, standard_output_is_refused_and_links_are_written_through_never_removed) {
  const auto to_output = docket::open_report_files(
      {{"/dev/stdout", report_format::json, "DOCKET_JSON_FILE"}}, false, std::nullopt);
  ASSERT_FALSE(to_output.ok());
  EXPECT_EQ(to_output.failure().description,
            "DOCKET_JSON_FILE (`/dev/stdout`) is standard output, where the console report "
            "goes; name another file.");

  report_folder folder;
  ASSERT_TRUE(os::write_file(folder.at("target"), "").ok());
  std::filesystem::create_symlink(folder.at("target"), folder.at("link"));
  auto opened = docket::open_report_files(
      {{folder.at("link"), report_format::junit, "DOCKET_JUNIT_FILE"}}, false, std::nullopt);
  ASSERT_TRUE(opened.ok()) << opened.failure().description;
  ASSERT_TRUE(run_through(*opened));
  ASSERT_TRUE(opened->front()->finish());
  // Renaming a finished file onto this path would have replaced the link itself with a regular
  // file.
  EXPECT_EQ(os::entry_kind_of(folder.at("link")), os::entry_kind::link);
  // The target started empty, so this text can only have come through the link.
  EXPECT_EQ(folder.contents("target").rfind("<?xml", 0), 0u);
}
#endif

}  // namespace
