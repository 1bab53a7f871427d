// The process's standard streams made safe before anything else opens a file: descriptors 0 to
// 2 that are closed would otherwise be taken by the next file or socket opened (a lock file,
// the daemon's socket), and a reader that goes away would end the process by SIGPIPE.
#pragma once

namespace vorn::platform {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed (inherited by children,
// so a closed standard input reads as empty and closed outputs discard), and ignores SIGPIPE:
// a write to a pipe or socket whose reader has gone fails with EPIPE instead. Children get the
// default action back (Subprocess resets every signal). Call once, first thing in `main`.
void guardStandardStreams() noexcept;

}  // namespace vorn::platform
