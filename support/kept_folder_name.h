#pragma once
// The name a folder that may be kept takes from the case it belongs to.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace intake {

/// The case's name as a folder name: what no file system takes as it is becomes '_', a name
/// that would start with '.' or '_' (or be empty) starts with "home", and a long name is cut to
/// leave room for a suffix. When the case runs in attempts, the attempt follows as
/// ".attempt-N", so that the kept folders of one case's attempts are told apart by their names.
std::string kept_folder_name(std::string_view case_name, std::optional<std::size_t> attempt);

}  // namespace intake
