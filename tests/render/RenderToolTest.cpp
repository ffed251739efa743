/*
 * Tests the render tool end to end through runRender. Each test starts the renderer with a list of
 * arguments, then checks its exit code, the text it printed and, where a file is written, reads
 * that WAV back through the helpers. Every output goes into the test output folder through
 * outputFile, which removes an earlier file of that name first, so an existence check or a
 * read-back only sees what the run under test wrote. The cases cover a generated signal, a
 * bypassed mono file compared sample by sample, parameters shown in their own units, the ends of
 * each range, and refused requests.
 */
#include "AudioChecks.h"
#include "RenderProcess.h"
#include "RenderedFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Gives a file in the test output folder that does not exist yet. It creates the folder if needed
// and deletes any file left under that name by an earlier run or test.
juce::File outputFile (const juce::String& name)
{
    const juce::File folder (TARVO_TEST_OUTPUT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    return file;
}

// Writes a one-channel 32-bit float WAV holding a 220 Hz sine at half amplitude, and returns the
// same samples for comparison. At 48000 Hz, one cycle lasts about 218.2 samples.
juce::AudioBuffer<float> writeMonoSine (const juce::File& file, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> sine (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        sine.setSample (0, i, 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / sampleRate)));

    auto stream = file.createOutputStream();
    constexpr int floatingPointBits = 32;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 1, floatingPointBits, {}, 0));

    if (writer != nullptr)
    {
        // The writer takes over the stream only once it has been created. Releasing it here keeps
        // the unique_ptr from deleting it a second time. When creation fails, the stream stays
        // owned here, and the file is left with no audio.
        stream.release();
        writer->writeFromAudioSampleBuffer (sine, 0, numSamples);
    }

    // The writer is destroyed at return, after the samples are written, which ends the file before
    // any test reads it.
    return sine;
}

TEST (RenderTool, RendersAGeneratedSignalToAWavOfTheSameLength)
{
    const auto output = outputFile ("generated.wav");

    // Two seconds at the rate this test expects by default: 2 × 44100 = 88200 samples. That is the
    // length checked below, so the output keeps the input's length once latency is compensated.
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
    const auto input = outputFile ("mono-input.wav");
    // A 30000-sample input at 48000 Hz. The output must keep the file's own rate, its single
    // channel and this exact length.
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
    // The bound allows only float rounding. A delay left uncompensated would shift the sine and
    // exceed it by far.
    EXPECT_LT (largestDifference (readSamples (*reader), sine), 1.0e-6f);
}

TEST (RenderTool, SetsParametersByIdInTheirOwnUnits)
{
    // Each value is in the parameter's own units. The checks below compare the text the tool
    // prints: dB with one decimal, percent as a whole number, and a switch as "On".
    const auto run = runRender ({ "--generate", "1", "--output", outputFile ("parameters.wav").getFullPathName(),
                                  "--param", "threshold=-6", "--param", "mix=80", "--param", "soloC=on" });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("threshold = -6.0dB")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("mix = 80%")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("soloC = On")) << run.printed;
}

// The ends of every range are accepted, in one run at the lower ends and one
// at the upper ends, and reach the plug-in as given.
TEST (RenderTool, AcceptsTheEndsOfEveryRange)
{
    struct EdgeRun
    {
        juce::StringArray arguments;
        juce::StringArray printed;
    };

    // The first run sits at the lower ends: 0.001 s at 8000 Hz is 8 samples, processed one sample
    // a block. The second sits at the upper ends: 0.5 s at 384000 Hz is 192000 samples in
    // 8192-sample blocks, about 23.4 blocks. "soloA=ON" also shows that the case of on and off is
    // not checked.
    const EdgeRun runs[] {
        { { "--generate", "0.001", "--sample-rate", "8000", "--block", "1", "--param", "threshold=-9",
            "--param", "threshA=-3", "--param", "softness=0", "--param", "mix=0", "--param", "bypass=off" },
          { "threshold = -9.0dB", "threshA = -3.0dB", "softness = 0%", "mix = 0%", "bypass = Off", "8000 Hz" } },
        { { "--generate", "0.5", "--sample-rate", "384000", "--block", "8192", "--param", "threshold=0",
            "--param", "threshH=3", "--param", "softness=100", "--param", "mix=100", "--param", "soloA=ON" },
          { "threshold = 0.0dB", "threshH = 3.0dB", "softness = 100%", "mix = 100%", "soloA = On", "384000 Hz" } },
    };

    for (const auto& edgeRun : runs)
    {
        auto arguments = edgeRun.arguments;
        // Both runs share one output name, and outputFile deletes the first run's file before the
        // second run.
        arguments.addArray ({ "--output", outputFile ("edges.wav").getFullPathName() });

        const auto run = runRender (arguments);

        ASSERT_EQ (run.exitCode, 0) << run.printed;

        for (const auto& text : edgeRun.printed)
            EXPECT_TRUE (run.printed.contains (text)) << text << '\n' << run.printed;
    }
}

// Every argument is checked before anything is loaded: a bad one gets a
// single line naming it, its value and what is accepted, and exit code 2.
// Only a file that cannot be read or a plug-in that cannot be loaded
// (exit code 1) is found later. Nothing is written either way.
TEST (RenderTool, RefusesBadRequestsWithoutWriting)
{
    struct BadRequest
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };

    // Each request pairs the exit code with the start of the only line expected. "threshold=-6dB"
    // shows that a unit suffix is refused. "threshB=3.1" and "softness=100.5" sit just past an
    // upper end, and "--block 256.5" is refused for not being whole.
    const BadRequest requests[] {
        { { "--generate", "1", "--param", "threshold=abc" }, 2, "--param threshold=abc: threshold is a number from -9 to 0 (dB)" },
        { { "--generate", "1", "--param", "threshold=-50" }, 2, "--param threshold=-50: threshold is a number from -9 to 0 (dB)" },
        { { "--generate", "1", "--param", "threshold=nan" }, 2, "--param threshold=nan: threshold is a number from -9 to 0 (dB)" },
        { { "--generate", "1", "--param", "threshold=inf" }, 2, "--param threshold=inf: threshold is a number from -9 to 0 (dB)" },
        { { "--generate", "1", "--param", "threshold=-6dB" }, 2, "--param threshold=-6dB: threshold is a number from -9 to 0 (dB)" },
        { { "--generate", "1", "--param", "threshB=3.1" }, 2, "--param threshB=3.1: threshB is a number from -3 to 3 (dB)" },
        { { "--generate", "1", "--param", "mix=" }, 2, "--param mix=: mix is a number from 0 to 100 (%)" },
        { { "--generate", "1", "--param", "softness=100.5" }, 2, "--param softness=100.5: softness is a number from 0 to 100 (%)" },
        { { "--generate", "1", "--param", "bypass=maybe" }, 2, "--param bypass=maybe: bypass is on or off" },
        { { "--generate", "1", "--param", "soloA=1" }, 2, "--param soloA=1: soloA is on or off" },
        { { "--generate", "1", "--param", "loudness=3" }, 2, "--param loudness=3: there is no parameter \"loudness\"" },
        { { "--generate", "1", "--param", "threshold" }, 2, "--param threshold: a parameter is set as ID=VALUE" },
        { { "--generate", "1", "--block", "0" }, 2, "--block 0: the block size is a whole number of samples from 1 to 8192" },
        { { "--generate", "1", "--block", "-5" }, 2, "--block -5: the block size is a whole number of samples from 1 to 8192" },
        { { "--generate", "1", "--block", "100000" }, 2, "--block 100000: the block size is a whole number of samples from 1 to 8192" },
        { { "--generate", "1", "--block", "256.5" }, 2, "--block 256.5: the block size is a whole number of samples from 1 to 8192" },
        { { "--generate", "-1" }, 2, "--generate -1: the duration is a number of seconds from 0.001 to 600" },
        { { "--generate", "0" }, 2, "--generate 0: the duration is a number of seconds from 0.001 to 600" },
        { { "--generate", "nan" }, 2, "--generate nan: the duration is a number of seconds from 0.001 to 600" },
        { { "--generate", "601" }, 2, "--generate 601: the duration is a number of seconds from 0.001 to 600" },
        { { "--generate", "1", "--sample-rate", "1" }, 2, "--sample-rate 1: the sample rate is a whole number of Hz from 8000 to 384000" },
        { { "--generate", "1", "--sample-rate", "fast" }, 2, "--sample-rate fast: the sample rate is a whole number of Hz from 8000 to 384000" },
        { { "--generate", "1", "--colour", "red" }, 2, "--colour: unknown option; the options are --input, --generate" },
        { { "--generate", "1", "--block" }, 2, "--block: the value is missing" },
        { { "--block", "256" }, 2, "give either --input FILE or --generate SECONDS" },
        { { "--input", "no-such-file.wav" }, 1, "cannot read" },
        { { "--input", "/dev/null" }, 1, "cannot read /dev/null: it is neither a file nor a pipe" },
    };

    for (const auto& request : requests)
    {
        // A fresh deletion before every request, so the check at the end proves this refused run
        // wrote nothing.
        const auto output = outputFile ("refused.wav");
        juce::StringArray arguments { "--output", output.getFullPathName() };
        arguments.addArray (request.arguments);

        const auto run = runRender (arguments);

        // Tags any failure below with the full command line, since the loop runs many requests
        // under one test.
        SCOPED_TRACE (arguments.joinIntoString (" ").toStdString());
        EXPECT_EQ (run.exitCode, request.exitCode) << run.printed;
        // The check uses startsWith rather than equality, so "cannot read" matches whatever reason
        // follows it.
        EXPECT_TRUE (run.printed.startsWith (juce::String ("tarvo-render: ") + request.message)) << run.printed;
        // trimEnd drops the final newline, so any newline still present means more than one line
        // was printed.
        EXPECT_FALSE (run.printed.trimEnd().containsChar ('\n')) << run.printed;
        EXPECT_FALSE (output.exists());
    }
}
} // namespace
