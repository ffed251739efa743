#include "OutputPlace.h"

#include "PathWalk.h"
#include "PendingOutput.h"
#include "PrintableText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace
{
juce::String systemError (int reason)
{
    return std::strerror (reason);
}

// What the links at the name lead to, as the system itself reaches it: with
// its own rules on following them (it may refuse a link in a sticky folder
// that another user made), and through the links it makes up itself, such
// as /dev/stdout's. Gives 0 or the system's error.
int reachThroughLinks (int folder, const std::string& name, struct stat& target)
{
    const auto reached = openat (folder, name.c_str(), O_PATH | O_CLOEXEC);

    if (reached < 0)
        return errno;

    const auto found = fstat (reached, &target) == 0 ? 0 : errno;
    ::close (reached);
    return found;
}

bool holds (int folder, const std::string& name, FileIdentity file)
{
    struct stat status {};
    return fstatat (folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && FileIdentity::of (status) == file;
}

constexpr auto isTheInput = "is the input file; tarvo-render never writes over its input";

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
    const auto cannotWrite = "cannot write " + printed + ": ";
    int folder = -1;

    const auto refuse = [&] (int exitCode, const juce::String& why)
    {
        if (folder >= 0)
            ::close (folder);

        PendingOutput::remove();
        refusal = { exitCode, why };
        return std::unique_ptr<OutputPlace>();
    };

    const auto misused = [&] (const char* why) { return refuse (2, "--output " + printed + ": " + why); };

    auto [folderPath, name] = PathWalk::splitAtLastSlash (path);
    PathWalk::Failure failure;
    folder = PathWalk::openFolders (AT_FDCWD, folderPath, true, failure);

    if (folder < 0 && failure.foldersToMake > 0)
        return refuse (1, cannotWrite + "its path needs " + juce::String (failure.foldersToMake)
                              + " missing folders made, more than the " + juce::String (PendingOutput::mostFoldersMade)
                              + " tarvo-render makes; make them first (mkdir -p)");

    if (folder < 0)
        return refuse (1, juce::String (failure.making ? "cannot create the folder " : "cannot open the folder ")
                              + PrintableText::path (failure.folder) + ": " + systemError (failure.reason));

    struct stat status {};

    const auto place = [&] (std::optional<struct stat> existing)
    { return std::unique_ptr<OutputPlace> (new OutputPlace (folder, name, printed, PrintableText::path (folderPath), existing)); };

    if (fstatat (folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? place (std::nullopt) : refuse (1, cannotWrite + systemError (errno));

    const auto throughALink = S_ISLNK (status.st_mode);

    if (throughALink)
        if (const auto reason = reachThroughLinks (folder, name, status); reason != 0)
            return reason == ENOENT ? misused ("is a link to a file that does not exist")
                                    : refuse (1, cannotWrite + systemError (reason));

    if (S_ISDIR (status.st_mode))
        return misused ("is a folder; give the name of the file to write");

    if (! S_ISREG (status.st_mode))
        return misused ("is not a regular file; the output is a new file or replaces a regular one");

    if (input && *input == FileIdentity::of (status))
        return misused (isTheInput);

    // The rename goes to the folder and name the links lead to, which must
    // hold what the system reached through them.
    if (throughALink)
        if (const auto reason = PathWalk::followLinks (folder, folderPath, name); reason != 0 || ! holds (folder, name, FileIdentity::of (status)))
            return refuse (1, cannotWrite + (reason != 0 ? systemError (reason) : "a link on its way changed meanwhile"));

    // As the shell's > refuses it: a file the user may not write is not
    // replaced, though the folder alone would let the rename do it.
    if (faccessat (folder, name.c_str(), W_OK, AT_EACCESS) != 0)
        return refuse (1, cannotWrite + systemError (errno));

    if (isAnotherUsersFileInAStickyFolder (folder, status))
        return refuse (1, cannotWrite + systemError (EPERM)
                              + " (it is another user's file in a sticky folder, such as /tmp, where only its owner may "
                                "replace it)");

    return place (status);
}

OutputPlace::OutputPlace (int folderDescriptor, std::string fileName, juce::String printed, juce::String printedFolderPath,
                          std::optional<struct stat> existingFile)
    : folder (folderDescriptor),
      name (std::move (fileName)),
      printedPath (std::move (printed)),
      printedFolder (std::move (printedFolderPath)),
      existing (existingFile)
{
}

OutputPlace::~OutputPlace()
{
    ::close (folder);
}

std::optional<struct stat> OutputPlace::findExisting() const
{
    if (existing && holds (folder, name, FileIdentity::of (*existing)))
        return existing;

    return std::nullopt;
}

int OutputPlace::openExisting() const
{
    if (! existing)
        return -1;

    const auto reached = openat (folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};

    if (reached >= 0 && fstat (reached, &status) == 0 && FileIdentity::of (status) == FileIdentity::of (*existing))
        return reached;

    if (reached >= 0)
        ::close (reached);

    return -1;
}

int OutputPlace::createTemporary() const
{
    return PendingOutput::createTemporary (folder);
}

std::optional<Refusal> OutputPlace::replaceWithTemporary (std::optional<FileIdentity> input) const
{
    if (input && holds (folder, name, *input))
        return Refusal { 2, "--output " + printedPath + ": " + isTheInput };

    if (! PendingOutput::replace (name))
        return Refusal { 1, "cannot replace " + printedPath + ": " + systemError (errno) };

    syncFolder();
    return std::nullopt;
}

juce::String OutputPlace::describeWhatIsLeftBehind() const
{
    const auto left = PendingOutput::temporaryLeftBehind();

    if (! left)
        return {};

    return "; the temporary file " + printedFolder + PrintableText::escaped (left->name)
         + " stays behind, as it cannot be removed: " + systemError (left->reason);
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
