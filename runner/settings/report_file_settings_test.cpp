/*
 * Checks which report files come out of a given set of variables and what is said when they are
 * refused. Most cases are rows of one table: a fake environment goes through read, and the
 * resulting list is flattened to a string by describe so that it can be compared in one step. The
 * last test supplies its own lookup to produce a value that is set but names no path.
 */
#include "runner/settings/report_file_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_environment.h"

namespace {

using docket::report_file;
using docket::report_format;
using environment = intake_testing::fake_environment;

/// The files the variables ask for, or the message of their refusal.
struct file_reading {
  std::vector<report_file> files;
  std::string refusal_message;
};

// Flattens the result so that one table can hold both outcomes: a refusal gives an empty list and
// its message, a success gives the files and an empty message.
file_reading read(const environment& variables) {
  auto read =
      docket::report_file_settings(docket::settings_reader(intake_testing::lookup_in(variables)));
  if (!read) return {{}, read.failure().message};
  return {*read, ""};
}

// Keeps the list's order, so a comparison checks formats, paths and sequence at once. The variable
// name stored in each entry is left out.
std::string describe(const std::vector<report_file>& files) {
  std::string text;
  for (const report_file& file : files) {
    text += (file.format == report_format::json ? "json:" : "junit:") + file.path + ";";
  }
  return text;
}

TEST(report_files, settings) {
  struct sample {
    environment variables;
    std::string files;
    std::string refusal_message;
  };
  const sample samples[] = {
      {{}, "", ""},
      {{{"DOCKET_JUNIT_FILE", "a.xml"}, {"DOCKET_JSON_FILE", "a.json"}},
       "junit:a.xml;json:a.json;",
       ""},
      {{{"DOCKET_JUNIT_FILE", "a.xml"}, {"XML_OUTPUT_FILE", "b.xml"}},
       "junit:a.xml;junit:b.xml;",
       ""},
      // One path named twice is written once, not by two writers at the same time.
      {{{"DOCKET_JUNIT_FILE", "a.xml"}, {"XML_OUTPUT_FILE", "a.xml"}}, "junit:a.xml;", ""},
      {{{"XML_OUTPUT_FILE", "a.xml"}, {"DOCKET_JSON_FILE", "a.xml"}},
       "",
       "DOCKET_JSON_FILE is `a.xml`, the file the XML report is written to; name another file."},
      {{{"DOCKET_JUNIT_FILE", ""}},
       "",
       "DOCKET_JUNIT_FILE is ``, should be the path of a file to write."},
      {{{"XML_OUTPUT_FILE", ""}},
       "",
       "XML_OUTPUT_FILE is ``, should be the path of a file to write."},
  };
  for (const sample& each : samples) {
    const file_reading got = read(each.variables);
    // Both halves are compared for each sample, so a refusal that also returned files, or files
    // with a stray message, would fail.
    EXPECT_EQ(describe(got.files), each.files);
    EXPECT_EQ(got.refusal_message, each.refusal_message);
  }
}

}  // namespace

TEST(report_files, a_value_that_names_no_file_is_refused_not_taken_for_unset) {
  const auto read = docket::report_file_settings(
      docket::settings_reader([](std::string_view name) -> os::path_setting {
        // This kind is neither unset nor an empty text, so it takes a refusal wording different
        // from the one in the table above.
        if (name == "DOCKET_JUNIT_FILE") return {os::path_setting_kind::not_a_path, {}};
        return {};
      }));
  // Stops the test here on success, since failure() is meaningful only for a refused result.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.failure().message,
            "DOCKET_JUNIT_FILE is set to a value that is not valid text, should be the path of a "
            "file to write; set it to a path the system can convert, or unset it.");
}
