#include "cli/shard.h"

#include "common/filename.h"

#include <QRegularExpression>

#include <cstdint>

namespace {

std::uint64_t fnv1a(const QByteArray &bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// FNV's low bits follow the last bytes closely (names ending in 1.jpg, 2.jpg ...); the
// splitmix64 finaliser spreads every input bit over the whole word before the modulo.
std::uint64_t mixed(std::uint64_t hash)
{
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ULL;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebULL;
    return hash ^ (hash >> 31);
}

} // namespace

int ShardOf(const QString &listedName, int count)
{
    return int(mixed(fnv1a(EncodeFileName(listedName))) % std::uint64_t(count)) + 1;
}

bool Shard::Takes(const QString &listedName) const
{
    return count <= 1 || ShardOf(listedName, count) == index;
}

std::optional<Shard> ParseShard(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const Shard shard{match.captured(1).toInt(), match.captured(2).toInt()};
    if (shard.count < 1 || shard.index < 1 || shard.index > shard.count)
        return std::nullopt;
    return shard;
}
