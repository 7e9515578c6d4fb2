/*
 * Checks the BMP reader by opening suite files and small built bitmaps through OpenBmp, then
 * pulling rows until the picture is complete. Faults have to surface while opening, so the failure
 * tests call OpenBmp and read no row. Good pictures are compared with Qt's own decoding, with a
 * twin file, or with rows written out by hand. ReadAll resolves palettes for colour comparisons,
 * while RawRows keeps stored bytes for checks of order and indices. Built cases go through
 * BuildBmp, sometimes have single header fields overwritten, and are written to a temporary folder
 * before they are opened.
 */
#include "engine/bmpreader.h"
#include "engine/engineerror.h"

#include "tests/common/bmpbuilder.h"
#include "tests/common/tempfolder.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The macro has to expand to a string literal, because it is joined to the folder name at compile
// time. Callers pass the sub-folder along with the name, such as "g/pal8.bmp".
QString SuitePath(const std::string &file)
{
    return QStringLiteral(CORVANE_TEST_DATA "/bmpsuite/") + QString::fromStdString(file);
}

// GoogleTest accepts only letters, digits and underscores in the names of parameterised tests, so
// "pal8-0.bmp" becomes "pal8_0_bmp". Names within one instantiation must also be unique, so two
// files that differ only in punctuation would clash.
std::string TestName(std::string name)
{
    for (char &c : name) {
        // std::isalnum is undefined for negative values, which a plain char can hold, hence the
        // cast.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

// Every row of a source, palettes resolved, as an RGB32 image.
QImage ReadAll(RowSource &source)
{
    QImage image(source.width(), source.height(), QImage::Format_RGB32);
    const bool indexed = source.format() == PixelFormat::Indexed8;
    for (int y = 0; y < source.height(); ++y) {
        // Rows come in sequence from a single pass, so a source can be read in full only once;
        // each test that needs the rows again has to open the file again.
        const std::uint8_t *row = source.nextRow();
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            // An indexed row holds one byte a pixel, and its palette entry is forced opaque to
            // match what qRgb gives. Other rows hold red, green and blue in that order, so pixel 2
            // starts at byte 6.
            out[x] = indexed ? source.palette().at(row[x]) | 0xff000000u
                             : qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
    }
    return image;
}

QImage ReadAll(const QString &path)
{
    // The temporary source lives until the end of the full expression, which covers the whole
    // read.
    return ReadAll(*OpenBmp(path));
}

// Every row as stored in memory, palette indices unresolved.
std::vector<QByteArray> RawRows(RowSource &source)
{
    // Each row is copied into its own QByteArray, so the result stays valid after nextRow moves on
    // and after the source is gone.
    std::vector<QByteArray> rows;
    const int bytes = source.width() * BytesPerPixel(source.format());
    for (int y = 0; y < source.height(); ++y)
        rows.emplace_back(reinterpret_cast<const char *>(source.nextRow()), bytes);
    return rows;
}

// Where two images first differ, or an empty string.
std::string FirstDifference(const QImage &actual, const QImage &expected)
{
    // Comparing sizes first keeps the pixel lookups below inside both images.
    if (actual.size() != expected.size())
        return "sizes differ";
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            // The top byte is masked off, so alpha plays no part. This lets files with an alpha
            // channel match pictures without one.
            const QRgb a = actual.pixel(x, y) & 0xffffff, e = expected.pixel(x, y) & 0xffffff;
            if (a != e) {
                // Both colours are padded to six hex digits, so pure blue against pure red reads
                // "is 0000ff, expected ff0000".
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(a, 6, 16, QLatin1Char('0'))
                    .arg(e, 6, 16, QLatin1Char('0'))
                    .toStdString();
            }
        }
    }
    return {};
}

// With all 256 entries present, any byte is a valid index, so tests using this table cannot fail
// on an index out of range.
std::vector<QRgb> Greys()
{
    std::vector<QRgb> greys;
    for (int i = 0; i < 256; ++i)
        greys.push_back(qRgb(i, i, i));
    return greys;
}

// ---- Good files open with the right colours.

struct GoodCase
{
    // The name also drives the expectations: GoodFileTest takes the pixel format from the prefix
    // "pal" and the two-colour flag from "pal1". A new file has to follow that naming.
    const char *file;
    // Qt widens n-bit channels by shifting (31 becomes 248, not 255): where these are set, its
    // values are rescaled before comparing, and a white and a red pixel are checked directly.
    int qtShiftedBits[3] = {0, 0, 0};
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter when a test fails.
void PrintTo(const GoodCase &c, std::ostream *os)
{
    *os << "g/" << c.file;
}

// Qt's BMP reader serves as an independent reference. Its result is brought to the same RGB32
// format that ReadAll produces, then corrected where Qt's channel widening differs from rounding.
QImage QtOracle(const GoodCase &c)
{
    QImage image =
        QImage(SuitePath(std::string("g/") + c.file)).convertToFormat(QImage::Format_RGB32);
    const int *bits = c.qtShiftedBits;
    // The first entry stands for all three: a case sets either every width or none.
    if (bits[0] == 0)
        return image;
    // Shifting back recovers the stored n-bit value, which is then scaled with rounding. For 5
    // bits, 248 >> 3 is 31 and (31 * 255 + 15) / 31 is 255; 128 gives 16 and then 4095 / 31, which
    // is 132.
    auto rescale = [](int value, int bits) {
        const int max = (1 << bits) - 1;
        return ((value >> (8 - bits)) * 255 + max / 2) / max;
    };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y,
                           qRgb(rescale(qRed(p), bits[0]), rescale(qGreen(p), bits[1]),
                                rescale(qBlue(p), bits[2])));
        }
    }
    return image;
}

class GoodFileTest : public testing::TestWithParam<GoodCase>
{};

TEST_P(GoodFileTest, GivesTheReferenceColours)
{
    const GoodCase &c = GetParam();
    const std::string file = c.file;
    std::unique_ptr<RowSource> source = OpenBmp(SuitePath("g/" + file));
    // Only the start of the name counts, so "rgb16-565pal.bmp" and "rgb24pal.bmp" are expected as
    // Rgb24 with an empty palette.
    const bool indexed = file.starts_with("pal");
    EXPECT_EQ(source->format(), indexed ? PixelFormat::Indexed8 : PixelFormat::Rgb24);
    EXPECT_EQ(source->palette().isEmpty(), !indexed);
    EXPECT_EQ(source->isTwoColour(), file.starts_with("pal1"));
    const QImage image = ReadAll(*source);
    EXPECT_EQ(FirstDifference(image, QtOracle(c)), "");
    // These two pixels do not depend on the rescaling in QtOracle, so a mistake shared by the
    // reader and that formula would still show. Plain shifting would give 248 here for a full
    // 5-bit channel.
    if (c.qtShiftedBits[0] != 0) {
        EXPECT_EQ(image.pixel(31, 0), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    }
}

// CutCases walks this table too, so a file added here is also tested in its shortened forms.
// Entries without bit widths get zeros and are compared with Qt's values as they are.
const GoodCase kGoodFiles[] = {
    {"pal1.bmp"},
    {"pal1bg.bmp"},
    {"pal1wb.bmp"},
    {"pal4.bmp"},
    {"pal4gs.bmp"},
    {"pal4rle.bmp"},
    {"pal8-0.bmp"},
    {"pal8.bmp"},
    {"pal8gs.bmp"},
    {"pal8nonsquare.bmp"},
    {"pal8os2.bmp"},
    {"pal8rle.bmp"},
    {"pal8topdown.bmp"},
    {"pal8v4.bmp"},
    {"pal8v5.bmp"},
    {"pal8w124.bmp"},
    {"pal8w125.bmp"},
    {"pal8w126.bmp"},
    {"rgb16-565.bmp", {5, 6, 5}},
    {"rgb16-565pal.bmp", {5, 6, 5}},
    {"rgb16.bmp", {5, 5, 5}},
    {"rgb16bfdef.bmp", {5, 5, 5}},
    {"rgb24.bmp"},
    {"rgb24pal.bmp"},
    {"rgb32.bmp"},
    {"rgb32bf.bmp"},
    {"rgb32bfdef.bmp"},
};

INSTANTIATE_TEST_SUITE_P(Suite, GoodFileTest, testing::ValuesIn(kGoodFiles),
                         [](const auto &info) { return TestName(info.param.file); });

// ---- Bad files fail at opening.

class BadFileTest : public testing::TestWithParam<const char *>
{};

// EXPECT_THROW accepts EngineError and types derived from it; another exception type fails the
// test just as a successful opening does.
TEST_P(BadFileTest, FailsAtOpening)
{
    EXPECT_THROW(OpenBmp(SuitePath(std::string("b/") + GetParam())), EngineError);
}

INSTANTIATE_TEST_SUITE_P(Suite, BadFileTest,
                         testing::Values("badbitcount.bmp", "badbitssize.bmp", "baddens1.bmp",
                                         "baddens2.bmp", "badfilesize.bmp", "badheadersize.bmp",
                                         "badpalettesize.bmp", "badplanes.bmp", "badrle.bmp",
                                         "badrle4.bmp", "badrle4bis.bmp", "badrle4ter.bmp",
                                         "badrlebis.bmp", "badrleter.bmp", "badwidth.bmp",
                                         "pal8badindex.bmp", "reallybig.bmp", "rgb16-880.bmp",
                                         "rletopdown.bmp", "shortfile.bmp"),
                         [](const auto &info) { return TestName(info.param); });

// ---- Questionable files either open and give all their rows, or fail at opening.

struct QuestionableCase
{
    const char *file;
    // True asks for a successful opening and a full read; false asks for an EngineError from
    // OpenBmp.
    bool opens;
};

void PrintTo(const QuestionableCase &c, std::ostream *os)
{
    *os << "q/" << c.file << (c.opens ? " opens" : " fails");
}

class QuestionableFileTest : public testing::TestWithParam<QuestionableCase>
{};

// For files that open, this checks the size and that all rows arrive, not the colours.
// TwinFileTest compares the colours of those that have a counterpart among the good files.
TEST_P(QuestionableFileTest, OpensWholeOrFailsAtOpening)
{
    const QString path = SuitePath(std::string("q/") + GetParam().file);
    if (!GetParam().opens) {
        EXPECT_THROW(OpenBmp(path), EngineError);
        return;
    }
    // An exception here leaves the test body and is reported as a failure, so it needs no check of
    // its own.
    std::unique_ptr<RowSource> source = OpenBmp(path);
    EXPECT_EQ(source->width(), 127);
    EXPECT_EQ(source->height(), 64);
    EXPECT_NO_THROW(ReadAll(*source));
}

// Refused: Huffman, RLE24, JPEG and PNG data, 64 bits a pixel.
const QuestionableCase kQuestionableFiles[] = {
    {"pal1huffmsb.bmp", false},   {"pal1p1.bmp", true},        {"pal2.bmp", true},
    {"pal2color.bmp", true},      {"pal4rlecut.bmp", true},    {"pal4rletrns.bmp", true},
    {"pal8offs.bmp", true},       {"pal8os2-hs.bmp", true},    {"pal8os2-sz.bmp", true},
    {"pal8os2sp.bmp", true},      {"pal8os2v2-16.bmp", true},  {"pal8os2v2-40sz.bmp", true},
    {"pal8os2v2-sz.bmp", true},   {"pal8os2v2.bmp", true},     {"pal8oversizepal.bmp", true},
    {"pal8rlecut.bmp", true},     {"pal8rletrns.bmp", true},   {"rgb16-231.bmp", true},
    {"rgb16-3103.bmp", true},     {"rgb16faketrns.bmp", true}, {"rgb24jpeg.bmp", false},
    {"rgb24largepal.bmp", true},  {"rgb24lprof.bmp", true},    {"rgb24png.bmp", false},
    {"rgb24prof.bmp", true},      {"rgb24prof2.bmp", true},    {"rgb24rle24.bmp", false},
    {"rgb32-111110.bmp", true},   {"rgb32-7187.bmp", true},    {"rgb32-xbgr.bmp", true},
    {"rgb32fakealpha.bmp", true}, {"rgb32h52.bmp", true},      {"rgba16-1924.bmp", true},
    {"rgba16-4444.bmp", true},    {"rgba16-5551.bmp", true},   {"rgba32-1.bmp", true},
    {"rgba32-1010102.bmp", true}, {"rgba32-2.bmp", true},      {"rgba32-61754.bmp", true},
    {"rgba32-81284.bmp", true},   {"rgba32abf.bmp", true},     {"rgba32h56.bmp", true},
    {"rgba64.bmp", false},
};

INSTANTIATE_TEST_SUITE_P(Suite, QuestionableFileTest, testing::ValuesIn(kQuestionableFiles),
                         [](const auto &info) { return TestName(info.param.file); });

// Questionable files that store a good file's picture another way decode to its pixels.
class TwinFileTest : public testing::TestWithParam<std::tuple<const char *, const char *>>
{};

// The first name is looked up in q/ and the second in g/, so their order in the tuple matters. The
// comparison ignores alpha, which is why "rgba16-5551.bmp" can be matched with "rgb16.bmp".
TEST_P(TwinFileTest, MatchesItsGoodTwin)
{
    const auto [file, twin] = GetParam();
    EXPECT_EQ(FirstDifference(ReadAll(SuitePath(std::string("q/") + file)),
                              ReadAll(SuitePath(std::string("g/") + twin))),
              "");
}

// Tests are named after the questionable file, because the good twin repeats: "pal8.bmp" alone
// serves four pairs, and GoogleTest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(
    Suite, TwinFileTest,
    testing::Values(
        std::tuple("pal8os2sp.bmp", "pal8os2.bmp"), std::tuple("pal8os2-hs.bmp", "pal8os2.bmp"),
        std::tuple("pal8os2v2-16.bmp", "pal8.bmp"), std::tuple("pal8os2v2.bmp", "pal8.bmp"),
        std::tuple("pal8offs.bmp", "pal8.bmp"), std::tuple("pal8oversizepal.bmp", "pal8.bmp"),
        std::tuple("rgb16faketrns.bmp", "rgb16.bmp"), std::tuple("rgba16-5551.bmp", "rgb16.bmp"),
        std::tuple("rgb24largepal.bmp", "rgb24.bmp"), std::tuple("rgb32fakealpha.bmp", "rgb32.bmp"),
        std::tuple("rgb32-xbgr.bmp", "rgb32.bmp"), std::tuple("rgb32h52.bmp", "rgb32.bmp")),
    [](const auto &info) { return TestName(std::get<0>(info.param)); });

// ---- Good files cut short fail at opening, whether or not their size fields were made to fit.

enum class Cut { ToQuarter, LastByte };

struct CutCase
{
    const char *file;
    Cut cut;
    bool sizeFieldsFit; // the file and image size fields rewritten to match the cut
};

void PrintTo(const CutCase &c, std::ostream *os)
{
    *os << "g/" << c.file << (c.cut == Cut::ToQuarter ? " cut to 25 %" : " without its last byte")
        << (c.sizeFieldsFit ? ", size fields fitted" : "");
}

// TempFolder is a base class here, so each test instance gets its own folder and can call write
// directly.
class CutFileTest : public testing::TestWithParam<CutCase>, public TempFolder
{};

TEST_P(CutFileTest, FailsAtOpening)
{
    QFile original(SuitePath(std::string("g/") + GetParam().file));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray data = original.readAll();
    // The quarter is rounded down. Removing a single byte is the tightest case: it shows that the
    // reader compares the exact amount of data needed, not an approximate one.
    data.truncate(GetParam().cut == Cut::ToQuarter ? data.size() / 4 : data.size() - 1);
    // With the file size rewritten and the image size set to 0, those fields no longer betray the
    // cut. The reader then has to find the shortage from the dimensions or from the compressed
    // data itself.
    if (GetParam().sizeFieldsFit) {
        Poke32(data, kBfSizeOffset, std::uint32_t(data.size()));
        Poke32(data, kBiSizeImageOffset, 0);
    }
    EXPECT_THROW(OpenBmp(write(QStringLiteral("cut.bmp"), data)), EngineError);
}

// Builds the cross product of files, cuts and size-field handling. The 27 good files give 108
// combinations, and leaving out the two fitted ones of "pal8os2.bmp" makes 106 cases.
std::vector<CutCase> CutCases()
{
    std::vector<CutCase> cases;
    for (const GoodCase &good : kGoodFiles) {
        for (Cut cut : {Cut::ToQuarter, Cut::LastByte}) {
            for (bool fit : {false, true}) {
                if (!(fit && std::string(good.file) == "pal8os2.bmp")) // no size fields to fit
                    cases.push_back({good.file, cut, fit});
            }
        }
    }
    return cases;
}

// The suffixes keep the variants of one file apart, as in "pal1_bmp_quarter_fitted" and
// "pal1_bmp_lastbyte".
INSTANTIATE_TEST_SUITE_P(Suite, CutFileTest, testing::ValuesIn(CutCases()), [](const auto &info) {
    const CutCase &c = info.param;
    return TestName(c.file) + (c.cut == Cut::ToQuarter ? "_quarter" : "_lastbyte") +
           (c.sizeFieldsFit ? "_fitted" : "");
});

// ---- Rows come top first, whichever way they are stored.

TEST(TopDownTest, SuitePairGivesTheSameRows)
{
    // Palettes and raw indices are compared separately. Comparing resolved colours would miss a
    // row whose indices differ but happen to name equal colours.
    std::unique_ptr<RowSource> bottomUp = OpenBmp(SuitePath("g/pal8.bmp"));
    std::unique_ptr<RowSource> topDown = OpenBmp(SuitePath("g/pal8topdown.bmp"));
    EXPECT_EQ(topDown->palette(), bottomUp->palette());
    EXPECT_EQ(RawRows(*topDown), RawRows(*bottomUp));
}

class TopDownBitCountTest : public testing::TestWithParam<int>, public TempFolder
{};

// Three rows of three pixels, each pixel's bytes distinct, stored both ways.
TEST_P(TopDownBitCountTest, GivesTheSameRowsAsBottomUp)
{
    const int bytes = GetParam() / 8;
    std::vector<QByteArray> rows(3);
    for (int y = 0; y < 3; ++y) {
        // A row has at most 12 bytes (three pixels of 32 bits), so steps of 16 keep the rows'
        // values apart: 1 to 12, 17 to 28 and 33 to 44. A swapped row or byte therefore cannot go
        // unnoticed.
        for (int i = 0; i < 3 * bytes; ++i)
            rows[y].append(char(16 * y + i + 1));
    }
    // A negative height marks a bitmap stored from the top, so the rows go in as they are. The
    // bottom-up file below has a positive height and the same rows reversed.
    BmpFields fields{.width = 3, .height = -3, .bitCount = GetParam(), .pixels = PadRows(rows)};
    if (GetParam() == 8)
        fields.palette = Greys();
    const QString topDown = write(QStringLiteral("topdown.bmp"), BuildBmp(fields));
    fields.height = 3;
    fields.pixels = PadRows({rows[2], rows[1], rows[0]});
    const QString bottomUp = write(QStringLiteral("bottomup.bmp"), BuildBmp(fields));
    const std::vector<QByteArray> expected = RawRows(*OpenBmp(bottomUp));
    EXPECT_EQ(RawRows(*OpenBmp(topDown)), expected);
    // Guards the comparison above: if the top and bottom rows were equal, a reader that ignored
    // the storage order would pass too.
    EXPECT_NE(expected[0], expected[2]);
}

INSTANTIATE_TEST_SUITE_P(Crafted, TopDownBitCountTest, testing::Values(8, 16, 24, 32),
                         [](const auto &info) { return std::to_string(info.param) + "bits"; });

// ---- Pictures beyond the pixel limit fail before anything the size of the picture is made.

struct LimitCase
{
    const char *name;
    int width;
    // Negative for a picture stored from the top; the limit has to apply to its magnitude.
    int height;
    bool opens;
};

void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.width << " x " << c.height;
}

class PixelLimitTest : public testing::TestWithParam<LimitCase>, public TempFolder
{};

// An 8-bit header with its colour table and no pixel data: the message tells that the limit,
// checked first, refused it. A picture at the limit gets its raster as a hole in a sparse file.
TEST_P(PixelLimitTest, RefusesPicturesBeyondTheLimit)
{
    const LimitCase &c = GetParam();
    QByteArray data =
        BuildBmp({.width = c.width, .height = c.height, .bitCount = 8, .palette = Greys()});
    const QString path = write(QStringLiteral("big.bmp"), data);
    if (c.opens) {
        // The product is widened to 64 bits before the multiplication. A width of 16384 is a
        // multiple of four, so rows need no padding in this sum. std::abs is reached only for
        // cases that open, so INT_MIN, which has no positive int counterpart, stays away from it.
        const qint64 size = data.size() + qint64(c.width) * std::abs(c.height);
        // The declared size has to agree with the enlarged file, so the header is patched and
        // written again before the resize adds the raster.
        Poke32(data, kBfSizeOffset, std::uint32_t(size));
        write(QStringLiteral("big.bmp"), data);
        ASSERT_TRUE(QFile::resize(path, size));
        EXPECT_EQ(OpenBmp(path)->height(), std::abs(c.height));
        return;
    }
    // The exception is caught by hand because its text matters: these files also lack their
    // pixels, so an EngineError alone would not prove that the limit was the cause.
    try {
        OpenBmp(path);
        FAIL() << "opened";
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("pixel limit"))) << e.what();
    }
}

// 16384 * 16384 is 2^28 pixels, the largest size expected to open, and one more row is refused.
// 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would slip past a check done in that
// width. INT_MIN cannot be negated as an int.
INSTANTIATE_TEST_SUITE_P(Crafted, PixelLimitTest,
                         testing::Values(LimitCase{"at_limit", 16384, 16384, true},
                                         LimitCase{"at_limit_top_down", 16384, -16384, true},
                                         LimitCase{"one_row_more", 16384, 16385, false},
                                         LimitCase{"one_row_more_top_down", 16384, -16385, false},
                                         LimitCase{"wide_and_short", 1 << 29, 1, false},
                                         LimitCase{"product_beyond_32_bits", 65536, 65536, false},
                                         LimitCase{"lowest_height", 1, INT_MIN, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Channels scale to 8 bits as v * 255 / max, rounded.

struct ScalingCase
{
    const char *name;
    int bitCount;
    std::vector<std::uint32_t> masks; // empty: the default layout, no bit fields
    // The stored value as a number; the test writes it out low byte first.
    std::uint32_t pixel;
    QRgb expected;
};

void PrintTo(const ScalingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChannelScalingTest : public testing::TestWithParam<ScalingCase>, public TempFolder
{};

// Writes a picture holding a single pixel value and checks the colour that comes out, so each case
// tests one set of masks and one rounding.
TEST_P(ChannelScalingTest, RoundsToTheNearestLevel)
{
    const ScalingCase &c = GetParam();
    QByteArray pixel;
    // BMP pixels are little-endian: 0x8f73 is stored as 73 8f.
    for (int i = 0; i < c.bitCount / 8; ++i)
        pixel.append(char((c.pixel >> (8 * i)) & 0xff));
    // Four masks need the alpha bit-field compression after a 40-byte header.
    const std::uint32_t compression = c.masks.empty() ? 0 : c.masks.size() == 4 ? 6 : 3;
    const BmpFields fields{.bitCount = c.bitCount,
                           .compression = compression,
                           .masks = c.masks,
                           .pixels = PadRows({pixel})};
    const QImage image = ReadAll(write(QStringLiteral("pixel.bmp"), BuildBmp(fields)));
    EXPECT_EQ(image.pixel(0, 0) & 0xffffff, c.expected & 0xffffff);
}

// In "rgb565_levels", red 16 of 31 gives 131.6, so 132, green 32 of 63 gives 129.5, so 130, and
// blue 1 of 31 gives 8.2, so 8. In "rgb231", 0x2b holds red 2 of 3, green 5 of 7 and blue 1 of 1,
// hence 170, 182 and 255. The 18-bit green, 2^17 of 2^18 - 1, lies just above 127.5 and rounds to
// 128; its product with 255 still fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Crafted, ChannelScalingTest,
    testing::Values(
        ScalingCase{"rgb555_white", 16, {}, 0x7fff, qRgb(255, 255, 255)},
        ScalingCase{"rgb555_top_bit_ignored", 16, {}, 0x8000 | 1 << 10, qRgb(8, 0, 0)},
        ScalingCase{
            "rgb565_levels", 16, {0xf800, 0x7e0, 0x1f}, 16 << 11 | 32 << 5 | 1, qRgb(132, 130, 8)},
        ScalingCase{"rgb444_with_alpha_ignored",
                    16,
                    {0xf00, 0xf0, 0xf, 0xf000},
                    0x8f73,
                    qRgb(255, 119, 51)},
        ScalingCase{"rgb231", 16, {0x30, 0xe, 0x1}, 0x2b, qRgb(170, 182, 255)},
        ScalingCase{"bgr888_default", 32, {}, 0xff123456, qRgb(0x12, 0x34, 0x56)},
        ScalingCase{
            "xbgr888_bit_fields", 32, {0xff, 0xff00, 0xff0000}, 0x00563412, qRgb(0x12, 0x34, 0x56)},
        ScalingCase{"rgb101010",
                    32,
                    {0x3ff00000, 0xffc00, 0x3ff},
                    512u << 20 | 1023u << 10,
                    qRgb(128, 255, 0)},
        ScalingCase{"rgb7_18_7_wide_green",
                    32,
                    {0xfe000000, 0x1ffff80, 0x7f},
                    64u << 25 | (1u << 17) << 7 | 1,
                    qRgb(129, 128, 2)}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Crafted faults the suite lacks, and edge cases that must still open.

struct CraftedCase
{
    const char *name;
    BmpFields fields;
    bool opens;
    // Runs on the finished bytes, for faults placed after BuildBmp has laid out the file. It is a
    // plain function pointer, so the lambdas in the table cannot capture anything.
    void (*patch)(QByteArray &) = nullptr;
};

void PrintTo(const CraftedCase &c, std::ostream *os)
{
    *os << c.name;
}

class CraftedFileTest : public testing::TestWithParam<CraftedCase>, public TempFolder
{};

// Cases that must open are also read to the end, while the others have to fail in OpenBmp itself.
TEST_P(CraftedFileTest, OpensWholeOrFailsAtOpening)
{
    QByteArray data = BuildBmp(GetParam().fields);
    if (GetParam().patch)
        GetParam().patch(data);
    const QString path = write(QStringLiteral("crafted.bmp"), data);
    if (GetParam().opens)
        EXPECT_NO_THROW(ReadAll(path));
    else
        EXPECT_THROW(OpenBmp(path), EngineError);
}

// Indices 0 and 1 are valid and 2 is the first one beyond the table. Objects in one source file
// are initialised in order of definition, so this table and the row below have to stay above
// kCraftedFiles, which copies them.
const std::vector<QRgb> kTwoColours{qRgb(255, 0, 0), qRgb(0, 255, 0)};
const QByteArray kRle8Row = QByteArray::fromHex("0201"
                                                "0000"); // two pixels of 1, end of line

// The overlapping masks share bit 0x0800, and 0x1d lacks bit 1 between set bits. In the padding
// case, 0x7f has a clear top bit, the single pixel, and its set bits are padding. The odd RLE4 run
// 01 12 draws one pixel of index 1, so its second nibble, 2, must not be checked against the
// table. The absolute run 00 04 puts four pixels into a row of three.
const CraftedCase kCraftedFiles[] = {
    {"bit_fields_on_24_bits",
     {.bitCount = 24,
      .compression = 3,
      .masks = {0xff0000, 0xff00, 0xff},
      .pixels = PadRows({"abc"})},
     false},
    {"rle8_on_4_bits",
     {.bitCount = 4,
      .compression = 1,
      .palette = kTwoColours,
      .pixels = QByteArray::fromHex("01010001")},
     false},
    {"rle4_on_8_bits",
     {.bitCount = 8,
      .compression = 2,
      .palette = kTwoColours,
      .pixels = QByteArray::fromHex("01010001")},
     false},
    {"overlapping_masks",
     {.bitCount = 16, .compression = 3, .masks = {0xf800, 0x0fe0, 0x1f}, .pixels = PadRows({"ab"})},
     false},
    {"mask_with_a_gap",
     {.bitCount = 16, .compression = 3, .masks = {0xf800, 0x7e0, 0x1d}, .pixels = PadRows({"ab"})},
     false},
    {"mask_beyond_16_bits",
     {.bitCount = 16,
      .compression = 3,
      .masks = {0x1f0000, 0x7e0, 0x1f},
      .pixels = PadRows({"ab"})},
     false},
    {"pixel_offset_past_the_end",
     {.pixels = PadRows({"abc"})},
     false,
     [](QByteArray &data) {
         // One byte beyond the end of the file, so no pixel data can start there.
         Poke32(data, kBfOffBitsOffset, std::uint32_t(data.size() + 1));
     }},
    {"pixel_offset_inside_the_header",
     {.pixels = PadRows({"abc"})},
     false,
     [](QByteArray &data) {
         // The 14-byte file header and a 40-byte info header end at byte 54, so 50 points into the
         // latter.
         Poke32(data, kBfOffBitsOffset, 50);
     }},
    {"declared_table_overlaps_pixels",
     {.bitCount = 8, .palette = kTwoColours, .pixels = PadRows({"\x01"})},
     false,
     [](QByteArray &data) {
         // This is the header's count of colours used. Three are declared but two are stored, so
         // the table would run four bytes into the pixels.
         Poke32(data, 46, 3);
     }},
    {"index_beyond_table_in_top_row",
     {.width = 3,
      .height = 2,
      .bitCount = 8,
      .palette = kTwoColours,
      .pixels = PadRows({QByteArray::fromHex("000101"), QByteArray::fromHex("000102")})},
     false},
    {"padding_bits_are_not_indices",
     {.width = 1, .bitCount = 1, .palette = {qRgb(1, 2, 3)}, .pixels = PadRows({"\x7f"})},
     true},
    {"rle_index_beyond_table",
     {.width = 2,
      .bitCount = 8,
      .compression = 1,
      .palette = kTwoColours,
      .pixels = QByteArray::fromHex("0202"
                                    "0001")},
     false},
    {"rle_without_end_of_bitmap",
     {.width = 2,
      .height = 2,
      .bitCount = 8,
      .compression = 1,
      .palette = kTwoColours,
      .pixels = kRle8Row + kRle8Row},
     false},
    {"rle_end_of_line_after_the_last_row",
     {.width = 2,
      .height = 2,
      .bitCount = 8,
      .compression = 1,
      .palette = kTwoColours,
      .pixels = kRle8Row + kRle8Row + QByteArray::fromHex("0001")},
     true},
    {"rle_end_of_line_beyond_the_picture",
     {.width = 2,
      .height = 1,
      .bitCount = 8,
      .compression = 1,
      .palette = kTwoColours,
      .pixels = kRle8Row + QByteArray::fromHex("0000"
                                               "0001")},
     false},
    {"rle4_odd_run_ignores_its_spare_nibble",
     {.width = 3,
      .bitCount = 4,
      .compression = 2,
      .palette = kTwoColours,
      .pixels = QByteArray::fromHex("0112"
                                    "0001")},
     true},
    {"rle4_absolute_run_past_the_row",
     {.width = 3,
      .bitCount = 4,
      .compression = 2,
      .palette = kTwoColours,
      .pixels = QByteArray::fromHex("00041010"
                                    "0001")},
     false},
};

INSTANTIATE_TEST_SUITE_P(Crafted, CraftedFileTest, testing::ValuesIn(kCraftedFiles),
                         [](const auto &info) { return std::string(info.param.name); });

#ifdef Q_OS_UNIX
// What is not a regular file fails at once: opening a named pipe would wait for a writer.
TEST(NotAFileTest, FailsWithoutWaiting)
{
    TempFolder dir;
    const QString pipe = dir.path(QStringLiteral("pipe.bmp"));
    // Stops the test if the pipe is not there, since opening a missing file also throws and would
    // hide the case being tested.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_THROW(OpenBmp(pipe), EngineError);
    EXPECT_THROW(OpenBmp(dir.path()), EngineError);
    EXPECT_THROW(OpenBmp(dir.path(QStringLiteral("missing.bmp"))), EngineError);
}
#endif

// RLE data may skip pixels with a delta or an early end of line; those take index 0.
TEST(RleTest, PixelsLeftUnsetTakeIndexZero)
{
    TempFolder sandbox;
    // Bottom row: one pixel, then end of line; top row: a delta of one to the right, one pixel.
    const BmpFields fields{.width = 3,
                           .height = 2,
                           .bitCount = 8,
                           .compression = 1,
                           .palette = kTwoColours,
                           .pixels = QByteArray::fromHex("0101"
                                                         "0000"
                                                         "00020100"
                                                         "0101"
                                                         "0001")};
    std::unique_ptr<RowSource> source =
        OpenBmp(sandbox.write(QStringLiteral("rle.bmp"), BuildBmp(fields)));
    // Rows come top first, so the row stored second is listed first. Its delta leaves x = 0 unset,
    // and the pixel lands at x = 1.
    EXPECT_EQ(RawRows(*source), (std::vector<QByteArray>{QByteArray::fromHex("000100"),
                                                         QByteArray::fromHex("010000")}));
}

// ---- RLE pictures are decoded a band of rows at a time, each from where the data reach it.

constexpr int kWideRle = 400000; // two rows a band

// One RLE8 run covers at most 255 pixels, so longer counts are split: 400000 becomes 1568 runs of
// 255 and one of 160. A count of zero gives no data, and the caller adds the end-of-line codes.
QByteArray EncodedRuns(int index, int count)
{
    QByteArray data;
    for (; count > 0; count -= 255)
        data += char(std::min(count, 255)) + QByteArray(1, char(index));
    return data;
}

// The counts together must not exceed kWideRle, or the row would come out longer than the picture
// is wide.
QByteArray Row(std::vector<std::pair<int, int>> runs) // (index, count) from x = 0, then zeros
{
    QByteArray row;
    for (const auto &[index, count] : runs)
        row += QByteArray(count, char(index));
    return row + QByteArray(kWideRle - row.size(), '\0');
}

// Checks that a later band starts at the right place in the data, even when a delta has jumped
// over rows that hold no data of their own.
TEST(RleTest, BandsResumeWhereTheDataReachThem)
{
    TempFolder sandbox;
    const QByteArray endOfLine = QByteArray::fromHex("0000");
    // Stored from the bottom: a full row; five pixels, then a delta over two whole bands into the
    // middle of a row; a full row; one pixel and the end of the bitmap.
    const QByteArray data = EncodedRuns(1, kWideRle) + endOfLine + EncodedRuns(3, 5) +
                            QByteArray::fromHex("00020a03") + EncodedRuns(1, 3) + endOfLine +
                            EncodedRuns(2, kWideRle) + endOfLine + EncodedRuns(3, 1) +
                            QByteArray::fromHex("0001");
    const std::vector<QRgb> colours{qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0),
                                    qRgb(0, 0, 255)};
    const BmpFields fields{.width = kWideRle,
                           .height = 7,
                           .bitCount = 8,
                           .compression = 1,
                           .palette = colours,
                           .pixels = data};
    std::unique_ptr<RowSource> source =
        OpenBmp(sandbox.write(QStringLiteral("wide.bmp"), BuildBmp(fields)));
    // Listed from the top, the reverse of the stored order. After five pixels, the delta of 10
    // right and 3 up leads to x = 15 in the fifth row from the bottom, which explains the 15 zeros
    // before the run of three. The two rows it passes over stay zero.
    const std::vector<QByteArray> expected{
        Row({{3, 1}}), Row({{2, kWideRle}}), Row({{0, 15}, {1, 3}}), Row({}),
        Row({}),       Row({{3, 5}}),        Row({{1, kWideRle}})};
    const std::vector<QByteArray> rows = RawRows(*source);
    ASSERT_EQ(rows.size(), expected.size());
    // Compared inside EXPECT_TRUE, so a failure reports the row number instead of printing 400000
    // bytes twice.
    for (std::size_t y = 0; y < rows.size(); ++y)
        EXPECT_TRUE(rows[y] == expected[y]) << "row " << y;
}

// Five correct rows come before each faulty ending, which belongs to the sixth and top row. No row
// is read, so opening has to check the data right to the end.
TEST(RleTest, AFaultInTheLastBandFailsAtOpening)
{
    TempFolder sandbox;
    // With two colours, index 3 is out of range. The second ending finishes the sixth row and then
    // draws into a seventh. The third draws a pixel, and the data then stop without an end code.
    std::vector<QByteArray> endings{QByteArray::fromHex("0103"
                                                        "0001"), // index beyond the table
                                    QByteArray::fromHex("0101"
                                                        "0000"
                                                        "0101"
                                                        "0001"),  // past the top
                                    QByteArray::fromHex("0101")}; // no end of bitmap
    for (const QByteArray &ending : endings) {
        QByteArray data;
        for (int row = 0; row < 5; ++row)
            data += EncodedRuns(1, kWideRle) + QByteArray::fromHex("0000");
        const BmpFields fields{.width = kWideRle,
                               .height = 6,
                               .bitCount = 8,
                               .compression = 1,
                               .palette = kTwoColours,
                               .pixels = data + ending};
        // The ending is added in hex, because a failure inside the loop would not otherwise tell
        // which of them was accepted.
        EXPECT_THROW(OpenBmp(sandbox.write(QStringLiteral("late.bmp"), BuildBmp(fields))),
                     EngineError)
            << ending.toHex().constData();
    }
}

} // namespace
