#include "runner/report/io_error_text.h"

#include <string>

namespace docket {

io_error io_error_from(const os::error& failure) {
  std::string text =
      failure.message.empty() ? std::string(os::kind_name(failure.kind)) : failure.message;
  // Some system texts already carry the code; do not say it twice.
  const std::string code_note = "(os error " + std::to_string(failure.code) + ")";
  if (text.find(code_note) == std::string::npos) text += " " + code_note;
  return io_error{text};
}

}  // namespace docket
