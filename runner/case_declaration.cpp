#include "runner/case_declaration.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "runner/abort.h"

namespace docket {

namespace {

/// Every declared case, and the source paths their records point into (a node-based set,
/// so that a path stays where it is while more are added).
struct case_registry {
  std::vector<case_record> records;
  std::set<std::string, std::less<>> source_paths;
};

/// Made on first use, so that declarations in any translation unit may register while the
/// program starts, whatever the order of their initialisation.
case_registry& registry() {
  static case_registry instance;
  return instance;
}

}  // namespace

case_record declared_record(const declaration_site& site) {
  case_record record;
  record.name = site.name;
  const std::string path = path_below_root(site.file, INTAKE_SOURCE_ROOT);
  record.source_path = *registry().source_paths.insert(path).first;
  record.start_line = site.line;
  record.start_col = declared_name_column;
  record.end_line = site.line;
  record.end_col = declared_name_column + static_cast<unsigned>(site.name.size());
  record.entry = site.entry;
  return record;
}

void register_case(const case_record& record) { registry().records.push_back(record); }

std::span<const case_record> declared_cases() {
  std::vector<case_record>& records = registry().records;
  std::ranges::stable_sort(records, std::less<>(), &case_record::name);
  return records;
}

}  // namespace docket
