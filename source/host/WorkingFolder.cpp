#include "WorkingFolder.h"

#include <fcntl.h>
#include <unistd.h>

namespace WorkingFolder
{
namespace
{
int held = -1;
} // namespace

void hold()
{
    held = ::open (".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A folder that cannot be held or entered again leaves the process where it
// is: every path is named before the plug-in loads, and the files it names
// are open by then.
void returnTo()
{
    if (held >= 0)
    {
        [[maybe_unused]] const auto entered = fchdir (held);
    }
}
} // namespace WorkingFolder
