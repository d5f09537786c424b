#include "runner/report_files.h"

#include <gtest/gtest.h>

#include <string>

#include "os/filesystem.h"

namespace {

using docket::report_format;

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
