// Process trees on POSIX, from /proc as Linux lays it out: each process's stat line (its
// state, parent and process group), its wait channel, its system call and kernel stack where
// they can be read, and the same of each of its threads. Where there is no /proc the tree
// holds the root alone, with nothing known of it.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/bounded_read.h"
#include "os/filesystem.h"
#include "os/process_tree.h"

namespace os {

namespace {

// What is kept of one /proc file: these are a line or a few dozen lines each.
constexpr std::size_t most_file_bytes = 16 * 1024;

/// The fields of a stat line that a tree needs.
struct stat_fields {
  char state = '?';
  std::uint64_t parent = 0;
  std::uint64_t group = 0;
};

std::optional<std::uint64_t> number_in(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "PID (COMMAND) S PPID PGRP ...": the command may hold spaces and parentheses, so the fields
// are counted from the last ')'.
std::optional<stat_fields> parse_stat(std::string_view line) {
  const auto close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  std::vector<std::string_view> words;
  while (words.size() < 3) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find(' ');
    words.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (words.size() < 3 || words[0].size() != 1) return std::nullopt;
  const auto parent = number_in(words[1]);
  const auto group = number_in(words[2]);
  if (!parent || !group) return std::nullopt;
  return stat_fields{words[0][0], *parent, *group};
}

std::string state_words(char state) {
  switch (state) {
    case 'R':
      return "R (running)";
    case 'S':
      return "S (sleeping)";
    case 'D':
      return "D (disk sleep)";
    case 'T':
      return "T (stopped)";
    case 't':
      return "t (tracing stop)";
    case 'Z':
      return "Z (zombie)";
    case 'X':
      return "X (dead)";
    case 'I':
      return "I (idle)";
    case 'P':
      return "P (parked)";
    case 'W':
      return "W (paging)";
    case 'K':
      return "K (wakekill)";
  }
  return std::string(1, state);
}

std::string read_or_empty(const std::string& path) {
  auto text = read_file_prefix(path, most_file_bytes);
  if (!text) return {};
  while (!text->empty() && text->back() == '\n') text->pop_back();
  return std::move(*text);
}

// The kernel shows "0" for a task that waits in no function it names.
std::string wait_channel_at(const std::string& folder) {
  std::string channel = read_or_empty(join_path(folder, "wchan"));
  return channel == "0" ? std::string() : channel;
}

std::optional<stat_fields> stat_of(const std::string& folder) {
  auto line = read_file_prefix(join_path(folder, "stat"), most_file_bytes);
  if (!line) return std::nullopt;
  return parse_stat(*line);
}

std::vector<std::string> command_at(const std::string& folder) {
  std::vector<std::string> words;
  const std::string line = read_or_empty(join_path(folder, "cmdline"));
  std::string_view rest = line;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    words.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // A zombie or a kernel thread has no arguments: its name is all there is.
  if (words.empty()) {
    std::string name = read_or_empty(join_path(folder, "comm"));
    if (!name.empty()) words.push_back("[" + name + "]");
  }
  return words;
}

std::vector<thread_state> threads_at(const std::string& folder) {
  std::vector<thread_state> threads;
  const std::string tasks = join_path(folder, "task");
  auto names = list_directory(tasks);
  if (!names) return threads;
  for (const std::string& name : *names) {
    const auto id = number_in(name);
    if (!id) continue;
    const std::string task = join_path(tasks, name);
    thread_state thread;
    thread.id = *id;
    if (auto fields = stat_of(task)) thread.state = state_words(fields->state);
    thread.wait_channel = wait_channel_at(task);
    threads.push_back(std::move(thread));
  }
  std::sort(threads.begin(), threads.end(),
            [](const thread_state& a, const thread_state& b) { return a.id < b.id; });
  return threads;
}

process_state state_of(std::uint64_t id, const stat_fields& fields) {
  const std::string folder = join_path("/proc", std::to_string(id));
  process_state process;
  process.id = id;
  process.parent_id = fields.parent;
  process.command = command_at(folder);
  process.state = state_words(fields.state);
  process.wait_channel = wait_channel_at(folder);
  process.system_call = read_or_empty(join_path(folder, "syscall"));
  process.kernel_stack = read_or_empty(join_path(folder, "stack"));
  process.threads = threads_at(folder);
  return process;
}

/// A process of the system as the tree's walk sees it.
struct listed_process {
  std::uint64_t id;
  stat_fields fields;
};

std::vector<listed_process> every_process() {
  std::vector<listed_process> all;
  auto names = list_directory("/proc");
  if (!names) return all;
  for (const std::string& name : *names) {
    const auto id = number_in(name);
    if (!id) continue;
    if (auto fields = stat_of(join_path("/proc", name))) all.push_back({*id, *fields});
  }
  std::sort(all.begin(), all.end(),
            [](const listed_process& a, const listed_process& b) { return a.id < b.id; });
  return all;
}

}  // namespace

process_tree snapshot_process_tree(std::uint64_t root, std::size_t most_processes) {
  process_tree tree;
  const std::vector<listed_process> all = every_process();
  const auto root_entry =
      std::find_if(all.begin(), all.end(), [&](const listed_process& p) { return p.id == root; });
  if (root_entry == all.end()) {
    // No /proc, or the root has gone: all that is known is its identifier, when it still runs.
    if (!path_exists("/proc/self") && most_processes > 0) {
      process_state alone;
      alone.id = root;
      tree.processes.push_back(std::move(alone));
    }
    return tree;
  }
  std::vector<walked_process> walked;
  walked.reserve(all.size());
  for (const listed_process& process : all) {
    walked.push_back({process.id, process.fields.parent, process.fields.group});
  }
  const auto root_index = static_cast<std::size_t>(root_entry - all.begin());
  std::vector<listed_process> order;
  for (std::size_t index : tree_walk_order(walked, root_index)) order.push_back(all[index]);
  for (const listed_process& process : order) {
    if (tree.processes.size() == most_processes) {
      ++tree.more;
      continue;
    }
    tree.processes.push_back(state_of(process.id, process.fields));
  }
  return tree;
}

}  // namespace os
