#pragma once

// tarvo-render shows no window, so a display can only hold it up: one that
// has stopped answering hangs the plug-in's loading, and one that goes away
// mid-render ends the process from inside the X library.
namespace HeadlessDisplay
{
// Keeps this process, the plug-ins it loads included, from opening any
// display, whatever DISPLAY says. It changes the environment, which is safe
// only before any thread starts.
void leaveEveryDisplayAlone();
} // namespace HeadlessDisplay
