// The install step of the switch expert on the stand-in machine root: its framework registration
// and the folder of its configuration file (the expert never creates that folder).
#pragma once

#include <string>

namespace standin::sysapi {

// Writes HKLM SOFTWARE\Tarvek\qosysapi\Experts\ru-vezava ("Library", "ExpertId") and creates
// <common application data>\Tarvek\RU-VEZAVA. Throws std::runtime_error naming the failed step.
void installSwitchExpert();
// Undoes the install: deletes the registration and the configuration folder with what the expert
// wrote there, so a later framework start loads no expert. The expert must not be loaded.
// Throws std::runtime_error naming the failed step.
void uninstallSwitchExpert();
// The configuration folder it creates, as a Windows path.
std::u16string switchExpertFolder();

}  // namespace standin::sysapi
