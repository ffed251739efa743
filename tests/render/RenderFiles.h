#pragma once

#include "RenderProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// Each test works in a folder of its own, new and empty.
class RenderFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto name = juce::String (test->test_suite_name()) + "." + test->name();
        folder = juce::File (TARVO_TEST_OUTPUT_DIR).getChildFile (name.replaceCharacter ('/', '-'));
        folder.deleteRecursively();
        folder.createDirectory();
    }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // The names in the folder, hidden ones included, marked as ls -F marks
    // folders, links and pipes, so that a folder or a pipe replaced by a file
    // of the same name shows.
    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            struct stat status {};
            lstat (entry.getFile().getFullPathName().toRawUTF8(), &status);
            const auto mark = S_ISDIR (status.st_mode) ? "/" : S_ISLNK (status.st_mode) ? "@" : S_ISFIFO (status.st_mode) ? "|" : "";
            names.add (entry.getFile().getFileName() + mark);
        }

        names.sort (false);
        return names;
    }

    RenderRun render (juce::StringArray arguments, RenderConditions conditions = {}) const
    {
        conditions.workingDirectory = folder.getFullPathName().toStdString();
        return runRender (arguments, conditions);
    }

    juce::File folder;
};

