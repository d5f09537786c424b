/*
 * Checks the report file sink against real files in a scratch folder by looking at which names
 * stand there while a report is written, after finish, and after a sink is destroyed unfinished.
 * Opening a sink for a regular report name already clears away the earlier report and abandoned
 * staging files, writing fills a staging file, and finish gives the text its final name. Because
 * staging files lie beside the report, one directory listing shows both kinds, and the tests
 * compare such listings at each stage.
 */
#include "runner/report/file_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/claimed_file.h"
#include "os/file_identity.h"
#include "os/filesystem.h"
#include "runner/report/writers.h"
#include "testing/scratch_folder.h"

namespace {

using docket::text_sink;

// Uses ADD_FAILURE because the fatal ASSERT macros only compile in functions that return void. The
// null result lets the function return after the failure is recorded.
std::unique_ptr<text_sink> open_sink(const std::string& path) {
  auto opened = docket::open_report_file_sink(path);
  if (!opened) {
    ADD_FAILURE() << opened.failure().description;
    return nullptr;
  }
  return std::move(*opened);
}

/// A folder for one test, with the files a run writes into it.
struct report_folder : intake_testing::scratch_folder {
  report_folder() : intake_testing::scratch_folder("file_sink_test_") {}

  /// Every name in `sub` (the folder itself when empty), sorted.
  std::vector<std::string> names(std::string_view sub = {}) const {
    auto listed = os::list_directory(sub.empty() ? path() : at(sub));
    EXPECT_TRUE(listed.ok());
    // A failed listing has no value to dereference, so an empty list stands in after the failure
    // above is recorded.
    std::vector<std::string> sorted = listed.ok() ? *listed : std::vector<std::string>{};
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::string contents(std::string_view name) const {
    const os::result<std::string> text = os::read_file(at(name));
    return text.ok() ? *text : "(unreadable)";
  }
};

// A staging name carries random-looking digits at its end, so tests look for the fixed middle
// part.
bool is_staging_name(const std::string& name) {
  return name.find(".partial-") != std::string::npos;
}

TEST(file_sink, a_file_that_cannot_be_made_is_an_error_naming_it) {
  report_folder folder;
  // The parent folder does not exist, so the error has to come from opening and not wait until
  // finish.
  const std::string missing = os::join_path(folder.at("no_such_folder"), "a.xml");
  const auto opened = docket::open_report_file_sink(missing);
  ASSERT_FALSE(opened.ok());
  // A search with rfind from position 0 can match only at the start, which makes this a prefix
  // check. The next check pins the end of the quoted path.
  EXPECT_EQ(opened.failure().description.rfind("report file \"", 0), 0u)
      << opened.failure().description;
  EXPECT_NE(opened.failure().description.find("a.xml\": "), std::string::npos)
      << opened.failure().description;
}

TEST(file_sink, a_report_appears_whole_at_the_end_and_an_earlier_one_goes_at_the_start) {
  report_folder folder;
  ASSERT_TRUE(os::write_file(folder.at("r.xml"), "an earlier run's report").ok());
  auto xml = docket::make_xml_writer(open_sink(folder.at("r.xml")), false);
  auto json = docket::make_json_writer(open_sink(folder.at("r.json")), false);
  // Both reports are completed as text but not finished, so the listing below catches them in the
  // staging stage.
  for (auto* writer : {xml.get(), json.get()}) {
    ASSERT_TRUE(writer->run_start(0, std::nullopt));
    ASSERT_TRUE(writer->run_end(docket::run_summary{}));
  }
  // Written so far, but under names of their own: at the report's names there is nothing.
  const std::vector<std::string> during = folder.names();
  // Exactly two names means the earlier r.xml is already gone, although its replacement is not in
  // place yet.
  ASSERT_EQ(during.size(), 2u);
  for (const std::string& name : during) EXPECT_TRUE(is_staging_name(name)) << name;

  ASSERT_TRUE(xml->finish());
  ASSERT_TRUE(json->finish());
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"r.json", "r.xml"}));
  EXPECT_EQ(folder.contents("r.xml").rfind("<?xml", 0), 0u) << folder.contents("r.xml");
  EXPECT_EQ(folder.contents("r.json").rfind("{ \"type\": \"suite\"", 0), 0u)
      << folder.contents("r.json");
}

TEST(file_sink, a_report_let_go_of_unfinished_leaves_nothing) {
  report_folder folder;
  ASSERT_TRUE(os::write_file(folder.at("r.xml"), "an earlier run's report").ok());
  {
    // Leaving this block destroys the sink without finish. The earlier report was removed on
    // opening, so the folder must end up empty and the old text does not come back.
    auto sink = open_sink(folder.at("r.xml"));
    ASSERT_TRUE(sink->write("half a report"));
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST(file_sink, staging_files_whose_writer_is_gone_go_and_a_claimed_one_stays) {
  report_folder folder;
  // A killed run's staging file claims nothing; a live writer's is claimed.
  const std::string abandoned = ".r.xml.partial-0123456789abcdef";
  const std::string live = ".r.xml.partial-fedcba9876543210";
  const std::string other_report = ".other.xml.partial-0123456789abcdef";
  for (const std::string& name : {abandoned, live, other_report}) {
    ASSERT_TRUE(os::write_file(folder.at(name), "").ok());
  }
  // The claim is held by this object until the test ends, so it stands in for a live writer during
  // both opens below.
  const os::result<os::claimed_file> held = os::claimed_file::claim(folder.at(live));
  ASSERT_TRUE(held.ok()) << held.failure().message;

  // Opening alone does the sweep; nothing has to be written first. Only the unclaimed staging file
  // of r.xml goes, and one that belongs to another report stays even though nobody claims it.
  auto sink = open_sink(folder.at("r.xml"));
  std::vector<std::string> left = folder.names();
  EXPECT_EQ(std::count(left.begin(), left.end(), abandoned), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), live), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), other_report), 1);
  // Its own staging file is claimed as well: a second run leaves it alone.
  auto second = open_sink(folder.at("r.xml"));
  // Both sinks aim at r.xml, so the second finish replaces the first one's file and a single r.xml
  // remains.
  ASSERT_TRUE(sink->finish());
  ASSERT_TRUE(second->finish());
  left = folder.names();
  EXPECT_EQ(left, (std::vector<std::string>{other_report, live, "r.xml"}));
}

#ifndef _WIN32
// This test and the next are built only where _WIN32 is not defined.
TEST(file_sink, staging_files_go_from_a_folder_whose_path_now_leads_elsewhere) {
  report_folder folder;
  ASSERT_TRUE(os::create_directory(folder.at("reports")).ok());
  ASSERT_TRUE(os::create_directory(folder.at("elsewhere")).ok());
  auto first = open_sink(os::join_path(folder.at("reports"), "r.xml"));
  auto second = open_sink(os::join_path(folder.at("reports"), "r.json"));
  ASSERT_EQ(folder.names("reports").size(), 2u);
  // The folder is moved away and its path given to a link.
  ASSERT_TRUE(os::rename_path(folder.at("reports"), folder.at("moved")).ok());
  std::filesystem::create_directory_symlink(folder.at("elsewhere"), folder.at("reports"));

  // The path now leads to a folder without the staging file, so finish has to fail and must not
  // put a report behind the link.
  const auto finished = first->finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_NE(finished.failure().description.find("is gone"), std::string::npos)
      << finished.failure().description;
  first.reset();
  // This sink was never finished, so its destruction has to find the staging file in the moved
  // folder, not through the old path.
  second.reset();
  EXPECT_EQ(folder.names("moved"), std::vector<std::string>{});
  EXPECT_EQ(folder.names("elsewhere"), std::vector<std::string>{});
}

TEST(file_sink, links_and_devices_are_written_through_never_removed) {
  report_folder folder;
  ASSERT_TRUE(os::write_file(folder.at("target"), "").ok());
  std::filesystem::create_symlink(folder.at("target"), folder.at("link"));
  auto sink = open_sink(folder.at("link"));
  ASSERT_TRUE(sink->write("through the link"));
  ASSERT_TRUE(sink->finish());
  // The entry must still be a link: a staging file renamed over it would have replaced it with a
  // regular file and left the target empty.
  EXPECT_EQ(os::entry_kind_of(folder.at("link")), os::entry_kind::link);
  EXPECT_EQ(folder.contents("target"), "through the link");
}
#endif

}  // namespace
