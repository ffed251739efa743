#pragma once

#include <juce_core/juce_core.h>

// What a render has put on disk that is not yet its output: the folders made
// for the output and the temporary file the audio goes to. A render that
// fails takes them away again, and so does every signal that is sent to end
// a process and can be caught, and exit() called from anywhere in it; only
// SIGKILL, a power cut or a crash can leave them behind. One render at a
// time: the signal handler finds them in fixed storage.
namespace PendingOutput
{
// From here on, the signals that end the process (INT, TERM, HUP, QUIT, PIPE,
// USR1, USR2, ALRM, VTALRM, XCPU, XFSZ, PROF) first remove what is pending,
// and then end it as they would have. A signal the caller ignores (nohup's
// SIGHUP) stays ignored. exit() removes what is pending as well.
void removeOnSignals();

// Makes the folder, and any folder above it that is missing, as the system
// resolves its path; the folders made are pending.
juce::Result createFolder (const juce::String& folder);

// Creates a new file in the folder, named .tarvo- and six random letters and
// digits: hidden, and short enough to fit beside an output of any name the
// system accepts. Its permissions are what the user's file-creation mask
// gives a new file. Gives its descriptor and path, and the file is pending;
// on failure gives -1 with errno set.
int createTemporary (const juce::String& folder, juce::String& path);

// The temporary file has taken the output's place: nothing is pending now.
void keep();

// Removes the temporary file and then the folders made, deepest first; a
// folder that something else has been put in meanwhile stays.
void remove();
} // namespace PendingOutput
