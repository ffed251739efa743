#include "HeadlessDisplay.h"

#include <cstdlib>

namespace HeadlessDisplay
{
// A JUCE plug-in opens the display from its own message thread as it loads,
// and JUCE takes an unset or empty DISPLAY for ":0.0", so removing the
// variable is not enough. A display name has a colon before its number; the
// X library refuses a name without one at once, before it resolves a host or
// opens a socket, and the plug-in then goes on without a display, as it
// does on a machine that has none.
void leaveEveryDisplayAlone()
{
    setenv ("DISPLAY", "none", 1);
}
} // namespace HeadlessDisplay
