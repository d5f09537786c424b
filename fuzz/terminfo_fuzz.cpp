// Fuzzes the reader of compiled terminal descriptions and the evaluator of their parameter
// language. Every input is read both ways: whole, as a compiled description whose colour
// capabilities are then evaluated as colouring does; and as a parameter count byte, that many
// parameter bytes, then a capability string.

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/byte_source.h"
#include "fuzz/fuzz_check.h"
#include "runner/report/terminfo.h"

namespace {

/// Evaluates a capability and checks the bounds the evaluator promises.
void evaluate_checked(std::string_view capability, std::span<const long> parameters) {
  const std::string output = docket::evaluate_capability(capability, parameters);
  fuzz::require(output.size() <= 4096, "an evaluation longer than 4096 bytes");
  fuzz::require(docket::evaluate_capability(capability, parameters) == output,
                "two evaluations of one capability differ");
}

/// A parameter from one byte: small values as they are, the rest from a table of edges.
long parameter_of(std::uint8_t byte) {
  static constexpr std::array<long, 8> edges = {LONG_MIN, LONG_MIN + 1, LONG_MAX, LONG_MAX - 1,
                                                INT_MIN,  INT_MAX,      -1,       256};
  if (byte < 248) return static_cast<long>(byte) - 8;
  return edges[byte - 248U];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const std::optional<docket::terminal_description> description =
          docket::parse_terminal_description(bytes)) {
    fuzz::require(size <= 32768, "a description larger than the format allows was read");
    for (const auto& capability :
         {description->set_foreground, description->set_background, description->exit_attributes}) {
      if (!capability) continue;
      for (long colour = 0; colour < 16; ++colour) {
        const std::array<long, 1> parameters = {colour};
        evaluate_checked(*capability, parameters);
      }
    }
  }

  fuzz::byte_source source(data, size);
  std::array<long, 9> parameters{};
  const std::size_t count = source.byte() % 10U;
  for (std::size_t i = 0; i < count; ++i) parameters[i] = parameter_of(source.byte());
  evaluate_checked(source.rest(), std::span<const long>(parameters.data(), count));
  return 0;
}
