// The intake suite's entry: the case runner over every case the program declares.

#include "runner/case_declaration.h"
#include "runner/runner_main.h"

int main(int argc, char** argv) {
  return docket::suite_entry(argc, argv, docket::declared_cases());
}
