#pragma once

#include <QByteArray>

#include <cstdio>
#include <memory>

// A temporary stream standing in for standard output or standard error, and what was written
// to it so far.
using Stream = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

inline QByteArray Contents(std::FILE *stream)
{
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        bytes.append(buffer, qsizetype(n));
    return bytes;
}
