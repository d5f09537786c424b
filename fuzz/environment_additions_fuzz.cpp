// Fuzzes the shard and report-file variables. The input is split at NUL bytes; a piece of the
// form NAME=value sets that variable, and every valid shard is dealt over a table of the
// length the input gives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/input_pieces.h"
#include "runner/records/case_record.h"
#include "runner/selection.h"
#include "runner/settings/report_file_settings.h"
#include "runner/settings/shards.h"

namespace {

/// The pieces of the current input: its variables, and pieces whose lengths make a table.
fuzz::input_pieces pieces;

/// Reads the input's variables as the runner reads the environment.
const docket::settings_reader reader{[](std::string_view name) { return pieces.path(name); }};

/// Every entry of a table of `length` falls to exactly one of the shards, which differ in size
/// by at most one.
void check_deal(std::size_t length, std::size_t count) {
  const std::string name = "entry";
  std::vector<docket::case_record> table(length);
  for (docket::case_record& record : table) record.name = name;
  std::size_t dealt = 0;
  std::size_t smallest = length;
  std::size_t largest = 0;
  const std::size_t shards_to_try = count < 64 ? count : 64;
  for (std::size_t index = 0; index < shards_to_try; ++index) {
    std::vector<docket::case_record> part = table;
    docket::keep_shard(part, docket::shard{index, count});
    dealt += part.size();
    smallest = part.size() < smallest ? part.size() : smallest;
    largest = part.size() > largest ? part.size() : largest;
  }
  fuzz::require(largest - smallest <= 1 || shards_to_try == 0, "shards differ by more than one");
  fuzz::require(shards_to_try < count || dealt == length, "an entry dealt to no or two shards");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  pieces = fuzz::split_input(input, [](std::string_view) { return true; });
  std::size_t table_length = 0;
  for (const std::string_view piece : pieces.others) table_length += piece.size();
  table_length %= 200;

  // A malformed variable is refused with a message and the place that refused it.
  const auto part = docket::shard_setting(reader);
  if (!part) {
    fuzz::require(!part.failure().message.empty(), "a refusal without a message");
    fuzz::require(part.failure().refused_at.has_value(), "a refusal without its place");
  } else if (*part) {
    fuzz::require((*part)->count > 0 && (*part)->index < (*part)->count,
                  "a shard outside its count");
    check_deal(table_length, (*part)->count);
  }
  const auto files = docket::report_file_settings(reader);
  if (!files) {
    fuzz::require(!files.failure().message.empty(), "a refusal without a message");
    fuzz::require(files.failure().refused_at.has_value(), "a refusal without its place");
    return 0;
  }
  for (std::size_t i = 0; i < files->size(); ++i) {
    fuzz::require(!(*files)[i].path.empty(), "a report file without a path");
    for (std::size_t j = 0; j < i; ++j) {
      fuzz::require((*files)[i].path != (*files)[j].path, "two writers on one report file");
    }
  }
  return 0;
}
