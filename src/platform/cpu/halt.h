// The one way a run of the machine ends from deep inside it: an exception carrying the exit status.
#pragma once

namespace pc {

// Exit statuses, the same for every end of every program.
enum ExitStatus : int {
  kExitNormal = 0,
  kExitHostError = 1,      // a file that cannot be opened, a command line too long
  kExitOverflow = 2,       // a fatal overflow stop
  kExitUnimplemented = 3,  // an instruction the executor does not implement
  kExitInterrupted = 130,  // Ctrl-C
};

// Thrown by program end (DOS function 4Ch, an overflow stop, a fatal host error); caught once,
// where the machine's run began. Never thrown by a working instruction or routine.
struct Halt {
  int status;
};

}  // namespace pc
