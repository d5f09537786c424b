#pragma once
// A throw-away home directory, private to the user, removed with its contents on release.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/error.h"
#include "runner/run_record/run_record.h"
#include "support/launch.h"
#include "support/suite_settings.h"

namespace intake {

/// A fresh directory ".tmpXXXXXX" in the system temporary directory, owned by one case.
/// While the settings keep homes (INTAKE_KEEP_HOMES), the home is "CASE-XXXXXX/home" instead,
/// named after the calling case: the outer folder takes the snapshot and the replay script of the
/// last launch the home stamped, and is kept or removed by how its case ended. Every live home is
/// known to the process, so that an early end of the process (an interrupt, a fail-fast stop, a
/// failed report write, an abort) removes it too; once that has begun no new home is made. A stop
/// first lets the cases it cut short keep their homes as the settings say.
class temporary_home {
 public:
  /// Creates a home as the suite's `settings` ask: in their scratch folder (TEST_TMPDIR) when
  /// they name one, else in the system temporary directory (TMPDIR on POSIX). A folder that no
  /// home can be made in is an error whose message names the variable that named it; the system
  /// temporary directory is not tried instead of the scratch folder. The home keeps the tool
  /// settings and the launch limits, for the launches it stamps.
  static os::result<temporary_home> create(const suite_settings& settings);
  /// Creates a home under `base` (tests use this to control the base).
  static os::result<temporary_home> create_in(const std::string& base);
  /// Creates a home under `base`, drawing each name to try from `draw_name`
  /// (tests use this to make names collide).
  static os::result<temporary_home> create_in(const std::string& base,
                                              const std::function<std::string()>& draw_name);

  temporary_home(temporary_home&& other) noexcept;
  temporary_home& operator=(temporary_home&& other) noexcept;
  temporary_home(const temporary_home&) = delete;
  temporary_home& operator=(const temporary_home&) = delete;
  /// Removes the tree, or keeps it when the settings ask for it: every home under `all`, and
  /// under `failed` the home of a case that did not pass. Within a case the decision waits for
  /// the runner to settle the case's outcome (docket::case_settlement); outside one, a home
  /// released while an abort unwinds counts as failed. A kept home is named on the case's
  /// output ("home kept: PATH"); one that cannot be kept is removed, and the output says why.
  /// What cannot be removed is passed over and named in a warning on the case's output; the
  /// rest is removed.
  ~temporary_home();

  const std::string& path() const { return path_; }
  /// Where the tool comes from, as the settings the home was made with say.
  const tool_settings& tool() const { return tool_; }
  /// Stamps `launch` as one that runs in this home, within the limits of the settings the home
  /// was made with: while the home may be kept, the launch is also recorded in it
  /// (support/kept_home.h) for the replay script and the lines that show it.
  void stamp(launch_description& launch) const {
    launch.recorded_in = launches_;
    launch.limits = limits_;
  }

 private:
  /// Creates a home as `settings` ask, without the tool settings and limits.
  static os::result<temporary_home> create_home(const home_settings& settings);
  /// Creates a home where create() makes them, or under `base`, with a name that starts with
  /// `prefix`; never one that may be kept.
  static os::result<temporary_home> create_folder_named(const home_settings& settings,
                                                        const std::string& prefix);
  static os::result<temporary_home> create_in_named(const std::string& base,
                                                    const std::string& prefix);
  temporary_home(std::string path, docket::undo_token undo)
      : path_(path), folder_(std::move(path)), undo_(std::move(undo)) {}
  /// Releases the home: keeps it or removes it.
  void release();

  std::string path_;
  std::string folder_;  ///< what is released: the home itself, or the folder that holds it
  std::optional<home_settings> keeping_;     ///< set while the home may be kept
  std::shared_ptr<home_launches> launches_;  ///< the launches stamped while it may be kept
  tool_settings tool_;                       ///< of the settings it was made with
  launch_limits limits_;                     ///< of the settings it was made with
  docket::undo_token undo_;  ///< the run record's removal of the home at an early end
};

}  // namespace intake
