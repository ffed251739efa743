#include "WavFileWriter.h"

#include "AccessControlList.h"
#include "OutputPlace.h"
#include "PendingOutput.h"
#include "PrintableText.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
juce::String systemError()
{
    return std::strerror (errno);
}

// Root can give the file any owner and group, a user only a group of its
// own; where neither is allowed, the new file is the user's.
bool takeOverOwner (int descriptor, const struct stat& existing)
{
    return fchown (descriptor, existing.st_uid, existing.st_gid) == 0
        || fchown (descriptor, static_cast<uid_t> (-1), existing.st_gid) == 0;
}

// A replaced output keeps what it was given. A change of owner clears the
// set-id bits, so the permissions come after it: first a mode that grants no
// one more than the output's ACL, then the ACL itself, which puts the mask
// back into the group bits.
void takeOverOwnerAndPermissions (int descriptor, const OutputPlace& output)
{
    const auto existing = output.findExisting();

    if (! existing)
        return;

    takeOverOwner (descriptor, *existing);
    const auto existingFile = output.openExisting();
    const AccessControlList acl (existingFile);

    if (existingFile >= 0)
        ::close (existingFile);

    fchmod (descriptor, acl.modeGrantingNoMore (existing->st_mode & 07777));
    acl.giveTo (descriptor);
}

juce::String soundFileError (const char* text)
{
    return PrintableText::escaped (text);
}
} // namespace

std::unique_ptr<WavFileWriter> WavFileWriter::create (const OutputPlace& output, int numChannels, int sampleRate,
                                                      juce::String& error)
{
    const auto descriptor = output.createTemporary();

    if (descriptor < 0)
    {
        error = "cannot write " + output.getPrintedPath() + ": " + systemError();
        PendingOutput::remove();
        return {};
    }

    takeOverOwnerAndPermissions (descriptor, output);

    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    auto* file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);

    // Made before the check, so that its destructor removes what is pending either way.
    std::unique_ptr<WavFileWriter> writer (new WavFileWriter (output, descriptor, file));

    if (file == nullptr)
    {
        error = "cannot write " + output.getPrintedPath() + ": " + soundFileError (sf_strerror (nullptr));
        return {};
    }

    sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return writer;
}

WavFileWriter::WavFileWriter (const OutputPlace& outputPlace, int fileDescriptor, sf_private_tag* soundFile)
    : output (outputPlace), descriptor (fileDescriptor), file (soundFile)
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
        return writingFailed (soundFileError (sf_strerror (file)));

    return juce::Result::ok();
}

std::optional<Refusal> WavFileWriter::commit (std::optional<FileIdentity> input)
{
    const auto closed = sf_close (file);
    file = nullptr;

    if (closed != SF_ERR_NO_ERROR)
        return Refusal { 1, writingFailed (soundFileError (sf_error_number (closed))).getErrorMessage() };

    if (fsync (descriptor) != 0 || ::close (std::exchange (descriptor, -1)) != 0)
        return Refusal { 1, writingFailed (systemError()).getErrorMessage() };

    if (auto refused = output.replaceWithTemporary (input))
        return refused;

    temporaryPending = false;
    return std::nullopt;
}

juce::Result WavFileWriter::writingFailed (const juce::String& reason) const
{
    return juce::Result::fail ("writing " + output.getPrintedPath() + " failed: " + reason);
}

void WavFileWriter::discard()
{
    if (file != nullptr)
        sf_close (std::exchange (file, nullptr));

    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));

    if (std::exchange (temporaryPending, false))
        PendingOutput::remove();
}
