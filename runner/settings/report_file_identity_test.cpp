/*
 * Checks that report files are told apart by the file they lead to and not by spelling. A table of
 * settings, each with an optional log path, is run through distinct_report_files, and either the
 * number of files kept or the exact refusal is compared. The files live in a scratch folder; cases
 * with symbolic links and with standard output are added where the system is not Windows.
 */
#include "runner/settings/report_file_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/filesystem.h"
#include "testing/scratch_folder.h"

namespace {

using docket::report_file;
using docket::report_format;

TEST(report_file_identity,
     one_file_under_two_names_is_refused_or_for_two_xml_settings_written_once) {
  intake_testing::scratch_folder folder("report_file_identity_test_");
  // The folder must exist, since r_again goes through it and back out with "..".
  ASSERT_TRUE(os::create_directory(folder.at("sub")).ok());
  ASSERT_TRUE(os::write_file(folder.at("existing"), "").ok());
  // Two names of one existing file share its identity, though their folder and last component
  // alone would tell them apart.
  std::filesystem::create_hard_link(folder.at("existing"), folder.at("hard_link"));
  const std::string r = folder.at("r");
  // Leads to r by another spelling. As r is never made, the two can only match through the
  // identity of their folder and the last component.
  const std::string r_again = os::join_path(os::join_path(folder.at("sub"), ".."), "r");
  struct sample {
    std::vector<report_file> files;
    std::optional<std::string> log;
    std::string refusal;  ///< empty: accepted
    // Compared for accepted samples only.
    std::size_t kept = 0;
  };
  // The setting refused is the later of the two; other carries the rest of the sentence, since a
  // clash with the log is worded differently from one with a setting.
  const auto refused = [](const std::string& setting, const std::string& path,
                          const std::string& other) {
    return setting + " (`" + path + "`) is the file " + other + "; name another file.";
  };
  const report_file junit_r{r, report_format::junit, "DOCKET_JUNIT_FILE"};
  const sample samples[] = {
      {{junit_r, {r_again, report_format::json, "DOCKET_JSON_FILE"}},
       std::nullopt,
       refused("DOCKET_JSON_FILE", r_again, "DOCKET_JUNIT_FILE (`" + r + "`) names")},
      {{junit_r, {r, report_format::json, "DOCKET_JSON_FILE"}},
       std::nullopt,
       refused("DOCKET_JSON_FILE", r, "DOCKET_JUNIT_FILE (`" + r + "`) names")},
      {{junit_r, {r_again, report_format::junit, "XML_OUTPUT_FILE"}}, std::nullopt, "", 1},
      {{junit_r, {folder.at("other"), report_format::json, "DOCKET_JSON_FILE"}},
       std::nullopt,
       "",
       2},
      {{{folder.at("existing"), report_format::junit, "DOCKET_JUNIT_FILE"},
        {folder.at("hard_link"), report_format::json, "DOCKET_JSON_FILE"}},
       std::nullopt,
       refused("DOCKET_JSON_FILE", folder.at("hard_link"),
               "DOCKET_JUNIT_FILE (`" + folder.at("existing") + "`) names")},
      {{{r_again, report_format::json, "DOCKET_JSON_FILE"}}, folder.at("existing"), "", 1},
      {{{folder.at("hard_link"), report_format::json, "DOCKET_JSON_FILE"}},
       folder.at("existing"),
       refused("DOCKET_JSON_FILE", folder.at("hard_link"),
               "--logfile (`" + folder.at("existing") + "`) writes")},
  };
  // A copy that can grow, because the link cases are added only on some systems.
  std::vector<sample> with_links(std::begin(samples), std::end(samples));
#ifndef _WIN32
  // Links to a file not made yet: straight, through a second link, and relative.
  std::filesystem::create_symlink(r, folder.at("link"));
  std::filesystem::create_symlink(folder.at("link"), folder.at("link_to_link"));
  // The target is relative to the link's own folder, sub, so "../r" leads to r in the scratch
  // folder. Resolving it against the working directory would miss the clash.
  std::filesystem::create_symlink("../r", folder.at("sub/relative_link"));
  const std::string relative_link = folder.at("sub/relative_link");
  for (const std::string& link : {folder.at("link"), folder.at("link_to_link"), relative_link}) {
    with_links.push_back(
        {{junit_r, {link, report_format::json, "DOCKET_JSON_FILE"}},
         std::nullopt,
         refused("DOCKET_JSON_FILE", link, "DOCKET_JUNIT_FILE (`" + r + "`) names")});
    // The log path is compared through links as well, so a lone report file can still be refused.
    with_links.push_back({{{link, report_format::junit, "DOCKET_JUNIT_FILE"}},
                          r,
                          refused("DOCKET_JUNIT_FILE", link, "--logfile (`" + r + "`) writes")});
  }
#endif
  for (const sample& each : with_links) {
    const auto distinct = docket::distinct_report_files(each.files, each.log);
    if (each.refusal.empty()) {
      ASSERT_TRUE(distinct.ok()) << distinct.failure().message;
      EXPECT_EQ(distinct->size(), each.kept);
      // An accepted sample has no failure to look at.
      continue;
    }
    ASSERT_FALSE(distinct.ok()) << each.refusal;
    EXPECT_EQ(distinct.failure().message, each.refusal);
    EXPECT_TRUE(distinct.failure().refused_at.has_value()) << "a refused setting's form";
  }
  // Checked after all samples, as neither comparing names nor following links may create the file.
  EXPECT_FALSE(os::path_exists(r)) << "nothing is made";
}

#ifndef _WIN32
// The path is refused because its identity equals that of the process's standard output, whatever
// it is called.
TEST(report_file_identity, standard_output_is_refused) {
  const auto distinct = docket::distinct_report_files(
      {{"/dev/stdout", report_format::json, "DOCKET_JSON_FILE"}}, std::nullopt);
  ASSERT_FALSE(distinct.ok());
  EXPECT_EQ(distinct.failure().message,
            "DOCKET_JSON_FILE (`/dev/stdout`) is standard output, where the console report "
            "goes; name another file.");
}
#endif

}  // namespace
