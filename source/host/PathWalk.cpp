/*
 * Walks a path the way the system does, but one openat call per name, each relative to the O_PATH
 * descriptor the step before opened, which is closed as soon as the next one is open. openFolders
 * can make missing folders through PendingOutput, counting the names still ahead before it makes
 * the first. followLinks resolves a chain of links by reading each target, splitting it, and
 * reopening its folder with openFolders relative to the link's own folder. It rewrites the
 * caller's folder, path and name in place. Every failure keeps errno as the failing call left it.
 */
#include "PathWalk.h"

#include "PendingOutput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace PathWalk
{
namespace
{
// As many links in a row as the system itself follows before it gives up.
constexpr int mostLinksFollowed = 40;

int openFolder (int parent, const char* name)
{
    return openat (parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int stopWalk (int current, Failure& failure, std::string folder, bool making)
{
    // errno is copied into the failure before close runs, since close may change it.
    failure = { std::move (folder), making, errno };

    if (current >= 0)
        ::close (current);

    return -1;
}

std::optional<std::string> readLink (int folder, const std::string& name)
{
    char target[PATH_MAX];
    const auto length = readlinkat (folder, name.c_str(), target, sizeof (target));

    if (length < 0)
        return std::nullopt;

    // readlinkat truncates without telling. A result that fills the whole buffer may have been cut
    // short, so it is refused as too long.
    if (static_cast<std::size_t> (length) == sizeof (target))
    {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }

    return std::string (target, static_cast<std::size_t> (length));
}

// The name that starts there, and where it ends.
std::pair<std::string, std::size_t> nameAt (const std::string& path, std::size_t start)
{
    // With no slash after start, find gives npos, and min turns that into the end of the path. For
    // "a/b" from 2, this gives "b" ending at 3.
    const auto end = std::min (path.find ('/', start), path.size());
    return { path.substr (start, end - start), end };
}

// The names from there on that may each need a folder made: all but . and
// .., and so at least as many as the walk makes.
int namesToMake (const std::string& path, std::size_t start)
{
    int count = 0;

    for (; start < path.size();)
    {
        const auto [name, end] = nameAt (path, start);
        // Doubled or trailing slashes give empty names, which make nothing: "a//b/" counts 2.
        count += name.empty() || name == "." || name == ".." ? 0 : 1;
        start = end + 1;
    }

    return count;
}

bool isAbsolute (const std::string& path)
{
    return ! path.empty() && path[0] == '/';
}

bool isLink (int folder, const std::string& name)
{
    struct stat status {};
    return fstatat (folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (status.st_mode);
}
} // namespace

std::pair<std::string, std::string> splitAtLastSlash (const std::string& path)
{
    const auto slash = path.rfind ('/');

    if (slash == std::string::npos)
        return { {}, path };

    const auto name = path.substr (slash + 1);
    // "a/" gives {"a/", "."}, "x" gives {"", "x"}, and "/a" gives {"/", "a"}.
    return { path.substr (0, slash + 1), name.empty() ? "." : name };
}

int openFolders (int relativeTo, const std::string& path, bool makeMissing, Failure& failure)
{
    const auto absolute = isAbsolute (path);
    auto current = openFolder (relativeTo, absolute ? "/" : ".");

    if (current < 0)
        return stopWalk (current, failure, absolute ? "/" : ".", false);

    for (std::size_t start = 0; start < path.size();)
    {
        const auto [name, end] = nameAt (path, start);
        // start moves past the slash before any continue, so empty names are skipped. nameStart
        // keeps where this name began, so the count of names to make includes it.
        const auto nameStart = std::exchange (start, end + 1);

        if (name.empty())
            continue;

        auto next = openFolder (current, name.c_str());

        if (next < 0 && errno == ENOENT && makeMissing)
        {
            if (const auto toMake = namesToMake (path, nameStart); toMake > PendingOutput::mostFoldersMade)
            {
                ::close (current);
                // reason 0 with foldersToMake set tells this refusal from a system error. current
                // is already closed and no folder has been made.
                failure = { path, true, 0, toMake };
                return -1;
            }

            // makeFolder also succeeds when the folder appeared meanwhile, so the folder is opened
            // again either way.
            if (! PendingOutput::makeFolder (current, name))
                return stopWalk (current, failure, path.substr (0, end), true);

            next = openFolder (current, name.c_str());
        }

        // Any other failure, such as ENOTDIR or EACCES, ends the walk at the path up to this name.
        if (next < 0)
            return stopWalk (current, failure, path.substr (0, end), false);

        ::close (current);
        current = next;
    }

    return current;
}

int followLinks (int& folder, std::string& folderPath, std::string& name)
{
    for (int links = 0; isLink (folder, name); ++links)
    {
        // Once 40 links have been followed, nothing more is read and the reason becomes ELOOP.
        const auto target = links < mostLinksFollowed ? readLink (folder, name) : std::nullopt;

        if (! target)
        {
            const auto reason = links < mostLinksFollowed ? errno : ELOOP;
            ::close (std::exchange (folder, -1));
            return reason;
        }

        const auto [targetFolder, targetName] = splitAtLastSlash (*target);
        Failure failure;
        // A relative target resolves from the folder holding the link, and an empty one reopens
        // that same folder. With folderPath "out/" and a target of "sub/f", the new path is
        // "out/sub/" and the new name is "f".
        const auto next = openFolders (folder, targetFolder, false, failure);
        ::close (folder);
        folder = next;
        folderPath = isAbsolute (targetFolder) ? targetFolder : folderPath + targetFolder;
        name = targetName;

        if (folder < 0)
            return failure.reason;
    }

    return 0;
}
} // namespace PathWalk
