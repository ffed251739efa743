#pragma once

#include "FileIdentity.h"
#include "Refusal.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

// Where tarvo-render writes: the output's folder, held open, and the name in
// it that the render takes the place of. The missing folders on the output's
// path are made first, and every check is then made on the very place the
// rename will write, relative to the open folder: no later step reads the
// path again, so nothing made or moved meanwhile can lead the rename
// elsewhere. The output is a new file or replaces a regular one the user may
// write, and never the input, whatever name reaches it. A link given as the
// output is followed to the file it names, which gets the render while the
// link stays.
class OutputPlace
{
public:
    // The path's bytes go to the system as they are, relative to the working
    // folder when they do not start with a slash. Folders made for it are
    // pending until the render replaces the output, and removed on refusal:
    // with exit code 2 for an output that cannot be meant (the input, a
    // folder, a pipe), 1 for one the system does not let this user write.
    static std::unique_ptr<OutputPlace> prepare (const std::string& path, std::optional<FileIdentity> input,
                                                 Refusal& refusal);
    ~OutputPlace();

    OutputPlace (const OutputPlace&) = delete;
    OutputPlace& operator= (const OutputPlace&) = delete;

    // The output's path as the user gave it, ready to print.
    const juce::String& getPrintedPath() const { return printedPath; }

    // The file the render replaces, as it was checked, while the output's
    // name still holds that very file.
    std::optional<struct stat> findExisting() const;

    // A descriptor that only names that same file, reached without following
    // a link put in its place meanwhile, to read what belongs to the file
    // itself, such as its ACL; the caller closes it. -1 when the output's
    // name no longer holds that file.
    int openExisting() const;

    // A new hidden file in the output's folder for the render to go to,
    // pending until it replaces the output: its descriptor, or -1 with errno
    // set.
    int createTemporary() const;

    // Moves the temporary file over the output once the output has proven
    // once more not to be the input, and makes the rename last; or says why
    // not, with the exit code a refusal up front would have had.
    std::optional<Refusal> replaceWithTemporary (std::optional<FileIdentity> input) const;

    // Where the temporary file could not be removed after a failure: its
    // path, printed as the output's is, and the system's reason, to follow
    // the line that says why the render failed; otherwise empty.
    juce::String describeWhatIsLeftBehind() const;

private:
    OutputPlace (int folder, std::string name, juce::String printedPath, juce::String printedFolder,
                 std::optional<struct stat> existing);

    void syncFolder() const;

    int folder;
    std::string name;
    juce::String printedPath;
    juce::String printedFolder;
    std::optional<struct stat> existing;
};
