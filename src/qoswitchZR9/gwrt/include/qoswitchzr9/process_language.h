// The process language from the graphical environment: probed once per process, at the entry of
// the first exported call (never while the library loads), and handed to the language accessor
// through its setter, so an init that follows still sets its own language.
#pragma once

namespace qoswitchzr9 {

// Runs the probe the first time it is called in the process; later calls do nothing.
void probeProcessLanguageOnce() noexcept;

}  // namespace qoswitchzr9
