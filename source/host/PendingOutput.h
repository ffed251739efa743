#pragma once

#include <optional>
#include <string>

// What a render has put on disk that is not yet its output: the folders made
// for the output and the temporary file the audio goes to. A render that
// fails takes them away again, and so does every signal that is sent to end
// a process and can be caught, and every exit() that ends it early (the X
// library's, a plug-in's), which never passes for success. Only SIGKILL, a
// power cut, a crash or a folder that no longer lets this user remove files
// in it can leave them behind. One render at a time: the signal handler
// finds them in fixed storage. Every place is named relative to an open
// folder, so that it stays the place it was when it was made.
namespace PendingOutput
{
// From here on, the signals that end the process (INT, TERM, HUP, QUIT, PIPE,
// USR1, USR2, ALRM, VTALRM, XCPU, XFSZ, PROF, PWR, IO, STKFLT and the
// real-time ones) first remove what is pending, and then end it as they
// would have. A signal the caller ignores (nohup's SIGHUP) stays ignored.
// So does exit() before the run is finished, which then says on a line of
// its own that the plug-in or a library ended the run, and ends it with
// the status it was given, or 1 for 0.
void removeOnSignalsAndExit();

// Marks the run finished, as main does before it returns: an exit() from
// here on is the run's own.
void markRunFinished();

// The most folders one render makes for its output: far more than any real
// output needs, and each is held open until the render is kept.
constexpr int mostFoldersMade = 256;

// Makes a folder of that name in the parent folder, which is then pending.
// True when it is there, made here or meanwhile by someone else; false with
// errno set when it cannot be made, or when mostFoldersMade are pending.
bool makeFolder (int parent, const std::string& name);

// Creates a new file in the folder, named .tarvo- and six random letters and
// digits: hidden, and short enough to fit beside an output of any name the
// system accepts. Its permissions are what the user's file-creation mask
// gives a new file. Gives its descriptor, and the file is pending; on
// failure gives -1 with errno set.
int createTemporary (int folder);

// Renames the temporary file over the target of that name in the temporary
// file's own folder. Once it has taken the target's place the run is done:
// nothing is pending, and the ending signals are held off until the process
// exits. Gives false with
// errno set when the rename fails; a signal that came meanwhile then ends
// the process as it would have.
bool replace (const std::string& target);

// Removes the temporary file and then the folders made, deepest first; a
// folder that something else has been put in meanwhile stays.
void remove();

// The temporary file that could not be removed, named in its folder, and
// the system's reason.
struct LeftBehind
{
    std::string name;
    int reason;
};

// What was left behind when the temporary file was last removed, if
// anything.
std::optional<LeftBehind> temporaryLeftBehind();
} // namespace PendingOutput
