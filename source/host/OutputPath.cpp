/*
 * Checks a requested output path before writing: lstat tells whether it exists and is a link, stat
 * tells what it leads to, and only a missing path or a regular file other than the input passes. A
 * link is replaced by its real target.
 */
#include "OutputPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace OutputPath
{
namespace
{
juce::Result refuse (const juce::String& path, const juce::String& why)
{
    return juce::Result::fail ("--output " + path + ": " + why);
}

// Compares device and inode, so another spelling or hard link of the input still matches; an empty
// input File never does.
bool isSameFile (const struct stat& output, const juce::File& input)
{
    struct stat inputStatus {};

    return input != juce::File() && ::stat (input.getFullPathName().toRawUTF8(), &inputStatus) == 0
        && inputStatus.st_dev == output.st_dev && inputStatus.st_ino == output.st_ino;
}
} // namespace

juce::Result resolve (const juce::File& requested, const juce::File& input, juce::File& resolved)
{
    const auto path = requested.getFullPathName();
    struct stat link {};
    resolved = requested;

    // A missing path means a new file, with resolved left as requested.
    if (::lstat (path.toRawUTF8(), &link) != 0)
        return errno == ENOENT ? juce::Result::ok() : refuse (path, std::strerror (errno));

    struct stat target {};

    if (::stat (path.toRawUTF8(), &target) != 0)
        return refuse (path, "is a link to a file that does not exist");

    if (S_ISDIR (target.st_mode))
        return refuse (path, "is a folder; give the name of the file to write");

    if (! S_ISREG (target.st_mode))
        return refuse (path, "is not a regular file; the output is a new file or replaces a regular one");

    if (isSameFile (target, input))
        return refuse (path, "is the input file; tarvo-render never writes over its input");

    // Only lstat's status shows a link; realpath gives its target, so the link itself stays.
    if (S_ISLNK (link.st_mode))
    {
        char linkTarget[PATH_MAX] {};

        if (realpath (path.toRawUTF8(), linkTarget) == nullptr)
            return refuse (path, std::strerror (errno));

        resolved = juce::File (juce::String::fromUTF8 (linkTarget));
    }

    return juce::Result::ok();
}

juce::String inFolder (const juce::String& folder, const juce::String& name)
{
    // "out" or "out/" with "a.wav" both give "out/a.wav".
    return folder.endsWithChar ('/') ? folder + name : folder + "/" + name;
}
} // namespace OutputPath
