#pragma once
// The keeper of a Linux launch and its tool's start, as the suite's side of the launch sees
// them: the plans the suite prepares, the messages the keeper and the tool send back, the
// memory a keeper runs on, and the entry the keeper starts at.

#if defined(__linux__)

#include <sys/types.h>

#include <cstddef>

// The keeper and the tool run on a copy of the memory of a process with many threads, whose
// locks may be held by threads that were not copied: no sanitizer may record anything from
// them, so their code is left uninstrumented and calls nothing but syscall().
#define CHILD_CODE \
  __attribute__((noinline, no_stack_protector, no_sanitize("address", "thread", "undefined")))

// The keeper shares the suite's memory, on a stack and thread area of its own, so that starting
// it copies nothing and it keeps no copy of pages the suite goes on writing. The thread
// sanitizer keeps state per thread that a process sharing the memory would change under it:
// there the keeper and the tool get copies of the memory instead, as they do wherever the
// keeper's thread area would not hold errno.
#if defined(__SANITIZE_THREAD__)
#define KEEPER_WITH_OWN_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KEEPER_WITH_OWN_MEMORY 1
#endif
#endif

namespace os {

/// Everything the tool's start reads, prepared by the suite: the keeper may not allocate.
struct child_plan {
  const char* const* candidates = nullptr;  ///< the paths to exec, tried in order
  std::size_t candidate_count = 0;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int streams[3] = {-1, -1, -1};
  pid_t parent = 0;
  /// The writing end of the start pipe, where the tool writes the error number of the step
  /// that failed. A successful exec closes it unwritten.
  int start = -1;
};

/// What the keeper needs besides the tool's start: its end of the control socket, the writing
/// end of its report pipe, and its copy of the start pipe's writing end.
struct keeper_plan {
  child_plan tool;
  int control = -1;
  int report = -1;
  char* memory = nullptr;  ///< the keeper's own memory, when it shares the suite's
};

// The start pipe's messages, from the keeper (the tool's pid, or the failure of a step of its
// own) and from the tool (the failure of a step before its exec). The suite reads them until
// the pipe's end, which comes once the tool has exec'd or ended and the keeper has closed its
// end.
enum class start_kind : int { tool_pid = 1, failure = 2 };
/// One message on the start pipe: a pid or an error number, as its kind says.
struct start_message {
  start_kind kind = start_kind::failure;
  int value = 0;
};

// The keeper's reports, once the tool has ended or the suite has asked: one ended_message
// followed by its leftover_messages.
/// The tool's end: its wait status, and how many leftover_messages follow.
struct ended_message {
  int wait_status = 0;
  int leftover_count = 0;
};
constexpr std::size_t command_room = 244;
/// One process of the launch still running once the tool had ended.
struct leftover_message {
  int pid = 0;
  int holds_output = 0;
  unsigned length = 0;
  char command[command_room] = {};
};

/// The memory a keeper runs on when it shares the suite's: its stack, the tool's stack while the
/// tool starts, and a thread area of its own, so that what the C library keeps per thread
/// (errno, the stack guard) is the keeper's and never that of a thread of the suite. The thread
/// pointer has the same room on either side.
constexpr std::size_t keeper_stack_top = 96 * 1024;
constexpr std::size_t tool_stack_top = 160 * 1024;
constexpr std::size_t thread_area_room = 48 * 1024;
constexpr std::size_t keeper_thread_pointer = tool_stack_top + thread_area_room;
constexpr std::size_t keeper_memory_size = keeper_thread_pointer + thread_area_room;

/// The most leftovers one report names.
constexpr int leftovers_named = 32;

/// Makes the thread area whose thread pointer is `thread_pointer` one the C library can use.
CHILD_CODE void prepare_thread_area(char* thread_pointer);

/// The keeper's start, given its keeper_plan: it copies the plan, starts the tool and keeps
/// the launch until its end. It never returns.
CHILD_CODE int run_keeper_entry(void* given);

/// The keeper, from its start to its end, for a keeper that is a copy of this process.
[[noreturn]] CHILD_CODE void run_keeper(keeper_plan* plan);

}  // namespace os

#endif
