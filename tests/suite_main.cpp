// The intake suite's entry: the case runner over every case the program declares.

#include "os/standard_streams.h"
#include "runner/case_declaration.h"
#include "runner/runner_main.h"
#include "support/keep_homes_setting.h"

int main(int argc, char** argv) {
  // Which homes outlive their case is settled before any case runs.
  if (auto keeping = intake::keep_homes_setting(); !keeping) {
    (void)os::write_standard_error("error: " + keeping.failure().message + "\n");
    return 101;
  }
  return docket::suite_entry(argc, argv, docket::declared_cases());
}
