/*
 * Runs the render program as a child process against the built plug-in bundle and checks its exit
 * code, what it printed and the WAV file it wrote. runRender always puts the bundle first and the
 * test's own arguments after it. outputFile gives each test a path in the test output folder with
 * any earlier file removed, so a file left over from a previous run cannot make a test pass.
 * readWav and readSamples then read the result back so it can be compared with an expected length,
 * rate or signal.
 */
#include "AudioChecks.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
// exitCode stays -1 when the program cannot be started, so a test asserting an exit code of 0
// fails with nothing printed.
struct RenderRun
{
    int exitCode = -1;
    juce::String printed;
};

// The output is read to its end before waiting for the exit, so printed holds everything the
// program wrote; the wait itself is capped at 60000 ms.
RenderRun runRender (const juce::StringArray& arguments)
{
    juce::StringArray command { TARVO_RENDER_PROGRAM, "--plugin", TARVO_VST3_BUNDLE };
    command.addArray (arguments);

    juce::ChildProcess process;
    RenderRun run;

    if (! process.start (command))
        return run;

    run.printed = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

// The folder is created if it is missing. The old file is deleted so that exists() and readWav
// only ever see what this run wrote.
juce::File outputFile (const juce::String& name)
{
    const juce::File folder (TARVO_TEST_OUTPUT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    return file;
}

// Returns null when the file cannot be opened or is not a WAV file; the reader is told to take
// ownership of the stream, hence release().
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return {};

    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream.release(), true));
}

// Reads the whole file into a buffer sized by the file's own channel count and length.
juce::AudioBuffer<float> readSamples (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> audio (static_cast<int> (reader.numChannels), static_cast<int> (reader.lengthInSamples));
    reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Peak absolute sample difference over a's channels and samples; b must have at least as many of
// each.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto largest = 0.0f;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return largest;
}

// Writes a 220 Hz sine at amplitude 0.5 as a 32-bit float mono WAV and returns the same samples
// for comparison; at 48000 Hz one period is about 218 samples.
juce::AudioBuffer<float> writeMonoSine (const juce::File& file, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> sine (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        sine.setSample (0, i, 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / sampleRate)));

    auto stream = file.createOutputStream();
    constexpr int floatingPointBits = 32;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 1, floatingPointBits, {}, 0));

    // The writer owns the stream only once it exists, so the stream is released only then;
    // otherwise the unique_ptr still deletes it.
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (sine, 0, numSamples);
    }

    return sine;
}

// Two generated seconds at 44100 Hz must come back as 88200 stereo samples, all finite.
TEST (RenderTool, RendersAGeneratedSignalToAWavOfTheSameLength)
{
    const auto output = outputFile ("generated.wav");

    const auto run = runRender ({ "--generate", "2", "--output", output.getFullPathName() });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Latency:   2414 samples")) << run.printed;
    EXPECT_TRUE (run.printed.contains (output.getFullPathName())) << run.printed;
    const auto reader = readWav (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 88200);
    EXPECT_TRUE (allFinite (readSamples (*reader)));
}

// Bypassed, the plug-in outputs its input delayed by its latency: once the
// latency is compensated, the file comes back unchanged.
TEST (RenderTool, RendersAMonoFileAtItsOwnRateInLineWithTheInput)
{
    // 30000 samples at 48000 Hz, a rate the generated signal does not use, so the output must
    // follow the file's own rate and length.
    const auto input = outputFile ("mono-input.wav");
    const auto sine = writeMonoSine (input, 48000.0, 30000);
    const auto output = outputFile ("mono-output.wav");

    const auto run = runRender ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(),
                                  "--param", "bypass=on" });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    const auto reader = readWav (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    ASSERT_EQ (reader->lengthInSamples, sine.getNumSamples());
    EXPECT_LT (largestDifference (readSamples (*reader), sine), 1.0e-6f);
}

// Each value is given in the parameter's own unit and must be printed back in it, such as -6 for a
// threshold in dB.
TEST (RenderTool, SetsParametersByIdInTheirOwnUnits)
{
    const auto run = runRender ({ "--generate", "1", "--output", outputFile ("parameters.wav").getFullPathName(),
                                  "--param", "threshold=-6", "--param", "mix=80", "--param", "soloC=on" });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("threshold = -6.0dB")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("mix = 80%")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("soloC = On")) << run.printed;
}

TEST (RenderTool, RefusesBadRequestsWithoutWriting)
{
    struct BadRequest
    {
        const char* what;
        juce::StringArray arguments;
        int exitCode;
    };

    // The table expects exit code 1 for requests that parse but cannot be carried out and 2 for
    // malformed command lines.
    const BadRequest requests[] {
        { "an unknown parameter", { "--generate", "1", "--param", "loudness=3" }, 1 },
        { "a missing file", { "--input", "no-such-file.wav" }, 1 },
        { "no input at all", { "--block", "256" }, 2 },
        { "an unknown option", { "--generate", "1", "--colour", "red" }, 2 },
    };

    for (const auto& request : requests)
    {
        // The same path is reused for every request; deleting it each time means exists() reflects
        // only the request just made.
        const auto output = outputFile ("refused.wav");
        auto arguments = request.arguments;
        arguments.addArray ({ "--output", output.getFullPathName() });

        const auto run = runRender (arguments);

        EXPECT_EQ (run.exitCode, request.exitCode) << request.what << '\n' << run.printed;
        EXPECT_FALSE (output.exists()) << request.what;
    }
}
} // namespace
