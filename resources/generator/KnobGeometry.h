#pragma once

// Where the knob sits inside one filmstrip frame, in frame pixels. The panel
// artwork paints each knob's shadow from the same numbers, so the painted
// shadow stays centred under the face that the editor draws over it.
struct KnobGeometry
{
    static constexpr int frameSize = 65;
    static constexpr int frameCount = 129;
    static constexpr float centreX = 32.5f;
    static constexpr float centreY = 32.0f;
    static constexpr float rimOuterRadius = 26.5f;
    static constexpr float rimInnerRadius = 22.0f;
    static constexpr float pointerInnerRadius = 6.5f;
    static constexpr float pointerOuterRadius = 20.5f;
    static constexpr float sweepDegrees = 270.0f;

    // Clockwise from straight up, in radians: frame 0 at -135 degrees, the
    // middle frame straight up, the last frame at +135 degrees.
    static float pointerAngle (int frame)
    {
        const auto startDegrees = -0.5f * sweepDegrees;
        const auto stepDegrees = sweepDegrees / static_cast<float> (frameCount - 1);
        const auto degrees = startDegrees + stepDegrees * static_cast<float> (frame);
        return degrees * 3.14159265f / 180.0f;
    }
};
