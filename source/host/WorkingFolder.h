#pragma once

// JUCE's VST3 loader enters the plug-in's folder while it creates the
// instance, and goes back to the working folder by its name: where that
// name no longer leads there (the folder was deleted, lies deeper than a
// path can name, or under a folder this user may no longer enter), the
// process would stay in the plug-in's folder, and a relative path would
// lead elsewhere. The working folder is held open instead, and entered
// again through that.
namespace WorkingFolder
{
// At the start, before anything can leave the working folder.
void hold();

// Enters the held folder again, wherever loading the plug-in has left the
// process.
void returnTo();
} // namespace WorkingFolder
