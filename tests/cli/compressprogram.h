/*
 * Gives command-line tests a fixture that lays out files in a temporary folder, runs the compress
 * program on them and hands back an Outcome with its exit code and output. A test writes its files
 * first, then runs the program, then reads the files back, all through the fixture's own m_dir.
 * Two routes run side by side: QString names go with run(), and names as raw bytes go with
 * runWithBytes(), for names that are not valid UTF-8. The build has to define
 * CORVANE_COMPRESS_PROGRAM as a string literal naming the program.
 */
#pragma once

// The built program run on a sandbox of small pictures made by the tests.

#include "tests/common/tempfolder.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A picture of one colour in `format`, as a file would hold it.
inline QByteArray encoded(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

struct Outcome
{
    // -1 stands for a run without an exit code of its own, such as one ended by a signal.
    int exitCode = -1;
    QStringList lines; // standard output
    QString errors;    // standard error

    QStringList errorLines() const
    {
        // Splitting an empty text still gives one empty string, so last() has an element to look
        // at. That one, or the empty piece after a final newline, is dropped: "a\n" gives just
        // "a".
        QStringList all = errors.split(u'\n');
        if (all.last().isEmpty())
            all.removeLast();
        return all;
    }
};

// The messages the tests compare are the English ones, whatever language the session speaks.
inline QProcessEnvironment englishEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the other LC_ variables, and its UTF-8 encoding matches the
    // decoding in run().
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LANGUAGE"));
    return environment;
}

// A sandbox of small pictures, and the built program run on them in it.
class CompressProgram : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.path(name); }

    void picture(const QString &name, const char *format, QSize size = {16, 12}) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes
        // on.
        ASSERT_TRUE(image.save(path(name), format)) << name.toStdString();
    }

    void file(const QString &name, const QByteArray &bytes) const { m_dir.write(name, bytes); }
    QByteArray bytes(const QString &name) const { return m_dir.read(name); }

    Outcome run(const QStringList &arguments,
                const QProcessEnvironment &environment = englishEnvironment(),
                const QByteArray &input = {})
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CORVANE_COMPRESS_PROGRAM), arguments);
        process.write(input);
        // Closing the channel lets a program that reads standard input see its end, even when
        // `input` is empty, instead of waiting for more.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        Outcome outcome;
        // After a crash exitCode() has no meaning, so -1 is reported instead.
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
        if (outcome.lines.last().isEmpty())
            outcome.lines.removeLast();
        outcome.errors = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

    static QStringList succeeded(const QString &shown)
    {
        // The two lines expected for one picture, in order; tests join these lists to compare the
        // whole output, so the order of the pictures counts too.
        return {"正在压缩" + shown + "...", shown + "压缩成功"};
    }

    // Names as bytes, written past Qt, whose own conversion of a path turns every byte that is
    // not UTF-8 into U+FFFD.
    std::string native(const std::string &name) const { return m_dir.native(name).string(); }

    void rawFile(const std::string &name, const QByteArray &bytes) const
    {
        std::filesystem::create_directories(m_dir.native(name).parent_path());
        std::ofstream(native(name), std::ios::binary).write(bytes.constData(), bytes.size());
    }

    QByteArray rawBytes(const std::string &name) const
    {
        std::ifstream in(native(name), std::ios::binary);
        return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    std::vector<std::string> rawEntries(const std::string &folder) const
    {
        std::vector<std::string> names;
        DIR *dir = opendir(native(folder).c_str());
        while (const dirent *entry = dir ? readdir(dir) : nullptr) {
            // Skips "." and ".." and with them every hidden file, so a leftover with a dot name
            // does not show here. A folder that cannot be opened gives an empty list.
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        if (dir)
            closedir(dir);
        // readdir promises no order; sorting by bytes lets tests compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The program run with its arguments as bytes, which QProcess would convert too.
    Outcome runWithBytes(const std::vector<std::string> &arguments)
    {
        int output[2];
        if (pipe(output) != 0)
            return {};
        const pid_t child = fork();
        if (child == 0) {
            // Only standard output is captured: error output goes to the test's own, and `errors`
            // stays empty. The child also keeps the test's working directory and environment,
            // unlike in run().
            dup2(output[1], STDOUT_FILENO);
            close(output[0]);
            close(output[1]);
            std::vector<char *> argv{const_cast<char *>(CORVANE_COMPRESS_PROGRAM)};
            for (const std::string &argument : arguments)
                argv.push_back(const_cast<char *>(argument.c_str()));
            argv.push_back(nullptr);
            execv(CORVANE_COMPRESS_PROGRAM, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stream buffers
            // copied from the test process, and the test sees code 127.
            _exit(127);
        }
        // The parent must close its own writing end, or read() below would never meet the end of
        // the output.
        close(output[1]);
        QByteArray text;
        char buffer[4096];
        for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        close(output[0]);
        int status = 0;
        Outcome outcome;
        // Waiting comes after the reading, since a child blocked on a full pipe would never exit.
        // If fork failed, the code stays -1.
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        // Unlike run(), this drops blank lines anywhere in the output, not just the last one.
        outcome.lines = QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
        return outcome;
    }

private:
    TempFolder m_dir;
};
