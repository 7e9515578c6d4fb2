#pragma once

#include <QString>

#include <optional>

// One of N shares of a listing, for runs spread over processes or machines. A file belongs to
// the share its listed name hashes to, so the shares are disjoint, together they are the whole
// listing, and adding or removing a file moves no other between shares.
struct Shard
{
    int index = 1; // 1 ... count
    int count = 1;

    bool Takes(const QString &listedName) const;
};

// "I/N" with 1 <= I <= N, both decimal; nullopt for anything else.
std::optional<Shard> ParseShard(const QString &text);

// The share, 1 ... count, of a name: a 64-bit FNV-1a hash of its bytes (as the file system holds
// them), mixed so that every bit counts, modulo count. Fixed for good: machines and versions of
// the program must agree on it.
int ShardOf(const QString &listedName, int count);
