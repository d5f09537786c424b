#pragma once
// Helpers shared by the report tests: a stand-in environment, scratch files, and running a
// Linux program (tput) with them. Only for tests; Windows builds run under wine, where Linux
// programs cannot be started, so the callers skip those checks there.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "os/environment.h"

namespace docket::report_testing {

/// An environment that holds exactly `variables`.
inline os::variable_lookup lookup_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

/// A file in the temporary directory, removed when this goes out of scope.
class scratch_file {
 public:
  scratch_file() {
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() /
            ("report_test_" + std::to_string(entropy()) + std::to_string(entropy()));
  }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  ~scratch_file() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }
  void write(std::string_view bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

/// The outcome of a shell command: its exit status and what it wrote to standard output.
struct command_result {
  int status = -1;
  std::string output;
};

/// Runs a shell command with standard output captured in a scratch file.
inline command_result run_shell(const std::string& command) {
  scratch_file captured;
  command_result result;
  result.status = std::system((command + " > '" + captured.path() + "'").c_str());
  result.output = captured.read();
  return result;
}

}  // namespace docket::report_testing
