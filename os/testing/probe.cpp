// A small child program for the process tests: it reports what it received and behaves
// as each test needs (echoes its input, floods its outputs, exits with a code, leaves a copy of
// itself running, ...).

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
extern "C" char** environ;
#endif

namespace {

#ifdef _WIN32
std::string narrow(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
  narrow.pop_back();  // the terminator
  return narrow;
}

void write_to(int stream, std::string_view bytes) {
  HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD count = 0;
    if (!WriteFile(handle, bytes.data() + written, static_cast<DWORD>(bytes.size() - written),
                   &count, nullptr)) {
      std::exit(3);
    }
    written += count;
  }
}

std::string read_input() {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) ||
        count == 0) {
      return bytes;
    }
    bytes.append(buffer, count);
  }
}

std::string environment_text() {
  std::string text;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    text += narrow(entry);
    text += '\0';
  }
  FreeEnvironmentStringsW(block);
  return text;
}
#else
void write_to(int stream, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(stream, bytes.data() + written, bytes.size() - written);
    if (count < 0) std::exit(3);
    written += static_cast<std::size_t>(count);
  }
}

std::string read_input() {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(0, buffer, sizeof buffer);
    if (count <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

std::string environment_text() {
  std::string text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    text += *entry;
    text += '\0';
  }
  return text;
}
#endif

// The repeating bytes a flood writes; the tests rebuild them to compare.
std::string pattern(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 26); ++i)
    bytes += static_cast<char>('a' + i);
  // Doubling keeps the period of 26 because each copy starts at a multiple of 26.
  while (bytes.size() < size) {
    const std::size_t whole = bytes.size() - bytes.size() % 26;
    bytes.append(bytes, 0, std::min(whole, size - bytes.size()));
  }
  return bytes;
}

// Starts a copy of the probe that stays ("stay"), holding this run's streams or none of them;
// returns once the copy runs as "stay", with the exit code the probe then ends with.
#ifdef _WIN32
int leave_a_copy(const wchar_t*, bool holding_streams) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" stay";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  // A copy that inherits nothing and has no console holds none of the streams.
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, holding_streams ? TRUE : FALSE,
                      holding_streams ? 0 : DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &created)) {
    return 4;
  }
  CloseHandle(created.hThread);
  CloseHandle(created.hProcess);
  return 0;
}
#else
int leave_a_copy(const char* self, bool holding_streams) {
  // The copy's exec closes the write end of `started`, which tells the probe it runs as "stay".
  int started[2];
  if (pipe(started) != 0 || fcntl(started[1], F_SETFD, FD_CLOEXEC) != 0) return 4;
  if (fork() == 0) {
    close(started[0]);
    if (!holding_streams) {
      const int nothing = open("/dev/null", O_RDWR);
      if (nothing < 0) _exit(4);
      for (int stream : {0, 1, 2}) dup2(nothing, stream);
      if (nothing > 2) close(nothing);
    }
    execl(self, self, "stay", static_cast<char*>(nullptr));
    _exit(4);
  }
  close(started[1]);
  char byte;
  while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(started[0]);
  return 0;
}
#endif
}  // namespace

#ifdef _WIN32
// The C runtime splits the command line for wmain: the rules the quoting must satisfy.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
#else
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
#endif
  if (args.size() < 2) return 2;
  const std::string& mode = args[1];
  if (mode == "args") {
    std::string text;
    for (std::size_t i = 2; i < args.size(); ++i) {
      text += args[i];
      text += '\0';
    }
    write_to(1, text);
  } else if (mode == "env") {
    write_to(1, environment_text());
  } else if (mode == "echo") {
    write_to(1, read_input());
  } else if (mode == "exit" && args.size() > 2) {
    return std::atoi(args[2].c_str());
  } else if (mode == "flood" && args.size() > 2) {
    const std::size_t size = std::strtoull(args[2].c_str(), nullptr, 10);
    const std::string bytes = pattern(size);
    constexpr std::size_t chunk = 65536;
    for (std::size_t at = 0; at < size; at += chunk) {
      const std::string_view piece = std::string_view(bytes).substr(at, chunk);
      write_to(1, piece);
      write_to(2, piece);
    }
    write_to(1, read_input());
  } else if (mode == "flood_and_stay" && args.size() > 2) {
    // Writes n bytes to standard output and closes it, then n bytes to standard error, shrugging
    // off a reader that has gone, then stays until it is ended from outside: standard error
    // never ends on its own.
#ifndef _WIN32
    signal(SIGPIPE, SIG_IGN);
#endif
    const std::string bytes = pattern(std::strtoull(args[2].c_str(), nullptr, 10));
    for (int stream : {1, 2}) {
#ifdef _WIN32
      const HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
      DWORD count = 0;
      (void)WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr);
      if (stream == 1) CloseHandle(handle);
#else
      (void)::write(stream, bytes.data(), bytes.size());
      if (stream == 1) ::close(stream);
#endif
    }
    for (;;) {
#ifdef _WIN32
      Sleep(1000);
#else
      sleep(1);
#endif
    }
  } else if (mode == "leave") {
    // Starts a copy of itself that stays, holding this run's outputs, and ends at once.
    return leave_a_copy(argv[0], true);
  } else if (mode == "leave_holding_nothing") {
    // As "leave", but the copy holds none of this run's streams.
    return leave_a_copy(argv[0], false);
  } else if (mode == "stay") {
#ifdef _WIN32
    Sleep(600'000);
#else
    sleep(600);
#endif
  } else if (mode == "tiny") {
    read_input();
    write_to(2, "tiny child says hi.\n");
#ifndef _WIN32
  } else if (mode == "signal" && args.size() > 2) {
    raise(std::atoi(args[2].c_str()));
  } else if (mode == "signals") {
    struct sigaction current {};
    sigaction(SIGPIPE, nullptr, &current);
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    bool blocked = false;
    for (int s = 1; s < 32; ++s) blocked = blocked || sigismember(&mask, s) == 1;
    write_to(1, std::string(current.sa_handler == SIG_DFL ? "pipe=default" : "pipe=changed") +
                    (blocked ? " mask=some" : " mask=empty"));
#endif
  } else {
    return 2;
  }
  return 0;
}
