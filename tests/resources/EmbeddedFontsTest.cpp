/*
 * Loads each embedded font blob into a typeface and checks that it reports the expected family, a
 * bold style, and monospaced or proportional spacing. Each test builds its own typeface from the
 * current parameter, while the fixture keeps JUCE's GUI support initialised.
 */
#include "TarvoBinaryData.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
struct EmbeddedFont
{
    const char* symbol;
    const char* data;
    int size;
    const char* family;
    bool monospaced;
};

std::ostream& operator<< (std::ostream& stream, const EmbeddedFont& font)
{
    return stream << font.symbol;
}

class EmbeddedFontTest : public ::testing::TestWithParam<EmbeddedFont>
{
protected:
    juce::Typeface::Ptr createTypeface() const
    {
        return juce::Typeface::createSystemTypefaceFor (GetParam().data, static_cast<size_t> (GetParam().size));
    }

    // Constructed before each test body and destroyed after it, so JUCE's GUI services exist while
    // typefaces are created.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

TEST_P (EmbeddedFontTest, LoadsAsItsBoldFamily)
{
    const auto typeface = createTypeface();

    ASSERT_NE (typeface, nullptr);
    EXPECT_TRUE (typeface->getName().contains (GetParam().family)) << typeface->getName();
    EXPECT_TRUE (typeface->getStyle().contains ("Bold")) << typeface->getStyle();
}

// The read-outs want a monospaced face, the buttons and pop-ups a proportional one.
TEST_P (EmbeddedFontTest, HasGlyphsAndItsExpectedSpacing)
{
    const juce::Font font (createTypeface());
    const auto narrow = font.withHeight (16.0f).getStringWidthFloat ("i");
    const auto wide = font.withHeight (16.0f).getStringWidthFloat ("W");

    EXPECT_GT (narrow, 0.0f);
    // In a monospaced face "i" and "W" have exactly equal widths, and in a proportional one they
    // differ, so the equality must match the flag.
    EXPECT_EQ (narrow == wide, GetParam().monospaced);
}

// Each instance is named by its symbol field.
INSTANTIATE_TEST_SUITE_P (
    Resources, EmbeddedFontTest,
    ::testing::Values (EmbeddedFont { "interBoldTtf", TarvoBinaryData::interBoldTtf, TarvoBinaryData::interBoldTtfSize, "Inter", false },
                       EmbeddedFont { "notoSansMonoBoldTtf", TarvoBinaryData::notoSansMonoBoldTtf,
                                      TarvoBinaryData::notoSansMonoBoldTtfSize, "Noto Sans Mono", true }),
    [] (const auto& instance) { return std::string (instance.param.symbol); });
} // namespace
