#pragma once

// The automatic output gain's step for one block: the gain in dB follows the
// difference between the (delayed) input loudness and the output loudness,
// rate-limited along a tanh curve, within -3..+9 dB.
float nextAutomaticGainDb (float gainDb, float inputLoudness, float outputLoudness, float blockSeconds);
