#include <cstdio>
#include <cstring>
#include <iostream>
#include <unistd.h>

// Prints through each way a library has of reaching the standard output and
// error as soon as the host asks for its factory, and then offers none. Each
// line starts as tarvo-render's own lines do, so that one that reaches what
// tarvo-render printed counts as one of its messages.
extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory();

namespace
{
void writeLine (int descriptor, const char* line)
{
    [[maybe_unused]] const auto written = write (descriptor, line, std::strlen (line));
}
} // namespace

extern "C" void* GetPluginFactory()
{
    std::printf ("tarvo-render: the plug-in's printf\n");
    std::puts ("tarvo-render: the plug-in's puts");
    std::fflush (stdout);
    std::fprintf (stderr, "tarvo-render: the plug-in's fprintf to stderr\n");
    writeLine (STDOUT_FILENO, "tarvo-render: the plug-in's write to descriptor 1\n");
    writeLine (STDERR_FILENO, "tarvo-render: the plug-in's write to descriptor 2\n");
    std::cout << "tarvo-render: the plug-in's std::cout" << std::endl;
    std::cerr << "tarvo-render: the plug-in's std::cerr" << std::endl;
    return nullptr;
}
