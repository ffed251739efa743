#pragma once

#include "VectorTarget.h"

#include <gtest/gtest.h>

#include <string>

// Runs a check once on every instruction set the build has kernels for and
// this processor runs, not only on the one the dispatch would pick here, and
// leaves the dispatch at the best one again.
template <typename Check>
void onEveryInstructionSet (Check&& check)
{
    for (int level = VectorTarget::baseline; level <= VectorTarget::best(); ++level)
    {
        VectorTarget::restrictTo (static_cast<VectorTarget::Level> (level));
        SCOPED_TRACE ("level " + std::to_string (level));
        check();
    }

    VectorTarget::restrictTo (VectorTarget::best());
}
