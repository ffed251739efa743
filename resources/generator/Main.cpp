// Draws the plug-in's own artwork (the panel background, the band display's
// texture and the knob filmstrip) and writes it as image files, so that the
// build can embed them. Runs headless and writes the same bytes on every run.

#include "BackgroundArtwork.h"
#include "DisplayOverlayTexture.h"
#include "KnobFilmstrip.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// The JPEG encoder takes quality on a 0 to 1 scale.
constexpr float backgroundJpegQuality = 0.93f;

bool writeImage (juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file)
{
    // A file output stream opened on an existing file writes at its end, so the old file is
    // removed first, or stale bytes would stay in front.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // False if the file could not be opened or the encoder failed.
    return stream.openedOk() && format.writeImageToStream (image, stream);
}

bool writeJpeg (const juce::Image& image, const juce::File& file)
{
    juce::JPEGImageFormat jpeg;
    // Only the background goes to JPEG: the overlay and the filmstrip are ARGB, and JPEG cannot
    // keep their alpha.
    jpeg.setQuality (backgroundJpegQuality);
    return writeImage (jpeg, image, file);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::PNGImageFormat png;
    return writeImage (png, image, file);
}

juce::Typeface::Ptr loadTypeface (const juce::File& fontFile, juce::MemoryBlock& fontData)
{
    // An unreadable or empty font file yields null.
    if (! fontFile.loadFileAsData (fontData) || fontData.isEmpty())
        return nullptr;

    // The bytes stay in main's block for the whole run.
    auto typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    // A typeface without a name is treated as a font that failed to parse.
    return typeface->getName().isEmpty() ? nullptr : typeface;
}

int fail (const juce::String& message)
{
    // The message goes to standard error, and 1 becomes the exit status.
    std::cerr << "tarvo_resource_generator: " << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    // Exactly two arguments: the output directory and the font file.
    if (argc != 3)
        return fail ("usage: tarvo_resource_generator <output-directory> <caption-font-file>");

    // Keeps the framework's GUI side initialised for the rest of main, before any font or image is
    // made.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    const auto outputDirectory = workingDirectory.getChildFile (argv[1]);
    const auto fontFile = workingDirectory.getChildFile (argv[2]);

    // A directory that already exists counts as success.
    if (! outputDirectory.createDirectory())
        return fail ("cannot create " + outputDirectory.getFullPathName());

    juce::MemoryBlock fontData;
    auto captionTypeface = loadTypeface (fontFile, fontData);

    if (captionTypeface == nullptr)
        return fail ("cannot load the caption font " + fontFile.getFullPathName());

    // The first failed write ends the run, and files already written stay.
    if (! writeJpeg (BackgroundArtwork (captionTypeface).render(), outputDirectory.getChildFile ("background.jpg")))
        return fail ("cannot write background.jpg");

    if (! writePng (DisplayOverlayTexture().render(), outputDirectory.getChildFile ("displayOverlay.png")))
        return fail ("cannot write displayOverlay.png");

    if (! writePng (KnobFilmstrip().render(), outputDirectory.getChildFile ("knobFilmstrip.png")))
        return fail ("cannot write knobFilmstrip.png");

    return 0;
}
