// Which processes hold a pipe, asked of this test's own process: it holds the pipes it opens.

#include "os/output_holders_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/file_handle_win32.h"

namespace {

/// A pipe as the launches make their outputs: an overlapped read end, a write end opened by
/// name for ordinary (synchronous) writes, and room for `room` bytes.
struct output_pipe {
  std::wstring name;
  os::file_handle read_end{INVALID_HANDLE_VALUE};
  os::file_handle write_end{INVALID_HANDLE_VALUE};

  output_pipe(const wchar_t* own_name, DWORD room) : name(own_name) {
    const std::wstring path = L"\\\\.\\pipe\\" + name + std::to_wstring(GetCurrentProcessId());
    name += std::to_wstring(GetCurrentProcessId());
    read_end.handle = CreateNamedPipeW(
        path.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, room, 0,
        nullptr);
    write_end.handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  bool made() const {
    return read_end.handle != INVALID_HANDLE_VALUE && write_end.handle != INVALID_HANDLE_VALUE;
  }
};

using answers = std::vector<std::optional<bool>>;

TEST(holders_of_pipes, a_process_holds_a_pipe_while_it_keeps_a_handle_that_writes_to_it) {
  output_pipe pipe(L"holders-test-", 4096);
  ASSERT_TRUE(pipe.made()) << GetLastError();
  const DWORD self = GetCurrentProcessId();
  EXPECT_EQ(os::holders_of_pipes({self}, {pipe.name}, 5000), answers{true});
  // Other names, among them the end of this pipe's ("test-12"), are no match.
  const std::wstring its_end = pipe.name.substr(std::wstring_view(L"holders-").size());
  EXPECT_EQ(os::holders_of_pipes({self}, {L"holders-test-gone", its_end}, 5000), answers{false});
  // Its read end alone is no hold on it.
  ASSERT_TRUE(pipe.write_end.close());
  EXPECT_EQ(os::holders_of_pipes({self}, {pipe.name}, 5000), answers{false});
  // Of a process the system does not list, nothing is said.
  constexpr DWORD no_process = 0xFFFFFFFC;
  EXPECT_EQ(os::holders_of_pipes({no_process, self}, {pipe.name}, 5000),
            (answers{std::nullopt, false}));
}

TEST(holders_of_pipes, a_write_blocked_on_the_pipe_does_not_keep_the_answer_waiting) {
  // A write larger than the pipe's room waits for a reader that only comes after the answer.
  // Where naming a handle waits for its pending write, the patience ends the wait, and nothing
  // is said; where it does not (under wine), the hold is seen.
  output_pipe pipe(L"holders-blocked-test-", 64);
  ASSERT_TRUE(pipe.made()) << GetLastError();
  const std::string bytes(1 << 20, 'x');
  std::thread writer([&] {
    DWORD written = 0;
    (void)WriteFile(pipe.write_end.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                    nullptr);
  });
  const answers told = os::holders_of_pipes({GetCurrentProcessId()}, {pipe.name}, 200);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told.front(), std::optional<bool>(false));
  // Reading it all lets the write end.
  std::vector<char> room(1 << 16);
  std::size_t read_in_all = 0;
  while (read_in_all < bytes.size()) {
    OVERLAPPED reading{};
    DWORD count = 0;
    if (!ReadFile(pipe.read_end.handle, room.data(), static_cast<DWORD>(room.size()), nullptr,
                  &reading) &&
        GetLastError() != ERROR_IO_PENDING) {
      break;
    }
    if (!GetOverlappedResult(pipe.read_end.handle, &reading, &count, TRUE)) break;
    read_in_all += count;
  }
  writer.join();
  EXPECT_EQ(read_in_all, bytes.size());
}

}  // namespace
