#pragma once
// What makes an interrupt take effect within about a second wherever tsimport is: waiting on a
// pipe, reading an endless device, deep in the module or in a library writing the output. The work
// stops by itself where it looks (InterruptRequested); when it has not ended a second after the
// first interrupt, or at once on a second one, the watchdog ends tsimport: it removes the
// temporary files, says what was interrupted, and exits with status 3.
#include <string>

namespace tsimport::sys {

// Catches interrupts (CatchInterrupts) and starts the watchdog; once per run.
void WatchInterrupts();

// The output is about to be put in place. From now on an interrupt no longer ends the run: the
// moves are quick, and a run ended after them would report the new output as not written. When an
// interrupt is already ending the run, this never returns: the watchdog ends it (status 3, the old
// output kept).
void BeginCommit();

// What tsimport is doing, for the message: "importing FILE", "writing FORMAT".
void SetActivity(std::string activity);
std::string Activity();

}  // namespace tsimport::sys
