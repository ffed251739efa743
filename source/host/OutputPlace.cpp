#include "OutputPlace.h"

#include "PendingOutput.h"
#include "PrintableText.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace
{
// As many links in a row as the system itself follows before it gives up.
constexpr int mostLinksFollowed = 40;

juce::String systemError (int reason)
{
    return std::strerror (reason);
}

// A path's folder, up to its last slash, and the name after it; a path that
// ends in a slash names that folder itself.
std::pair<std::string, std::string> splitAtLastSlash (const std::string& path)
{
    const auto slash = path.rfind ('/');

    if (slash == std::string::npos)
        return { {}, path };

    const auto name = path.substr (slash + 1);
    return { path.substr (0, slash + 1), name.empty() ? "." : name };
}

int openFolder (int parent, const char* name)
{
    return openat (parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Why a walk through folders stopped, and where.
struct WalkFailure
{
    std::string folder;
    bool making = false;
    int reason = 0;
};

int stopWalk (int current, WalkFailure& failure, std::string folder, bool making)
{
    failure = { std::move (folder), making, errno };

    if (current >= 0)
        ::close (current);

    return -1;
}

// Opens a folder path one name at a time, as the system's own walk goes, from
// the root or from the folder it is relative to. Each step is relative to
// the folder the step before opened, so "missing/.." is taken only once
// "missing" exists, and means what the system will take it to mean. Missing
// folders are made when asked.
int walkFolders (int relativeTo, const std::string& path, bool makeMissing, WalkFailure& failure)
{
    const auto absolute = ! path.empty() && path[0] == '/';
    auto current = openFolder (relativeTo, absolute ? "/" : ".");

    if (current < 0)
        return stopWalk (current, failure, absolute ? "/" : ".", false);

    for (std::size_t start = 0; start < path.size();)
    {
        const auto end = std::min (path.find ('/', start), path.size());
        const auto name = path.substr (start, end - start);
        start = end + 1;

        if (name.empty())
            continue;

        auto next = openFolder (current, name.c_str());

        if (next < 0 && errno == ENOENT && makeMissing)
        {
            if (! PendingOutput::makeFolder (current, name))
                return stopWalk (current, failure, path.substr (0, end), true);

            next = openFolder (current, name.c_str());
        }

        if (next < 0)
            return stopWalk (current, failure, path.substr (0, end), false);

        ::close (current);
        current = next;
    }

    return current;
}

juce::String walkFailureText (const WalkFailure& failure)
{
    return juce::String (failure.making ? "cannot create the folder " : "cannot open the folder ")
         + PrintableText::path (failure.folder) + ": " + systemError (failure.reason);
}

std::optional<std::string> readLink (int folder, const std::string& name)
{
    char target[PATH_MAX];
    const auto length = readlinkat (folder, name.c_str(), target, sizeof (target));

    if (length < 0)
        return std::nullopt;

    if (static_cast<std::size_t> (length) == sizeof (target))
    {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }

    return std::string (target, static_cast<std::size_t> (length));
}

// The rename of a sticky folder (as /tmp is) may replace another user's file
// only for the folder's owner; a check up front keeps a whole render from
// being made for nothing.
bool isAnotherUsersFileInAStickyFolder (int folder, const struct stat& file)
{
    struct stat folderStatus {};
    const auto user = geteuid();

    return user != 0 && fstat (folder, &folderStatus) == 0 && (folderStatus.st_mode & S_ISVTX) != 0
        && file.st_uid != user && folderStatus.st_uid != user;
}
} // namespace

std::unique_ptr<OutputPlace> OutputPlace::prepare (const std::string& path, std::optional<FileIdentity> input,
                                                   Refusal& refusal)
{
    const auto printed = PrintableText::path (path);
    const auto refuse = [&refusal, &printed] (int folder, int exitCode, const juce::String& why, bool named)
    {
        if (folder >= 0)
            ::close (folder);

        PendingOutput::remove();
        refusal = { exitCode, named ? "--output " + printed + ": " + why : why };
        return std::unique_ptr<OutputPlace>();
    };

    auto [folderPath, name] = splitAtLastSlash (path);
    WalkFailure failure;
    auto folder = walkFolders (AT_FDCWD, folderPath, true, failure);

    if (folder < 0)
        return refuse (folder, 1, walkFailureText (failure), false);

    const auto cannotWrite = "cannot write " + printed + ": ";
    const auto danglingLink = "is a link to a file that does not exist";
    struct stat status {};

    for (int links = 0;; ++links)
    {
        if (fstatat (folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno == ENOENT && links == 0)
                return std::unique_ptr<OutputPlace> (new OutputPlace (folder, name, printed));

            return errno == ENOENT ? refuse (folder, 2, danglingLink, true)
                                   : refuse (folder, 1, cannotWrite + systemError (errno), false);
        }

        if (! S_ISLNK (status.st_mode))
            break;

        const auto target = links < mostLinksFollowed ? readLink (folder, name) : std::nullopt;

        if (! target)
            return refuse (folder, 1, cannotWrite + systemError (links < mostLinksFollowed ? errno : ELOOP), false);

        const auto [targetFolder, targetName] = splitAtLastSlash (*target);
        const auto next = walkFolders (folder, targetFolder, false, failure);
        ::close (folder);
        folder = next;
        name = targetName;

        if (folder < 0)
            return failure.reason == ENOENT ? refuse (folder, 2, danglingLink, true)
                                            : refuse (folder, 1, cannotWrite + systemError (failure.reason), false);
    }

    if (S_ISDIR (status.st_mode))
        return refuse (folder, 2, "is a folder; give the name of the file to write", true);

    if (! S_ISREG (status.st_mode))
        return refuse (folder, 2, "is not a regular file; the output is a new file or replaces a regular one", true);

    if (input && *input == FileIdentity::of (status))
        return refuse (folder, 2, "is the input file; tarvo-render never writes over its input", true);

    // As the shell's > refuses it: a file the user may not write is not
    // replaced, though the folder alone would let the rename do it.
    if (faccessat (folder, name.c_str(), W_OK, AT_EACCESS) != 0)
        return refuse (folder, 1, cannotWrite + systemError (errno), false);

    if (isAnotherUsersFileInAStickyFolder (folder, status))
        return refuse (folder, 1, cannotWrite + systemError (EPERM) + " (it is another user's file in a sticky folder, such as /tmp, where only its owner may replace it)", false);

    return std::unique_ptr<OutputPlace> (new OutputPlace (folder, name, printed));
}

OutputPlace::OutputPlace (int folderDescriptor, std::string fileName, juce::String printed)
    : folder (folderDescriptor), name (std::move (fileName)), printedPath (std::move (printed))
{
}

OutputPlace::~OutputPlace()
{
    ::close (folder);
}

std::optional<struct stat> OutputPlace::findExisting() const
{
    struct stat status {};

    if (fstatat (folder, name.c_str(), &status, 0) != 0)
        return std::nullopt;

    return status;
}

int OutputPlace::createTemporary() const
{
    std::string temporaryName;
    return PendingOutput::createTemporary (folder, temporaryName);
}

juce::Result OutputPlace::replaceWithTemporary (std::optional<FileIdentity> input) const
{
    struct stat target {};

    if (input && fstatat (folder, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 && FileIdentity::of (target) == *input)
        return juce::Result::fail ("--output " + printedPath + ": is the input file; tarvo-render never writes over its input");

    if (! PendingOutput::replace (name))
        return juce::Result::fail ("cannot replace " + printedPath + ": " + systemError (errno));

    syncFolder();
    return juce::Result::ok();
}

// Once the rename is on disk, the new file is the output for good. A folder
// this user may not list cannot be opened for it, and the rename stands all
// the same.
void OutputPlace::syncFolder() const
{
    const auto readable = openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (readable >= 0)
    {
        fsync (readable);
        ::close (readable);
    }
}
