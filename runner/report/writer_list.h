#pragma once
// Every writer of one report, in the order they hear each event.

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "runner/report/report_writer.h"

namespace docket {

/// The writers of a run or a listing, owned, in one flat list. An event is sent by naming
/// it, so the list knows no event of its own:
///
///     writers.send(&report_writer::case_start, planned);
///
/// Each writer hears the event in list order. The first I/O error ends the event: it is
/// returned, and the writers after the one that failed do not hear of that event.
class writer_list {
 public:
  /// Adds `writer` at the end of the list; returns it, for a caller that still looks at it.
  template <class Writer>
  Writer& add(std::unique_ptr<Writer> writer) {
    Writer& added = *writer;
    writers_.push_back(std::move(writer));
    return added;
  }

  /// Sends one event, with its arguments, to each writer in order. The arguments are taken
  /// as the event declares its parameters, so a case is passed by reference, never copied.
  template <class... Parameters>
  io_status send(io_status (report_writer::*event)(Parameters...),
                 std::type_identity_t<Parameters>... arguments) {
    for (const std::unique_ptr<report_writer>& writer : writers_) {
      if (io_status sent = (writer.get()->*event)(arguments...); !sent) return sent;
    }
    return os::success();
  }

  /// After the report's last event: each writer, in order, closes its sink; the first I/O
  /// error is returned and the writers after it are left to let go of theirs when the list
  /// is destroyed.
  io_status finish() { return send(&report_writer::finish); }

 private:
  std::vector<std::unique_ptr<report_writer>> writers_;
};

}  // namespace docket
