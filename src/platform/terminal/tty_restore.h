// Giving the shell its terminal back where only async-signal-safe calls may run: after a
// second termination request while the loop is stuck, and on a fatal signal (SIGSEGV,
// SIGBUS, SIGABRT, SIGFPE, SIGILL), so that a crash never leaves the tty in raw mode on the
// alternate screen. What is restored: the tty's modes from before curses changed them and
// the escape sequences that undo curses' screen (attributes, cursor, keypad mode, alternate
// screen). Signal handlers reach only process state, so this is kept for the one terminal
// active at a time.
#pragma once

#include <termios.h>

#include <string_view>

namespace kelpo::tty_restore {

// From now on RestoreNow writes `undo` (at most 512 bytes are kept) to `fd` and sets
// `modes` (when given) back on it, and a fatal signal does so before it takes its default
// action (the process ends by that signal, a core dump as usual). The handlers run on an
// alternate signal stack on this thread, so an exhausted stack here still restores.
void Arm(int fd, const termios* modes, std::string_view undo);

// Forgets the terminal and puts back the fatal signals' previous handlers.
void Disarm();

// Writes the undo sequence and sets the saved modes back with write(2) and tcsetattr only;
// nothing when not armed. Safe in a signal handler.
void RestoreNow();

}  // namespace kelpo::tty_restore
