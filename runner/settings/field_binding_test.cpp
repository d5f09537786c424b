#include "runner/settings/field_binding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/fake_environment.h"

namespace docket {
namespace {

using intake_testing::fake_environment;

/// A record with a field of each kind a binding fills.
struct filled {
  std::optional<std::uint64_t> count;  // what a refusing reading yields
  settings_result<std::optional<std::uint64_t>> kept = std::optional<std::uint64_t>{};
  bool on = false;                  // a reading that never refuses
  std::uint64_t limit = 7;          // kept when unset
  std::optional<std::string> last;  // read after the others
};

inline constexpr variable<readings::number> count_row{"COUNT", "a number"};
inline constexpr variable<readings::positive_number> kept_row{"KEPT", "a positive integer"};
inline constexpr variable<readings::flag> on_row{"ON", ""};
inline constexpr variable<readings::number> limit_row{"LIMIT", "a number"};
inline constexpr variable<readings::word> last_row{"LAST", ""};

/// Fills a fresh record from `variables`, with the names the fill read in order.
struct fill_outcome {
  filled record;
  os::status_of<parse_error> status = os::success();
  std::vector<std::string> consulted;
};

fill_outcome fill(fake_environment variables) {
  fill_outcome outcome;
  const os::path_lookup environment = intake_testing::lookup_in(std::move(variables));
  const settings_reader reader(
      [&](std::string_view name) {
        outcome.consulted.emplace_back(name);
        return environment(name);
      },
      [] { return std::vector<os::environment_variable>{}; });
  const std::array<field_binding<filled>, 5> bindings{
      bind_field(count_row, &filled::count), bind_field(kept_row, &filled::kept),
      bind_field(on_row, &filled::on),       bind_field(limit_row, &filled::limit),
      bind_field(last_row, &filled::last),
  };
  outcome.status = fill_fields(outcome.record, bindings, reader);
  return outcome;
}

TEST(field_binding, each_row_lands_in_its_own_field) {
  const fill_outcome unset = fill({});
  ASSERT_TRUE(unset.status);
  EXPECT_EQ(unset.record.count, std::nullopt);
  ASSERT_TRUE(unset.record.kept);
  EXPECT_EQ(*unset.record.kept, std::nullopt);
  EXPECT_FALSE(unset.record.on);
  EXPECT_EQ(unset.record.limit, 7U) << "an unset row keeps the field's default";
  EXPECT_EQ(unset.record.last, std::nullopt);
  EXPECT_EQ(unset.consulted, (std::vector<std::string>{"COUNT", "KEPT", "ON", "LIMIT", "LAST"}));

  const fill_outcome set =
      fill({{"COUNT", "3"}, {"KEPT", "4"}, {"ON", "yes"}, {"LIMIT", "9"}, {"LAST", "end"}});
  ASSERT_TRUE(set.status);
  EXPECT_EQ(set.record.count, 3U);
  ASSERT_TRUE(set.record.kept);
  EXPECT_EQ(*set.record.kept, 4U);
  EXPECT_TRUE(set.record.on);
  EXPECT_EQ(set.record.limit, 9U);
  EXPECT_EQ(set.record.last, "end");
}

TEST(field_binding, a_refusal_ends_the_fill_at_its_row_unless_its_field_keeps_it) {
  // A field of the whole reading keeps its refusal and the fill goes on.
  const fill_outcome kept = fill({{"KEPT", "0"}, {"LAST", "end"}});
  ASSERT_TRUE(kept.status);
  ASSERT_FALSE(kept.record.kept);
  EXPECT_EQ(kept.record.kept.failure().message, "KEPT is `0`, should be a positive integer.");
  EXPECT_EQ(kept.record.last, "end");

  // Any other refusal is the fill's: the first in the table's order, and no later row is read.
  const struct {
    fake_environment variables;
    std::string refusal;
    std::string last_read;
  } refused[] = {
      {{{"COUNT", "x"}, {"LIMIT", "y"}}, "COUNT is `x`, should be a number.", "COUNT"},
      {{{"KEPT", "0"}, {"LIMIT", "y"}}, "LIMIT is `y`, should be a number.", "LIMIT"},
  };
  for (const auto& [variables, refusal, last_read] : refused) {
    const fill_outcome outcome = fill(variables);
    ASSERT_FALSE(outcome.status) << refusal;
    EXPECT_EQ(outcome.status.failure().message, refusal);
    EXPECT_TRUE(outcome.status.failure().refused_at.has_value()) << refusal;
    EXPECT_EQ(outcome.consulted.back(), last_read);
    EXPECT_EQ(outcome.record.last, std::nullopt) << refusal;
  }
  EXPECT_EQ(fill({{"LIMIT", "y"}}).record.limit, 7U) << "a refused row leaves its field as it was";
}

}  // namespace
}  // namespace docket
