#pragma once

#include <string>
#include <utility>

// A path taken as the system's own walk takes it, one name at a time, each
// step relative to the folder the step before opened: what was checked on a
// folder is then where the next step goes, whatever is made or moved
// meanwhile, "missing/.." means what the system takes it to mean once
// "missing" exists, and a path may be longer than the system takes in one
// call.
namespace PathWalk
{
// A path's folder, up to its last slash, and the name after it; a path that
// ends in a slash names that folder itself.
std::pair<std::string, std::string> splitAtLastSlash (const std::string& path);

// Where a walk through folders stopped, and why: the system's reason, or
// the missing folders it would have made, more than are made.
struct Failure
{
    std::string folder;
    bool making = false;
    int reason = 0;
    int foldersToMake = 0;
};

// Opens the folder path from the root, or from the folder it is relative to
// for a path that does not start with a slash, making missing folders when
// asked: they are pending output until it is kept. Before the first is
// made, the names still ahead are counted, and a path that would need more
// than PendingOutput::mostFoldersMade is refused with none made. Gives a
// descriptor that serves only to name things in, or -1 with the failure.
int openFolders (int relativeTo, const std::string& path, bool makeMissing, Failure& failure);

// Follows the name in the folder, while it is a link, through every link it
// leads to, and gives 0 once the folder and name are those of no link: of
// what the links lead to, if anything has that name, with the folder's path
// as the links lead to it from the path that reached the first. Otherwise
// gives the system's error (ENOENT where a link leads through a folder that
// is not there, ELOOP for links without end), and the folder is closed.
int followLinks (int& folder, std::string& folderPath, std::string& name);
} // namespace PathWalk
