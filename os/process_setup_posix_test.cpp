// A start that cannot succeed fails with the error of the step that failed, names the program,
// and leaves nothing behind: no child, no zombie, no descriptor. The search path and a
// process whose standard streams are closed get what an exec of the program would get.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/filesystem.h"
#include "os/process.h"

namespace {

std::size_t open_descriptors() {
  auto names = os::list_directory("/proc/self/fd");
  return names.ok() ? names->size() : 0;
}

/// Whether this process has a child that was never reaped, running or not.
bool has_unreaped_child() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

std::string read_all(os::pipe_end& stream) {
  std::string bytes;
  char buffer[256];
  for (;;) {
    auto count = stream.read(buffer, sizeof buffer);
    if (!count || *count == 0) return bytes;
    bytes.append(buffer, *count);
  }
}

/// A folder of its own for the files a test makes, removed afterwards.
class start_failure : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/process-setup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { (void)os::remove_tree(folder); }

  std::string file(const std::string& name, const std::string& content, mode_t mode) const {
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(os::write_file(path, content).ok());
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  /// A start fails with `code`, names the program and leaves nothing behind.
  void expect_refused(const os::child_spec& spec, int code) const {
    const std::size_t descriptors = open_descriptors();
    {
      auto child = os::child_process::start(spec);
      ASSERT_FALSE(child.ok());
      EXPECT_EQ(child.failure().code, code) << os::debug_form(child.failure());
      EXPECT_EQ(child.failure().path, spec.program);
    }
    EXPECT_FALSE(has_unreaped_child());
    EXPECT_EQ(open_descriptors(), descriptors);
  }

  std::string folder;
};

TEST_F(start_failure, a_program_that_cannot_be_run_fails_the_start_with_the_exec_error) {
  const std::string not_executable = file("plain", "#!/bin/sh\nexit 0\n", 0644);
  const std::string no_format = file("garbage", std::string(64, '\x7f'), 0755);
  const std::string huge(256 * 1024, 'a');  // above the kernel's limit for one argument
  const struct {
    const char* what;
    os::child_spec spec;
    int code;
  } cases[] = {
      {"missing", {folder + "/missing", {}, {}}, ENOENT},
      {"not executable", {not_executable, {}, {}}, EACCES},
      {"a folder", {folder, {}, {}}, EACCES},
      {"no known format", {no_format, {}, {}}, ENOEXEC},
      {"below a file", {not_executable + "/x", {}, {}}, ENOTDIR},
      {"argument too long", {PROBE_PATH, {"exit", huge}, {}}, E2BIG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(c.spec, c.code);
  }
}

TEST_F(start_failure, a_bare_name_is_searched_for_in_the_search_path_as_an_exec_would) {
  ASSERT_EQ(mkdir((folder + "/first").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/second").c_str(), 0755), 0);
  file("first/tool", "#!/bin/sh\nexit 3\n", 0644);  // not executable: passed over
  file("second/tool", "#!/bin/sh\nexit 4\n", 0755);
  const std::string missing = folder + "/missing";
  {
    auto child = os::child_process::start(
        {"tool", {}, {}, missing + ":" + folder + "/first:" + folder + "/second"});
    ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
    child->standard_input().close();
    auto ended = child->wait();
    ASSERT_TRUE(ended.ok()) << os::debug_form(ended.failure());
    EXPECT_EQ(ended->code, 4u);
  }
  // Found only where it may not run: the refusal wins over the absence elsewhere.
  expect_refused({"tool", {}, {}, folder + "/first:" + missing}, EACCES);
  expect_refused({"tool", {}, {}, missing}, ENOENT);
  // Without a search path, only the folders an exec searches without PATH: the process's own
  // PATH is not consulted.
  expect_refused({"tool", {}, {}, std::nullopt}, ENOENT);
  {
    auto child = os::child_process::start({"sh", {"-c", "exit 5"}, {}, std::nullopt});
    ASSERT_TRUE(child.ok()) << os::debug_form(child.failure());
    child->standard_input().close();
    auto ended = child->wait();
    ASSERT_TRUE(ended.ok()) << os::debug_form(ended.failure());
    EXPECT_EQ(ended->code, 5u);
  }
}

TEST_F(start_failure, running_out_of_descriptors_fails_the_start_cleanly_at_every_step) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  const std::size_t in_use = open_descriptors();
  int refused = 0;
  // Each further descriptor lets the start get one step further, up to a start that succeeds.
  for (std::size_t room = 0; room <= 10; ++room) {
    SCOPED_TRACE(room);
    rlimit narrowed = original;
    // Listing /proc/self/fd holds one more descriptor while it counts.
    narrowed.rlim_cur = in_use + room;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &narrowed), 0);
    auto child = os::child_process::start({PROBE_PATH, {"exit", "0"}, {}});
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    if (child.ok()) {
      child->standard_input().close();
      auto ended = child->wait();
      ASSERT_TRUE(ended.ok());
      EXPECT_TRUE(ended->success());
    } else {
      ++refused;
      EXPECT_EQ(child.failure().code, EMFILE) << os::debug_form(child.failure());
    }
    EXPECT_FALSE(has_unreaped_child());
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(open_descriptors(), in_use);
}

TEST(start_with_closed_streams, a_child_gets_its_own_pipes_when_they_land_on_0_1_and_2) {
  // With this process's standard streams closed, the pipes of a start take descriptors 0, 1
  // and 2 themselves, and the placing of one must not overwrite another. Nothing is reported
  // until the streams are back.
  const int saved[3] = {fcntl(0, F_DUPFD_CLOEXEC, 10), fcntl(1, F_DUPFD_CLOEXEC, 10),
                        fcntl(2, F_DUPFD_CLOEXEC, 10)};
  for (int stream = 0; stream < 3; ++stream) close(stream);
  std::string started, output, errors;
  bool success = false;
  {
    auto child = os::child_process::start({PROBE_PATH, {"echo"}, {}});
    if (!child) {
      started = os::debug_form(child.failure());
    } else {
      (void)child->standard_input().write_all("through the pipes", 17);
      child->standard_input().close();
      output = read_all(child->standard_output());
      errors = read_all(child->standard_error());
      auto ended = child->wait();
      success = ended.ok() && ended->success();
    }
  }
  for (int stream = 0; stream < 3; ++stream) {
    dup2(saved[stream], stream);
    close(saved[stream]);
  }
  EXPECT_EQ(started, "");
  EXPECT_EQ(output, "through the pipes");
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(success);
}

}  // namespace
