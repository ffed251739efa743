#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each case of a table by its own name field, so that a failure says
// which case it was.
template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& caseInfo)
{
    return caseInfo.param.name;
}
