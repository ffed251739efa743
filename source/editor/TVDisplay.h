#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <blend2d.h>

#include <atomic>
#include <cstdint>

// The band display: per band the recent output waveform as a scope trace whose
// opacity follows the band's gain reduction, and a marker whose height follows
// the current gain reduction; a bevel and a faint texture on top, and a dark
// "BYPASSED" veil while bypass is on.
//
// It reads nothing by itself: the editor's timer writes the public members at
// every tick (the trace pointers address the processor's rings, which outlive
// the editor) and reads back the hovered band. A press anywhere broadcasts a
// change message, which the editor turns into a bypass toggle.
class TVDisplay : public juce::Component,
                  public juce::ChangeBroadcaster
{
public:
    static constexpr int numBands = 8;
    static constexpr int traceSlots = 1200;
    static constexpr int traceColumns = 599;
    static constexpr int triggerSearchSlots = 100;

    TVDisplay();
    ~TVDisplay() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The rules paint draws by, kept apart so that they can be checked
    // without reading pixels.
    static float heldGainReduction (float gainReductionDb, float heldDb);
    static std::uint32_t alphaByte (float opacity);
    static int bandAtPosition (int x, int width);
    static int triggerOffset (const std::atomic<float>* maxRing, int writeIndex);
    static BLRect traceColumn (int column, float slotMax, float slotMin, float width, float height);
    static BLRect gainReductionMarker (int band, float gainReductionDb, float width, float height,
                                       float halfThickness);

    int bypassed = 0;
    int hoverChanged = 0;
    int hoveredBand = -2;
    float gainReduction[numBands] {};
    float gainReductionHold[numBands] {};
    const std::atomic<float>* maxTrace[numBands] {};
    const std::atomic<float>* minTrace[numBands] {};
    int traceWriteIndex = 0;
    std::uint32_t bandColours[numBands] {};
    float bandBrightness[numBands] {};
    int soloed[numBands] {};
    juce::Image overlayImage;
    juce::Image renderImage;
    BLFontCore blFont {};
    BLFontDataCore blFontData {};
    BLFontFaceCore blFontFace {};

private:
    void loadOverlayTexture();
    void loadFont();
    bool anyBandSoloed() const;
    void updateHeldGainReductions();
    void renderTraces (BLContextImpl* ci, float width, float height, bool noBandSoloed) const;
    void renderTraceColumns (BLContextImpl* ci, int band, int offset, float width, float height) const;
    void renderGainReductionMarkers (BLContextImpl* ci, float width, float height) const;
    void renderBypassOverlay (BLContextImpl* ci, BLGlyphBufferCore& glyphs, float width, float height);
    static void renderBevel (BLContextImpl* ci, BLGradientCore& gradient, float width, float height);
    void drawRenderedPicture (juce::Graphics& g, int width, int height);
    void updateStretchedOverlay (int width, int height, float scale);

    // The texture stretched over the display at the target's pixel scale,
    // made once per size and scale: stretching it is costlier than all the
    // rest of a paint.
    juce::Image stretchedOverlay;
    float stretchedOverlayScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TVDisplay)
};
