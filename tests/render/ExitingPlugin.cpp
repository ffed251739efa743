#include <cstdlib>

// Ends the process that loads it as soon as the host asks for its factory,
// as a faulty plug-in might: whatever the host has pending on disk then must
// not outlive it.
extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory();

extern "C" void* GetPluginFactory()
{
    std::exit (3);
}
