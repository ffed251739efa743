#include "WavFileWriter.h"

#include "PrintableText.h"

#include <sndfile.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
// The temporary file of the writer at work, for the signal handler: a
// render stopped with Ctrl-C or killed leaves no half-written file behind.
char pendingTemporaryPath[PATH_MAX + 1] {};
volatile std::sig_atomic_t temporaryPending = 0;

constexpr int interruptions[] = { SIGINT, SIGTERM, SIGHUP };

extern "C" void removeTemporaryAndStop (int signalNumber)
{
    if (temporaryPending != 0)
        unlink (pendingTemporaryPath);

    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

// A signal that the caller ignores (nohup's SIGHUP) stays ignored. A file
// size limit makes the write fail with an error instead of killing the
// process, so that the temporary file is removed and the failure reported.
void installSignalHandlers()
{
    for (const auto signalNumber : interruptions)
    {
        struct sigaction previous {};

        if (sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            std::signal (signalNumber, removeTemporaryAndStop);
    }

    std::signal (SIGXFSZ, SIG_IGN);
}

void rememberPendingTemporary (const juce::File& file)
{
    temporaryPending = 0;
    std::strncpy (pendingTemporaryPath, file.getFullPathName().toRawUTF8(), PATH_MAX);
    temporaryPending = 1;
}

juce::String systemError()
{
    return std::strerror (errno);
}

// A new file with a name no other file has, readable as the target is or,
// for a new target, as the user's file-creation mask says.
int createTemporary (const juce::File& target, juce::File& temporary)
{
    constexpr int attempts = 100;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        temporary = target.getSiblingFile ("." + target.getFileName() + "."
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                           + ".part");
        const auto descriptor = ::open (temporary.getFullPathName().toRawUTF8(),
                                        O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }

    return -1;
}

void takeOverPermissions (int descriptor, const juce::File& target)
{
    struct stat existing {};

    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0)
        fchmod (descriptor, existing.st_mode & 07777);
}

// Once the rename is on disk, the new file is the target for good.
void syncFolder (const juce::File& folder)
{
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor >= 0)
    {
        fsync (descriptor);
        ::close (descriptor);
    }
}
} // namespace

std::unique_ptr<WavFileWriter> WavFileWriter::create (const juce::File& target, int numChannels, int sampleRate,
                                                      juce::String& error)
{
    const auto folder = target.getParentDirectory();

    if (! folder.createDirectory())
    {
        error = "cannot create the folder " + folder.getFullPathName();
        return {};
    }

    installSignalHandlers();
    juce::File temporary;
    const auto descriptor = createTemporary (target, temporary);

    if (descriptor < 0)
    {
        const auto reason = systemError();
        error = "cannot write in " + folder.getFullPathName() + ": " + reason;
        return {};
    }

    rememberPendingTemporary (temporary);
    takeOverPermissions (descriptor, target);

    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    auto* file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);

    // Made before the check, so that its destructor removes the temporary file either way.
    std::unique_ptr<WavFileWriter> writer (new WavFileWriter (target, temporary, descriptor, file));

    if (file == nullptr)
    {
        error = "cannot write " + target.getFullPathName() + ": " + PrintableText::fromBytes (sf_strerror (nullptr));
        return {};
    }

    sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return writer;
}

WavFileWriter::WavFileWriter (const juce::File& targetFile, const juce::File& temporaryFile, int fileDescriptor,
                              sf_private_tag* soundFile)
    : target (targetFile), temporary (temporaryFile), descriptor (fileDescriptor), file (soundFile)
{
}

WavFileWriter::~WavFileWriter()
{
    discard();
}

juce::Result WavFileWriter::write (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    const auto numChannels = block.getNumChannels();
    interleaved.resize (static_cast<size_t> (numFrames) * static_cast<size_t> (numChannels));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = block.getReadPointer (channel, start);

        for (int i = 0; i < numFrames; ++i)
            interleaved[static_cast<size_t> (i * numChannels + channel)] = samples[i];
    }

    if (sf_writef_float (file, interleaved.data(), numFrames) != numFrames)
        return writingFailed (PrintableText::fromBytes (sf_strerror (file)));

    return juce::Result::ok();
}

juce::Result WavFileWriter::commit()
{
    const auto closed = sf_close (file);
    file = nullptr;

    if (closed != SF_ERR_NO_ERROR)
        return writingFailed (PrintableText::fromBytes (sf_error_number (closed)));

    if (fsync (descriptor) != 0 || ::close (std::exchange (descriptor, -1)) != 0)
        return writingFailed (systemError());

    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const auto reason = systemError();
        return juce::Result::fail ("cannot replace " + target.getFullPathName() + ": " + reason);
    }

    temporaryPending = 0;
    temporary = juce::File();
    syncFolder (target.getParentDirectory());
    return juce::Result::ok();
}

juce::Result WavFileWriter::writingFailed (const juce::String& reason) const
{
    return juce::Result::fail ("writing " + target.getFullPathName() + " failed: " + reason);
}

void WavFileWriter::discard()
{
    if (file != nullptr)
        sf_close (std::exchange (file, nullptr));

    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));

    if (temporary != juce::File())
    {
        temporaryPending = 0;
        unlink (temporary.getFullPathName().toRawUTF8());
        temporary = juce::File();
    }
}
