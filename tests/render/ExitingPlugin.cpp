#include <cstdlib>

// Ends the process that loads it as soon as the host asks for its factory,
// as a faulty plug-in might, with the status it is built with, success's
// among them: whatever the host has pending on disk then must not outlive
// it, and the run must not pass for a success.
extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory();

extern "C" void* GetPluginFactory()
{
    std::exit (TARVO_EXIT_STATUS);
}
