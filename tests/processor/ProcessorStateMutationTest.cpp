/*
 * Feeds the processor a hundred thousand states made by damaging valid saved states, and judges
 * each one with the processor's own state reader. StateMutator takes a copy of one of eight valid
 * base states and applies one to three random mutations. The processor restores the result, and
 * the reader's verdict on the same bytes decides what is expected. A refused state must leave
 * every parameter's bits and the touched count as they were. An accepted one must leave each value
 * finite and in range, and after every hundredth accepted state one block of noise must render
 * finite.
 */
#include "AudioChecks.h"
#include "ParameterIds.h"
#include "ProcessorFixture.h"
#include "SavedStateBytes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Damage of every kind a project file can carry, from a flipped bit to a
// state made to break a reader. The engine is the standard's own Mersenne
// twister, so a seed gives the same states everywhere.
class StateMutator
{
public:
    // The seed fixes every draw, so a failing state comes back on every run.
    explicit StateMutator (std::uint32_t seed) : engine (seed) {}

    // A draw from 0 to bound - 1, taken as the engine's 32-bit output modulo bound, so below (4)
    // gives 0 to 3. A bound of 0 gives 0 without drawing, so callers may pass an empty state's
    // size.
    std::size_t below (std::size_t bound) { return bound == 0 ? 0 : engine() % bound; }

    // The state comes in by value, so the base it was copied from stays intact for later rounds.
    std::string mutated (std::string state)
    {
        // Mostly one mutation, so that a fair share of the states stays readable.
        for (std::size_t count = below (4) == 0 ? 2 + below (2) : 1; count > 0; --count)
            mutateOnce (state);

        return state;
    }

private:
    void mutateOnce (std::string& state)
    {
        // Eleven kinds, each equally likely. A draw of 10 falls to the default and appends 0 to 63
        // random bytes.
        switch (below (11))
        {
            case 0: flipBit (state); break;
            case 1: overwriteByte (state); break;
            // Truncates to any length from 0 to the full size, so empty states occur too.
            case 2: state.resize (below (state.size() + 1)); break;
            case 3: state.insert (below (state.size() + 1), randomBytes (1 + below (8))); break;
            // erase clamps the count at the end, and a start equal to the size erases nothing.
            // Half the time the count is 1 to 4, otherwise 1 to 400, which is long enough to
            // remove whole elements.
            case 4: state.erase (below (state.size() + 1), 1 + below (below (2) == 0 ? 4 : 400)); break;
            case 5: state.insert (below (state.size() + 1), token()); break;
            case 6: copyAPiece (state); break;
            case 7: replaceAValue (state); break;
            case 8: nestDeeply (state); break;
            case 9: declareAnotherLength (state); break;
            default: state += randomBytes (below (64)); break;
        }
    }

    void flipBit (std::string& state)
    {
        // Toggles one of the eight bits of one byte.
        if (! state.empty())
            state[below (state.size())] ^= static_cast<char> (1u << below (8));
    }

    void overwriteByte (std::string& state)
    {
        // sizeof - 1 below leaves out the array's terminating nul.
        static const char structural[] = "<>/=\" \t\n?!-.e0123456789\x80\xC0\xE0\xF0\xFF";

        // Half the time the byte is a character from the table above, otherwise any byte value.
        if (! state.empty())
            state[below (state.size())] = below (2) == 0 ? structural[below (sizeof (structural) - 1)]
                                                         : static_cast<char> (below (256));
    }

    std::string randomBytes (std::size_t count)
    {
        std::string bytes;

        for (std::size_t i = 0; i < count; ++i)
            bytes.push_back (static_cast<char> (below (256)));

        return bytes;
    }

    std::string token()
    {
        // Fixed pieces of markup, parameter elements, numbers with extreme exponents and loose
        // byte sequences, each inserted whole at a random place.
        static const std::string tokens[] = {
            "<", ">", "/>", "</", "\"", "=", " ", "\n", std::string (1, '\0'), "<PARAM id=\"mix\" value=\"50\"/>",
            "<PARAM id=\"threshold\" value=\"-1e-3\"/>", "<PARAM id=\"soloA\"/>", "<X>", "</X>", "<METERS a=\"b\"/>",
            "<!-- -->", "<![CDATA[x]]>", "<?xml version=\"1.0\"?>", "<!DOCTYPE x>", "&amp;", "&#60;", "\xF0",
            "\xF0\x9F\x8E", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF", "\xC3\xA9",
            "e4294967296", "e2147483648", "e-4294967296", "e308", "e-324", "1e39", "nan", "-nan", "inf", "-", ".", "0x",
            " stateVersion=\"2\"", " id=\"mix\"", " value=\"1\"", " value=\"0.5\"", "PARAMETERS", "PARAM",
        };
        // std::size counts every entry, so each token is equally likely.
        return tokens[below (std::size (tokens))];
    }

    void copyAPiece (std::string& state)
    {
        // A start equal to the size gives an empty piece, and substr stops at the end, so a piece
        // may be shorter than drawn. The copy may land anywhere, even inside itself.
        const auto start = below (state.size() + 1);
        const auto piece = state.substr (start, 1 + below (80));
        state.insert (below (state.size() + 1), piece);
    }

    std::string numberText()
    {
        // Eight shapes of number text: small integers from -150 to 149, exponents over the
        // engine's full range of either sign, long runs of zeros or nines, one fixed mantissa with
        // negative exponents up to 399, and ordinary values, one of them padded with whitespace.
        switch (below (8))
        {
            case 0: return std::to_string (static_cast<int> (below (300)) - 150);
            case 1: return "1e" + std::to_string (engine());
            case 2: return "-1e-" + std::to_string (engine());
            case 3: return "0." + std::string (below (1000), '0') + "1e" + std::to_string (below (1200));
            case 4: return std::string (below (400), '9') + "." + std::string (below (400), '9');
            case 5: return "5.960464477539063e-" + std::to_string (below (400));
            // engine() / 2^32 lies in [0, 1), so this gives values from -100 up to 100; a draw of
            // 2^31 gives 0.
            case 6: return " " + std::to_string (static_cast<double> (engine()) / 4294967296.0 * 200.0 - 100.0) + "\t";
            // The same scaling gives values in [-3, 3).
            default: return std::to_string (static_cast<double> (engine()) / 4294967296.0 * 6.0 - 3.0);
        }
    }

    void replaceAValue (std::string& state)
    {
        // The search starts at a random offset, so any value after that point may be hit, not only
        // the first.
        const auto key = state.find ("value=\"", below (state.size() + 1));

        if (key == std::string::npos)
            return;

        // 7 is the length of the text value=" searched for.
        const auto start = key + 7;
        const auto end = state.find ('"', start);
        // Without a closing quote, the number is inserted just after the opening one and nothing
        // is replaced.
        state.replace (start, end == std::string::npos ? 0 : end - start, numberText());
    }

    void nestDeeply (std::string& state)
    {
        // Three draws in four nest 1 to 4 levels; one in four nests up to 5000.
        const auto depth = 1 + below (below (4) == 0 ? 5000 : 4);
        std::string opening;
        std::string closing;

        for (std::size_t level = 0; level < depth; ++level)
        {
            opening += "<a>";
            closing += "</a>";
        }

        const auto at = below (state.size() + 1);
        // Half the time the closing tags are left out, leaving the elements open.
        state.insert (at, opening + (below (2) == 0 ? closing : std::string()));
    }

    void declareAnotherLength (std::string& state)
    {
        // A state shorter than the header is left alone.
        if (state.size() < SavedStateBytes::headerSize)
            return;

        // Unsigned arithmetic: lengths around the true one wrap where the state is short.
        const auto size = static_cast<std::uint32_t> (state.size());
        // The choices are any value, zero, all ones, the top bit alone, and values next to the
        // size less 8. With a size of 40, the last two give 32 and 29 to 33.
        const std::uint32_t lengths[] = { static_cast<std::uint32_t> (engine()), 0, 0xffffffffu, 0x80000000u,
                                          size - 8, size - 11 + static_cast<std::uint32_t> (below (5)) };
        std::string length;
        SavedStateBytes::appendWord (length, lengths[below (std::size (lengths))]);
        // Overwrites the four bytes at offset 4 with the chosen length, in the form appendWord
        // writes.
        state.replace (4, 4, length);
    }

    std::mt19937 engine;
};

// Compares bits, not floats, so a NaN, the sign of zero and the last bit all count as changes.
std::vector<std::uint32_t> rawBitsOf (const TarvoAudioProcessor& processor)
{
    std::vector<std::uint32_t> bits;

    for (const char* id : ParameterIds::all)
    {
        // The raw value, in the parameter's own units rather than normalised to 0 to 1.
        const float value = processor.parameters.getRawParameterValue (id)->load();
        std::uint32_t word = 0;
        std::memcpy (&word, &value, sizeof (word));
        bits.push_back (word);
    }

    return bits;
}

void expectEveryValueInItsRange (const TarvoAudioProcessor& processor, const std::string& state)
{
    for (const char* id : ParameterIds::all)
    {
        const float value = processor.parameters.getRawParameterValue (id)->load();
        const auto& range = processor.parameters.getParameter (id)->getNormalisableRange();
        // A NaN fails isfinite, so a value that is not a number never passes as in range.
        ASSERT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
            << id << " = " << value << " after " << testing::PrintToString (state);
    }
}

// Valid states of settings spread over every parameter's range.
std::vector<std::string> validStates (int count)
{
    std::vector<std::string> states;
    // A fixed seed, so the bases are the same on every run.
    std::mt19937 engine (5);
    TarvoAudioProcessor source;

    for (int i = 0; i < count; ++i)
    {
        for (auto* parameter : source.getParameters())
            parameter->setValueNotifyingHost (static_cast<float> (engine()) / 4294967296.0f);

        juce::MemoryBlock state;
        source.getStateInformation (state);
        // Copies the saved bytes into a std::string, which keeps any nul inside them.
        states.emplace_back (static_cast<const char*> (state.getData()), state.getSize());
    }

    return states;
}

juce::AudioBuffer<float> noise (int numSamples, std::mt19937& engine)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    // engine() / 2^31 - 1 gives samples in [-1, 1).
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, static_cast<float> (engine()) / 2147483648.0f - 1.0f);

    return buffer;
}
} // namespace

// Tens of thousands of states mutated from valid ones. A refused one must
// change nothing at all; an accepted one may only leave every parameter
// within its range, and the processor must go on rendering finite output.
TEST_F (ProcessorFixture, MutatedStatesChangeNothingOrLeaveEverySettingInRange)
{
    constexpr int numStates = 100000;
    // One block is rendered after each hundredth accepted state.
    constexpr int acceptedStatesPerBlock = 100;

    // A block size of 64 matches the noise blocks rendered below.
    prepare (44100.0, 64);
    const auto bases = validStates (8);
    // A reader from the processor, used below to judge each state on its own after the processor
    // has read it.
    const auto reader = processor->stateReader();
    StateMutator mutator (20240611);
    std::mt19937 audio (3);
    int accepted = 0;

    for (int round = 0; round < numStates; ++round)
    {
        // Each round starts from one of the eight bases, never from an earlier mutation.
        const auto state = mutator.mutated (bases[mutator.below (bases.size())]);
        // Taken each round, since an accepted state may have changed the settings.
        const auto before = rawBitsOf (*processor);

        // Cleared each time, so that a refused state touching any setting shows.
        processor->settingsTouched.store (0);
        // An empty state is passed as a null pointer with size 0.
        processor->setStateInformation (state.empty() ? nullptr : state.data(), static_cast<int> (state.size()));

        // The reader's own verdict tells a refused state from an accepted one
        // that happens to change nothing.
        if (! reader.read (state.data(), state.size()).has_value())
        {
            ASSERT_EQ (rawBitsOf (*processor), before) << testing::PrintToString (state);
            ASSERT_EQ (processor->settingsTouched.load(), 0) << testing::PrintToString (state);
            continue;
        }

        ASSERT_NO_FATAL_FAILURE (expectEveryValueInItsRange (*processor, state));

        // accepted counts only the states the reader took, so rendering follows every hundredth of
        // those.
        if (++accepted % acceptedStatesPerBlock == 0)
        {
            auto block = noise (64, audio);
            process (block);
            ASSERT_TRUE (allFinite (block)) << "after " << testing::PrintToString (state);
        }
    }

    // Both verdicts must be common, or the mutations no longer test the reader.
    EXPECT_GT (accepted, numStates / 20);
    // With numStates / 20 = 5000, the two checks ask for more than 5000 and fewer than 95000
    // accepted states.
    EXPECT_LT (accepted, numStates - numStates / 20);
}
