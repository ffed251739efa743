#pragma once

class ClipperEngine;

// The detectors of several engines in one pass, each engine's channel in a
// lane of its own. A detector carries its state from sample to sample, so an
// engine alone waits at every sample for one short chain of dependent
// operations; sixteen such chains side by side in vector registers take
// about as long as one, and give each engine exactly what its own detector
// would.
class JointDetector
{
public:
    static constexpr int maxLanes = 16;

    // Runs the detector of each engine, each between its startBlock and its
    // finishBlock. Engines whose blocks differ in length at the processing
    // rate, or more than maxLanes channels in all, run their own detectors.
    static void run (ClipperEngine* const* engines, int numEngines);
};
