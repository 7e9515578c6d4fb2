#pragma once

#include <cstddef>

// Where encoded data go: a file being written safely, or only a count of the bytes. Write
// takes any amount and throws EngineError when the data cannot be kept.
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void *data, std::size_t size) = 0;
};
