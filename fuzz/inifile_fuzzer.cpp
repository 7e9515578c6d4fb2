// Reads the input as the settings file is read, then saves the five values into it. Whatever
// the input, its text comes back byte for byte, every value read converts or falls back, and a
// saved value reads back as saved, from the saved text.

#include "common/integertext.h"
#include "settings/inifile.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

const QString kSection = QStringLiteral("Image");
const std::array<QString, 5> kKeys{QStringLiteral("Height"), QStringLiteral("width"),
                                   QStringLiteral("Compression"), QStringLiteral("IsCopyFile"),
                                   QStringLiteral("AoutSize")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > kMaxInput)
        return -1;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    IniFile ini(text);
    if (ini.content() != text)
        std::abort();
    for (const QString &key : kKeys) {
        if (const auto value = ini.Value(kSection, key))
            (void)ParseInteger(*value);
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        ini.SetValue(kSection, kKeys[i], QString::number(i * 7 + 1));
    const IniFile saved(ini.content());
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (saved.Value(kSection, kKeys[i]) != QString::number(i * 7 + 1))
            std::abort();
    }
    return 0;
}
