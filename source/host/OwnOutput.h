#pragma once

#include <ostream>

// Libraries print among a program's own lines: libsndfile writes notes to
// standard output while it reads some files, libmpg123 warnings to standard
// error, and a plug-in may print anything. tarvo-render's own lines go to
// descriptors of their own instead, copies of the standard output and error
// it was started with, and descriptors 1 and 2 lead to /dev/null for
// everyone else in the process.
namespace OwnOutput
{
// First thing in main, before anything else can print or open a file.
// report() and messages() write to the own copies from here on, until the
// process has ended, its exit handlers included; so do the reports of a
// sanitizer build. std::cout and std::cerr, which a plug-in shares with
// tarvo-render, lead to /dev/null with the rest. A descriptor from 0 to 2
// that the caller closed is held by /dev/null.
void takeOverStandardStreams();

// What tarvo-render prints: its report of the render on standard output,
// its messages on standard error. Each piece goes out as it is written, so
// that nothing is held back when a signal ends the process.
std::ostream& report();
std::ostream& messages();
} // namespace OwnOutput
