// Pictures of the other formats on the command line: what a folder scan adds, where the results
// go, and what is never overwritten.

#include "compressprogram.h"

#include <QCoreApplication>

namespace {

// JPEG data opens with the marker FF D8, and the FF of the next marker follows; a PNG or BMP
// signature does not match.
bool isJpeg(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

TEST_F(CompressProgram, FolderScansAddOtherFormatsOnlyWhenAskedAfterJpegAndBmp)
{
    // Two equal trees, because the first run rewrites the pictures it compresses and the second
    // needs untouched ones.
    for (const char *tree : {"plain", "tree"}) {
        picture(QStringLiteral("%1/c.png").arg(tree), "PNG");
        picture(QStringLiteral("%1/sub/d.PNG").arg(tree), "PNG");
        picture(QStringLiteral("%1/b.bmp").arg(tree), "BMP");
        picture(QStringLiteral("%1/a.jpg").arg(tree), "JPEG");
    }
    const QByteArray png = bytes("tree/c.png");

    const Outcome plain = run({"--no-backup", path("plain")});
    // The PNG files are absent from the counts as well: the scan passes over them and does not
    // report them as failed or unhandled.
    EXPECT_EQ(plain.lines, QStringList{"准备压缩"} + succeeded(path("plain/a.jpg")) +
                               succeeded(path("plain/b.bmp")) +
                               QStringList{"成功：2个；失败：0未处理：0"});
    EXPECT_FALSE(QFile::exists(path("plain/c.jpg")));

    const Outcome asked = run({"--formats", "png", path("tree")});
    EXPECT_EQ(asked.exitCode, 0) << asked.errors.toStdString();
    // c.png comes after b.bmp because the added formats follow JPEG and BMP. d.PNG shows that the
    // case of the suffix does not matter.
    EXPECT_EQ(asked.lines, QStringList{"准备压缩"} + succeeded(path("tree/a.jpg")) +
                               succeeded(path("tree/b.bmp")) + succeeded(path("tree/c.png")) +
                               succeeded(path("tree/sub/d.PNG")) +
                               QStringList{"成功：4个；失败：0未处理：0"});
    EXPECT_EQ(bytes("tree/c.png"), png) << "the picture is its own original";
    EXPECT_TRUE(isJpeg(bytes("tree/c.jpg")));
    EXPECT_TRUE(isJpeg(bytes("tree/sub/d.jpg")));
    // No backup is made although --no-backup is not given, since the result goes to c.jpg and
    // c.png is left alone.
    EXPECT_FALSE(QFile::exists(path("tree/c.png.bak")));
}

// shot.png would become shot.jpg, itself a picture of the run, and is refused. logo.png and
// logo.PNG both lead to logo.jpg, so the second is refused: two "output-taken" in all, even with
// --overwrite. The file system must tell upper from lower case, or the two logos would be one
// file.
TEST_F(CompressProgram, ANameBesideThatIsAPictureOfTheRunOrAnotherResultIsRefused)
{
    picture("shot.png", "PNG");
    picture("shot.jpg", "JPEG");
    picture("logo.png", "PNG");
    picture("logo.PNG", "PNG");

    const Outcome outcome = run({"--json", "--overwrite", "--no-backup", path("shot.png"),
                                 path("shot.jpg"), path("logo.png"), path("logo.PNG")});

    EXPECT_EQ(outcome.exitCode, 1);
    const QString json = outcome.lines.join(u'\n');
    EXPECT_EQ(json.count("\"output-taken\""), 2) << json.toStdString();
    EXPECT_TRUE(isJpeg(bytes("shot.jpg")));
    EXPECT_TRUE(bytes("logo.PNG").startsWith("\x89PNG"));
    EXPECT_TRUE(isJpeg(bytes("logo.jpg")));
}

TEST_F(CompressProgram, AnExistingResultStaysUnlessOverwriteAndOutputFoldersTakeNameJpg)
{
    picture("in/shot.png", "PNG");
    // Not a picture at all, so any write over it would show in the comparison below.
    file("in/shot.jpg", "someone's file");

    const Outcome kept = run({path("in/shot.png")});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_TRUE(kept.errors.contains("the output file exists")) << kept.errors.toStdString();
    EXPECT_EQ(bytes("in/shot.jpg"), "someone's file");

    picture("more/pic.png", "PNG");
    const Outcome below = run({"-o", path("out"), "--formats", "all", path("more")});
    EXPECT_EQ(below.exitCode, 0) << below.errors.toStdString();
    EXPECT_TRUE(isJpeg(bytes("out/pic.jpg")));
    // The result lies directly in the output folder, without a "more" level, and the source folder
    // gains no file.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files), QStringList({"pic.jpg"}));
    EXPECT_EQ(QDir(path("more")).entryList(QDir::Files), QStringList({"pic.png"}));
}

// One unknown name spoils the whole list, although png is valid. Exit code 2 marks wrong usage,
// while a picture that fails gives 1.
TEST_F(CompressProgram, AnUnknownFormatIsAUsageError)
{
    picture("p.jpg", "JPEG");
    const Outcome outcome = run({"--formats", "png,gif", path("p.jpg")});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(outcome.errors.contains("--formats: unknown format 'gif'"))
        << outcome.errors.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    // Created before any test runs, because Qt looks for image plugins, such as the one for JPEG,
    // along the application's library paths.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
