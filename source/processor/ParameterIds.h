#pragma once

// The string ids of the twenty parameters: hosts address the parameters by
// them, and the processor and the editor both bind to them.
namespace ParameterIds
{
inline constexpr const char* bandThresholds[] = { "threshA", "threshB", "threshC", "threshD",
                                                  "threshE", "threshF", "threshG", "threshH" };
inline constexpr const char* solos[] = { "soloA", "soloB", "soloC", "soloD", "soloE", "soloF", "soloG", "soloH" };

// All twenty, in the order the parameters are created and listened to.
inline constexpr const char* all[] = { "threshA", "threshB", "threshC", "threshD", "threshE", "threshF", "threshG",
                                       "threshH", "threshold", "softness", "mix", "bypass", "soloA", "soloB",
                                       "soloC", "soloD", "soloE", "soloF", "soloG", "soloH" };
} // namespace ParameterIds
