#include "common/filename.h"
#include "tests/common/tempfolder.h"

#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

// The decoded form keeps an invalid byte b as the lone surrogate U+DC00 + b, so 0xE9 becomes
// U+DCE9. The shown form has U+FFFD in place of each such escape.
struct NameCase
{
    QByteArray bytes;
    std::u16string decoded;
    std::u16string shown;
};

// Percent-encoding keeps the name of a failing case printable even when its bytes are not UTF-8.
void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << '"' << c.bytes.toPercentEncoding().constData() << '"';
}

// Takes over the code units unchanged, lone surrogates included. The cast relies on QChar having
// the size and layout of char16_t.
QString units(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

class FileNameCodecTest : public testing::TestWithParam<NameCase>
{};

TEST_P(FileNameCodecTest, DecodesEncodesBackAndShows)
{
    const NameCase &c = GetParam();
    const QString decoded = DecodeFileName(c.bytes);
    EXPECT_EQ(decoded, units(c.decoded));
    EXPECT_EQ(EncodeFileName(decoded), c.bytes);
    EXPECT_EQ(DisplayFileName(decoded), units(c.shown));
}

// Escapes are written with \x, which alone can spell a lone surrogate in a char16_t literal.
INSTANTIATE_TEST_SUITE_P(
    Table, FileNameCodecTest,
    testing::Values(NameCase{"photo.jpg", u"photo.jpg", u"photo.jpg"},
                    NameCase{"caf\xC3\xA9.jpg", u"café.jpg", u"café.jpg"},
                    NameCase{"\xE4\xB8\xAD\xE6\x96\x87.jpg", u"中文.jpg", u"中文.jpg"},
                    NameCase{"\xF0\x9F\x98\x80", u"\xD83D\xDE00", u"\xD83D\xDE00"},
                    // U+10080: its low half lies in the escapes' range, but it is no escape
                    NameCase{"\xF0\x90\x82\x80", u"\xD800\xDC80", u"\xD800\xDC80"},
                    NameCase{"caf\xEF\xBF\xBD.jpg", u"caf\uFFFD.jpg", u"caf\uFFFD.jpg"},
                    NameCase{"\xEF\xBB\xBF"
                             "a.jpg",
                             u"\uFEFFa.jpg", u"\uFEFFa.jpg"},
                    NameCase{"caf\xE9.jpg", u"caf\xDCE9.jpg", u"caf\uFFFD.jpg"},
                    // 中文 as GBK
                    NameCase{"\xD6\xD0\xCE\xC4.jpg", u"\xDCD6\xDCD0\xDCCE\xDCC4.jpg",
                             u"\uFFFD\uFFFD\uFFFD\uFFFD.jpg"},
                    NameCase{"\x80", u"\xDC80", u"\uFFFD"},
                    NameCase{"a\xE4\xB8", u"a\xDCE4\xDCB8", u"a\uFFFD\uFFFD"},
                    NameCase{"\xC0\xAF", u"\xDCC0\xDCAF", u"\uFFFD\uFFFD"},
                    NameCase{"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF", u"\uFFFD\uFFFD\uFFFD"},
                    NameCase{"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80", u"\uFFFD\uFFFD\uFFFD"},
                    NameCase{"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80",
                             u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    NameCase{"\xFF\xFE", u"\xDCFF\xDCFE", u"\uFFFD\uFFFD"},
                    NameCase{"\xE9\xC3\xA9", u"\xDCE9\u00E9", u"\uFFFD\u00E9"}));

// Both names are displayed as caf, U+FFFD, .jpg, but the decoded strings differ: one holds U+DCE9,
// the other a real U+FFFD. Displayed text therefore cannot identify a file.
TEST(FileNameCodecTest, TheReplacementCharacterAndAnEscapedByteStayTwoNames)
{
    const QString latin1 = DecodeFileName("/p/caf\xE9.jpg");
    const QString replacement = DecodeFileName("/p/caf\xEF\xBF\xBD.jpg");
    EXPECT_NE(latin1, replacement);
    EXPECT_EQ(DisplayFileName(latin1), DisplayFileName(replacement));
    EXPECT_EQ(EncodeFileName(replacement), QByteArray("/p/caf\xEF\xBF\xBD.jpg"));
}

// Only U+DC80 to U+DCFF stand for raw bytes. U+DC7F and U+DD00 lie just outside that range and
// U+D800 is a high half, so they are encoded like ordinary characters. This direction is not
// reversible: ED A0 80 decodes to three escapes, not to U+D800.
TEST(FileNameCodecTest, OtherLoneSurrogatesAreWrittenInTheirThreeByteForm)
{
    EXPECT_EQ(EncodeFileName(units(u"a\xD800")), QByteArray("a\xED\xA0\x80"));
    EXPECT_EQ(EncodeFileName(units(u"\xDC7F")), QByteArray("\xED\xB1\xBF"));
    EXPECT_EQ(EncodeFileName(units(u"\xDD00")), QByteArray("\xED\xB4\x80"));
}

// Every byte string survives the round trip, and what is valid UTF-8 to Qt's strict decoder
// decodes as Qt decodes it, without an escape.
void expectLossless(const QByteArray &bytes)
{
    const QString decoded = DecodeFileName(bytes);
    ASSERT_EQ(EncodeFileName(decoded), bytes) << bytes.toPercentEncoding().constData();
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input. ConvertInitialBom keeps a leading U+FEFF in the result, as DecodeFileName does.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                    QStringDecoder::Flag::ConvertInitialBom);
    const QString byQt = strict(bytes);
    // Display changes nothing but escapes, so any difference means that at least one byte was
    // escaped. A real U+FFFD is the same in both strings and does not count.
    const bool escaped = DisplayFileName(decoded) != decoded;
    ASSERT_EQ(escaped, strict.hasError()) << bytes.toPercentEncoding().constData();
    // With errors, Qt's result holds replacement characters where ours holds escapes, so the two
    // can be compared only for valid input.
    if (!escaped) {
        ASSERT_EQ(decoded, byQt) << bytes.toPercentEncoding().constData();
    }
}

// Covers 256 + 65536 strings, the zero byte among them, so every pairing of a lead byte with a
// following byte is tried.
TEST(FileNameCodecTest, EveryByteStringOfUpToTwoBytesRoundTrips)
{
    for (int first = 0; first < 256; ++first) {
        expectLossless(QByteArray(1, char(first)));
        for (int second = 0; second < 256; ++second)
            expectLossless(QByteArray({char(first), char(second)}));
    }
}

TEST(FileNameCodecTest, LongerByteStringsRoundTrip)
{
    // Bytes where the rules of lead and continuation bytes change, so that random strings hit
    // every boundary often.
    static const uchar interesting[] = {0x2E, 0x61, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                        0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
                                        0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5,
                                        0xFF, 0xB8, 0xBD, 0xA9, 0x82, 0xD6, 0xCE, 0xE4};
    // The fixed seed repeats the same strings on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261222);
    // Up to nine bytes leave room for a complete four-byte sequence with valid or broken
    // neighbours on both sides.
    std::uniform_int_distribution<int> length(3, 9);
    std::uniform_int_distribution<int> pick(0, int(std::size(interesting)) - 1);
    for (int i = 0; i < 200000; ++i) {
        QByteArray bytes;
        for (int n = length(random); n > 0; --n)
            bytes.append(char(interesting[pick(random)]));
        expectLossless(bytes);
    }
}

struct OpeningCase
{
    const char *name;
    RegularFileOpening expected;
    QByteArray content; // when opened
};

void PrintTo(const OpeningCase &c, std::ostream *os)
{
    *os << '"' << QByteArray(c.name).toPercentEncoding().constData() << '"';
}

class OpenRegularFileTest : public testing::TestWithParam<OpeningCase>
{};

// Beside each other: "caf\xE9" and the real "caf\uFFFD" (each holding its own name), a folder,
// a named pipe (whose open must not wait) and links.
TEST_P(OpenRegularFileTest, OpensExactlyTheNamedRegularFile)
{
    TempFolder folder;
    // Since each file contains its own name, the content read back shows which of the two
    // lookalikes was opened.
    for (const char *name : {"caf\xE9", "caf\xEF\xBF\xBD"})
        std::ofstream(folder.native(name), std::ios::binary) << name;
    folder.make({"sub/"});
    // The pipe has no writer, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(folder.native("pipe").c_str(), 0644), 0);
    folder.link("caf\xE9", "link");
    folder.link("gone", "dangling");

    const QString path = folder.path() + u'/' + DecodeFileName(GetParam().name);
    QFile file;
    EXPECT_EQ(OpenRegularFile(file, path), GetParam().expected);
    EXPECT_EQ(file.isOpen() ? file.readAll() : QByteArray(), GetParam().content);
    struct stat info = {};
    // The stat has to succeed for the folder and the pipe too, and follows links: it fails only
    // for the missing name and the dangling link.
    EXPECT_EQ(StatFileName(path, info), GetParam().expected != RegularFileOpening::Failed);
}

// "caf\xE8" does not exist but would be displayed just like its two neighbours, so opening it must
// fail rather than land on one of them.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenRegularFileTest,
    testing::Values(OpeningCase{"caf\xE9", RegularFileOpening::Opened, "caf\xE9"},
                    OpeningCase{"caf\xEF\xBF\xBD", RegularFileOpening::Opened, "caf\xEF\xBF\xBD"},
                    OpeningCase{"link", RegularFileOpening::Opened, "caf\xE9"},
                    OpeningCase{"sub", RegularFileOpening::NotRegular, {}},
                    OpeningCase{"pipe", RegularFileOpening::NotRegular, {}},
                    OpeningCase{"caf\xE8", RegularFileOpening::Failed, {}},
                    OpeningCase{"dangling", RegularFileOpening::Failed, {}}));

} // namespace

// The root folder is refused as a folder argument: each spelling of it must be seen as it.
TEST(IsRootFolderTest, TellsTheRootByWhatItIsNotHowItIsSpelt)
{
    TempFolder dir;
    dir.link("/", "root-link");
    dir.link(dir.path().toStdString(), "self-link");
    dir.make({"sub/"});
    struct Case
    {
        QString path;
        bool root;
    } cases[] = {
        {QStringLiteral("/"), true},
        {QStringLiteral("//"), true},
        {QStringLiteral("/.."), true},
        {QStringLiteral("/./"), true},
        {dir.path(QStringLiteral("root-link")), true},
        {dir.path(QStringLiteral("root-link/")), true},
        {dir.path(), false},
        {dir.path(QStringLiteral("sub/..")), false},
        {dir.path(QStringLiteral("self-link")), false},
        {QStringLiteral("/no-such-folder"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsRootFolder(c.path), c.root) << c.path.toStdString();
}

// The chooser and the file dialog hand back names as Qt decodes them, U+FFFD for each byte that
// is not UTF-8: a folder named in GBK (or a file in it) must still be found as itself.
TEST(RecoverFileNameTest, TurnsQtsLossyNamesBackIntoTheNamesOnDisk)
{
    TempFolder dir;
    const std::string gbk = "\xD5\xD5\xC6\xAC"; // "照片" in GBK
    const std::string latin1 = "caf\xE9";       // "café" in Latin-1
    dir.make({gbk + "/", gbk + "/" + latin1 + ".jpg", "plain.jpg"});
    for (const std::string &relative :
         {gbk, gbk + "/" + latin1 + ".jpg", std::string("plain.jpg")}) {
        const QByteArray onDisk =
            QFile::encodeName(dir.path()) + '/' + QByteArray::fromStdString(relative);
        const QString lossy = QFile::decodeName(onDisk);

        EXPECT_EQ(EncodeFileName(RecoverFileName(lossy)), onDisk) << relative;
    }
    // Two names Qt shows alike: neither is guessed.
    dir.make({"\xE9.jpg", "\xE8.jpg"});
    const QString shown = QFile::decodeName(QFile::encodeName(dir.path()) + "/\xE9.jpg");
    EXPECT_EQ(RecoverFileName(shown), shown);
}
