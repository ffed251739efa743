#include "WavFileWriter.h"

#include "PendingOutput.h"
#include "PrintableText.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
juce::String systemError()
{
    return std::strerror (errno);
}

// As the shell's > refuses it: a file the user may not write is not replaced,
// though the folder alone would let the rename do it.
juce::Result checkMayReplace (const juce::File& target)
{
    if (faccessat (AT_FDCWD, target.getFullPathName().toRawUTF8(), W_OK, AT_EACCESS) == 0 || errno == ENOENT)
        return juce::Result::ok();

    const auto reason = systemError();
    return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " + reason);
}

// Root can give the file any owner and group, a user only a group of its
// own; where neither is allowed, the new file is the user's.
bool takeOverOwner (int descriptor, const struct stat& existing)
{
    return fchown (descriptor, existing.st_uid, existing.st_gid) == 0
        || fchown (descriptor, static_cast<uid_t> (-1), existing.st_gid) == 0;
}

// A replaced output keeps what it was given; a change of owner clears the
// set-id bits, so the permissions come after it.
void takeOverOwnerAndPermissions (int descriptor, const juce::File& target)
{
    struct stat existing {};

    if (::stat (target.getFullPathName().toRawUTF8(), &existing) != 0)
        return;

    takeOverOwner (descriptor, existing);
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
    const auto folder = target.getParentDirectory().getFullPathName();
    PendingOutput::removeOnSignals();

    if (const auto allowed = checkMayReplace (target); allowed.failed())
    {
        error = allowed.getErrorMessage();
        return {};
    }

    if (const auto made = PendingOutput::createFolder (folder); made.failed())
    {
        error = made.getErrorMessage();
        PendingOutput::remove();
        return {};
    }

    juce::String temporary;
    const auto descriptor = PendingOutput::createTemporary (folder, temporary);

    if (descriptor < 0)
    {
        error = "cannot write in " + folder + ": " + systemError();
        PendingOutput::remove();
        return {};
    }

    takeOverOwnerAndPermissions (descriptor, target);

    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    auto* file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);

    // Made before the check, so that its destructor removes what is pending either way.
    std::unique_ptr<WavFileWriter> writer (
        new WavFileWriter (target, juce::File::createFileWithoutCheckingPath (temporary), descriptor, file));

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

    PendingOutput::keep();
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
        PendingOutput::remove();
        temporary = juce::File();
    }
}
