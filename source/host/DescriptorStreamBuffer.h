#pragma once

#include <array>
#include <streambuf>

// A stream buffer that writes to one descriptor, whatever is later done to
// descriptors 1 and 2 or to C's stdout and stderr.
class DescriptorStreamBuffer : public std::streambuf
{
public:
    explicit DescriptorStreamBuffer (int descriptor);

protected:
    int_type overflow (int_type character) override;
    int sync() override;

private:
    bool writeHeldBytes();

    int descriptor;
    std::array<char, 4096> held {};
};
