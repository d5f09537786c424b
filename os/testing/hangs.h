#pragma once
// Ways for a stand-in tool to hang, each in a wait of its own kind, so that a record of a hang
// can be checked for the wait it names. None of them returns.

namespace intake_testing {

/// Blocks for ever in a read of a pipe whose writer the process holds itself.
[[noreturn]] void hang_in_read();
/// Waits for ever for a signal (POSIX pause(); Windows: an event nobody sets).
[[noreturn]] void hang_in_pause();
/// Spins on the processor for ever, in a function of its own.
[[noreturn]] void hang_in_busy_loop();

}  // namespace intake_testing
