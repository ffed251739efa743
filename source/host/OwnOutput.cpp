#include "OwnOutput.h"

#include "DescriptorStreamBuffer.h"

#include <fcntl.h>
#include <ostream>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define TARVO_SANITIZED 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define TARVO_SANITIZED 1
    #endif
#endif

#if TARVO_SANITIZED
    #include <cstdint>
    #include <dlfcn.h>
    #include <sanitizer/common_interface_defs.h>
#endif

namespace OwnOutput
{
namespace
{
// A descriptor from 0 to 2 that the caller closed would go to the first file
// opened, and what is printed would go into it: /dev/null holds its place.
void keepStandardDescriptorsTaken()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor)
        if (fcntl (descriptor, F_GETFD) < 0)
            ::open ("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

std::ostream* ownReport = nullptr;
std::ostream* ownMessages = nullptr;

// Never deleted: exit handlers print through them after main has returned.
std::ostream* streamOver (int descriptor)
{
    auto* stream = new std::ostream (new DescriptorStreamBuffer (descriptor));
    stream->setf (std::ios::unitbuf);
    return stream;
}

int ownCopyOf (int descriptor)
{
    return fcntl (descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

#if TARVO_SANITIZED
void* asReportDescriptor (int descriptor)
{
    return reinterpret_cast<void*> (static_cast<std::intptr_t> (descriptor));
}

// GCC builds the undefined-behaviour sanitizer as a runtime of its own,
// beside the address sanitizer's, with a report descriptor of its own that
// the common call does not reach. Its first report sets the address
// sanitizer's back to descriptor 2 and closes the one it had, so each gets
// a copy of its own.
void handSanitizerReportsTo (int descriptor)
{
    __sanitizer_set_report_fd (asReportDescriptor (ownCopyOf (descriptor)));

    if (auto* undefinedBehaviourRuntime = dlopen ("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD))
        if (auto* setReportDescriptor = dlsym (undefinedBehaviourRuntime, "__sanitizer_set_report_fd"))
            reinterpret_cast<void (*) (void*)> (setReportDescriptor) (asReportDescriptor (ownCopyOf (descriptor)));
}
#else
void handSanitizerReportsTo (int) {}
#endif
} // namespace

void takeOverStandardStreams()
{
    keepStandardDescriptorsTaken();
    const auto output = ownCopyOf (STDOUT_FILENO);
    const auto error = ownCopyOf (STDERR_FILENO);
    const auto nowhere = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);

    // Without a descriptor to spare, the lines go out among the libraries'.
    if (output < 0 || error < 0 || nowhere < 0)
        return;

    dup2 (nowhere, STDOUT_FILENO);
    dup2 (nowhere, STDERR_FILENO);
    ::close (nowhere);

    ownReport = streamOver (output);
    ownMessages = streamOver (error);
    handSanitizerReportsTo (error);
}

std::ostream& report()
{
    if (ownReport == nullptr)
        ownReport = streamOver (STDOUT_FILENO);

    return *ownReport;
}

std::ostream& messages()
{
    if (ownMessages == nullptr)
        ownMessages = streamOver (STDERR_FILENO);

    return *ownMessages;
}
} // namespace OwnOutput
