#include "runner/report_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "os/filesystem.h"
#include "runner/abort.h"

namespace {

using docket::report_file;
using docket::report_format;

using environment = std::map<std::string, std::string, std::less<>>;

/// The files the variables ask for, or the message of their refusal.
struct file_reading {
  std::vector<report_file> files;
  std::string refusal_message;
};

file_reading read(const environment& variables) {
  const auto lookup = [&](std::string_view name) -> os::path_setting {
    const auto found = variables.find(name);
    if (found == variables.end()) return {};
    return {os::path_setting_kind::path, found->second};
  };
  auto read = docket::report_file_settings(lookup);
  if (!read) return {{}, read.failure().message};
  return {*read, ""};
}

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
    EXPECT_EQ(describe(got.files), each.files);
    EXPECT_EQ(got.refusal_message, each.refusal_message);
  }
}

TEST(report_files, a_file_that_cannot_be_made_is_an_error_naming_it) {
  const os::result<std::string> base = os::temporary_directory();
  ASSERT_TRUE(base.ok());
  const std::string missing =
      os::join_path(os::join_path(*base, "report_files_test_no_such_folder"), "a.xml");
  const auto opened = docket::open_report_files({{missing, report_format::junit}}, false);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.failure().description.find("report file \""), std::string::npos)
      << opened.failure().description;
  EXPECT_NE(opened.failure().description.find("a.xml\": "), std::string::npos)
      << opened.failure().description;
}

}  // namespace

TEST(report_files, a_value_that_names_no_file_is_refused_not_taken_for_unset) {
  const auto read = docket::report_file_settings([](std::string_view name) -> os::path_setting {
    if (name == "DOCKET_JUNIT_FILE") return {os::path_setting_kind::not_a_path, {}};
    return {};
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.failure().message,
            "DOCKET_JUNIT_FILE is set to a value that is not valid text, so it names no file; set "
            "it to a path the system can convert, or unset it.");
}
