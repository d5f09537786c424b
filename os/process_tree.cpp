// The bounded debugger run, the same on every platform: the debugger is a child started through
// child_process, its two outputs are drained by threads of their own, and the calling thread
// waits for both to end or for the bound, whichever comes first.

#include "os/process_tree.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace os {

std::vector<std::size_t> tree_walk_order(const std::vector<walked_process>& all, std::size_t root) {
  std::vector<std::size_t> order{root};
  std::vector<bool> listed(all.size(), false);
  listed[root] = true;
  const walked_process& leader = all[root];
  const bool root_leads_a_group = leader.group != 0 && leader.group == leader.id;
  for (std::size_t next = 0; next < order.size(); ++next) {
    for (std::size_t candidate = 0; candidate < all.size(); ++candidate) {
      if (!listed[candidate] && all[candidate].parent == all[order[next]].id) {
        listed[candidate] = true;
        order.push_back(candidate);
      }
    }
    if (next + 1 == order.size() && root_leads_a_group) {
      for (std::size_t candidate = 0; candidate < all.size(); ++candidate) {
        if (!listed[candidate] && all[candidate].group == leader.id) {
          listed[candidate] = true;
          order.push_back(candidate);
        }
      }
    }
  }
  return order;
}

namespace {

/// What one output of the debugger said, kept up to a share of the bytes.
struct drained_output {
  std::string text;
  bool cut_short = false;
};

/// The drains of one debugger run: the calling thread waits on `changed` until both are over.
struct drains {
  std::mutex lock;
  std::condition_variable changed;
  int open = 2;

  void finish_one() {
    std::lock_guard guard(lock);
    --open;
    changed.notify_all();
  }
};

// Reads `stream` to its end, keeping at most `most` bytes; the rest is read and dropped, so
// that a debugger with much to say never blocks on a full pipe.
void drain_into(pipe_end& stream, drained_output& kept, std::size_t most, drains& all) {
  char buffer[4096];
  for (;;) {
    auto count = stream.read(buffer, sizeof buffer);
    if (!count || *count == 0) break;
    const std::size_t room = most - std::min(most, kept.text.size());
    kept.text.append(buffer, std::min(room, *count));
    if (*count > room) kept.cut_short = true;
  }
  stream.close();
  all.finish_one();
}

std::vector<std::string> debugger_arguments(std::uint64_t process_id) {
  return {"-nx", "-batch",
          // No symbol server is asked: a record is made with what is on the machine.
          "-iex", "set debuginfod enabled off", "-ex", "thread apply all bt", "-p",
          std::to_string(process_id)};
}

}  // namespace

debugger_output backtrace_with_debugger(const std::string& debugger, std::uint64_t process_id,
                                        std::chrono::steady_clock::time_point bound,
                                        std::size_t most_bytes) {
  debugger_output said;
  const child_spec spec{debugger, debugger_arguments(process_id), {}};
  auto started = child_process::start(spec);
  if (!started) {
    said.start_failure = error_text(started.failure());
    return said;
  }
  child_process& child = *started;
  child.standard_input().close();

  drains all;
  drained_output out, err;
  std::thread readers[2];
  try {
    readers[0] = std::thread(drain_into, std::ref(child.standard_output()), std::ref(out),
                             most_bytes, std::ref(all));
    readers[1] = std::thread(drain_into, std::ref(child.standard_error()), std::ref(err),
                             most_bytes / 4, std::ref(all));
  } catch (const std::system_error& failure) {
    // Without both readers nothing is waited for: the debugger goes at once.
    child.end_with_what_it_started();
    said.start_failure = std::string("no thread to read the debugger: ") + failure.what();
    for (std::thread& reader : readers) {
      if (reader.joinable()) reader.join();
    }
    (void)child.wait();
    return said;
  }
  {
    std::unique_lock guard(all.lock);
    if (!all.changed.wait_until(guard, bound, [&] { return all.open == 0; })) {
      said.ended_by_bound = true;
      child.end_with_what_it_started();
    }
  }
  for (std::thread& reader : readers) reader.join();
  if (auto ended = child.wait()) said.status = *ended;

  said.text = std::move(out.text);
  if (!err.text.empty()) {
    if (!said.text.empty() && said.text.back() != '\n') said.text += '\n';
    said.text += err.text;
  }
  said.cut_short = out.cut_short || err.cut_short;
  return said;
}

}  // namespace os
