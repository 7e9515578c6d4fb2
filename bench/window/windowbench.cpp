// The real window compresses every picture of a folder (keep size, no backup, no stamp) as a press
// of "压缩" does, timed; meanwhile a thread types into a line edit of the window, one key every
// 10 ms, and each key's echo is timed from the moment it was posted to the moment the line edit
// painted it: first with the window idle, then during the run. The window's resident memory is
// read before the run and after it.
//
//   bench_window FOLDER [CLI_SECONDS]   the run through, against corvane-compress's time
//   bench_window FOLDER --dialog        a message box open for 3 s, 3 s into the run: rows
//                                       finished while it is open against the 3 s before
//   bench_window FOLDER --stop          Esc 2 s into the run: how long until the last picture
//                                       is written, against the longest picture in flight
//   bench_window FOLDER --close         closing 2 s into the run, answered 停止并退出 (Enter):
//                                       how long until the window has closed
//
// With CLI_SECONDS (corvane-compress on a fresh copy of the same folder), the ratio is printed too.
// Needs a display (bench/workers.sh runs it under xvfb-run). Not part of the test suite.

#include "app/tf_compression.h"
#include "batch/batchworkers.h"
#include "filelist/filelist.h"

#include <QMessageBox>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A key press that knows when it was posted.
struct ProbeKey : QKeyEvent
{
    ProbeKey(int key, const QString &text)
        : QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text)
    {}
    Clock::time_point posted = Clock::now();
};

// Times each probe key from its posting to the next paint of the line edit.
class EchoTimer : public QObject
{
public:
    bool running = false;
    std::vector<double> idle, during; // milliseconds

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (const auto *key = dynamic_cast<const ProbeKey *>(event)) {
            if (!m_waiting) {
                m_posted = key->posted;
                m_waiting = true;
                m_running = running;
            }
        } else if (event->type() == QEvent::Paint && m_waiting) {
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - m_posted).count();
            (m_running ? during : idle).push_back(ms);
            m_waiting = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Clock::time_point m_posted;
    bool m_waiting = false;
    bool m_running = false;
};

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void printLatency(const char *what, const std::vector<double> &ms)
{
    std::printf("  echo %-7s %5zu keys: median %6.2f ms, p95 %6.2f ms, max %7.2f ms\n", what,
                ms.size(), percentile(ms, 0.5), percentile(ms, 0.95), percentile(ms, 1.0));
}

double residentMegabytes()
{
    FILE *statm = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double secondsSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Finished rows, as the status column shows them.
int finishedRows(const FileList &list)
{
    int done = 0;
    for (int row = 0; row < list.Count(); ++row)
        done += list.Status(row) != RowStatus::Ready;
    return done;
}

// The longest time one picture of the list took, as its outcome tells.
double longestPictureSeconds(const FileList &list)
{
    qint64 longest = 0;
    for (int row = 0; row < list.Count(); ++row)
        if (const CompressOutcome *outcome = list.Outcome(row))
            longest = std::max(longest, outcome->milliseconds);
    return double(longest) / 1000;
}

} // namespace

int main(int argc, char **argv)
{
    KeepRunMemoryReturnable(); // as the program does
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_window FOLDER [CLI_SECONDS | --dialog | --stop | --close]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const double cliSeconds = mode.startsWith(u'-') ? 0 : mode.toDouble();

    QTemporaryDir settings; // no settings file: the window's start values
    TF_Compression window(nullptr, settings.path());
    window.show();
    window.activateWindow();
    window.cxCheckBox2->setChecked(false); // no backup
    window.cxCheckBox1->setChecked(true);  // keep size
    window.cxCheckBox3->setChecked(false); // no stamp, as corvane-compress by default
    window.ShowFolder(folder);
    const int rows = window.fileList()->Count();

    QLineEdit *edit = window.edt_FontStr; // the stamp's text, with the stamp off
    EchoTimer echo;
    edit->installEventFilter(&echo);

    std::atomic<bool> typing{true};
    std::thread typist([&] {
        for (int i = 0; typing; ++i) {
            QCoreApplication::postEvent(edit, i % 2 ? new ProbeKey(Qt::Key_Backspace, {})
                                                    : new ProbeKey(Qt::Key_A, QStringLiteral("a")));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    QElapsedTimer run;
    double runSeconds = 0, busySeconds = 0, busyAtStart = 0, actedAt = 0;
    int before = 0, during = 0;
    double memoryBefore = 0;
    QObject::connect(&window, &TF_Compression::RunsEnded, &window, [&] {
        runSeconds = secondsSince(run);
        busySeconds = threadSeconds() - busyAtStart;
        echo.running = false;
        QCoreApplication::quit();
    });
    QObject::connect(&window, &QWidget::destroyed, [] { QCoreApplication::quit(); });
    QTimer::singleShot(1500, &window, [&] {
        memoryBefore = residentMegabytes();
        echo.running = true;
        run.start();
        busyAtStart = threadSeconds();
        window.Button_Print->click();
        if (mode.isEmpty() || cliSeconds > 0)
            return;
        // The user acts 2 s into the run; the dialog, 3 s in, is compared with those 3 s.
        QTimer::singleShot(mode == QStringLiteral("--dialog") ? 3000 : 2000, &window, [&] {
            actedAt = secondsSince(run);
            if (mode == QStringLiteral("--dialog")) {
                before = finishedRows(*window.fileList());
                QMessageBox box(QMessageBox::Information, QStringLiteral("Corvane"),
                                QStringLiteral("open for 3 s"), QMessageBox::Ok, &window);
                QTimer::singleShot(3000, &box, &QMessageBox::accept);
                QElapsedTimer open;
                open.start();
                box.exec();
                during = finishedRows(*window.fileList()) - before;
                std::printf("  dialog open %.2f s: %d rows finished during it, %d in the %.2f s "
                            "before it (%.0f %% of the rate before)\n",
                            secondsSince(open), during, before, actedAt,
                            100.0 * (during / secondsSince(open)) /
                                std::max(1e-9, before / actedAt));
            } else if (mode == QStringLiteral("--stop")) {
                QTest::keyClick(&window, Qt::Key_Escape);
            } else if (mode == QStringLiteral("--close")) {
                // The question's default button is 停止并退出: Enter answers it.
                QTimer::singleShot(200, [] {
                    if (QWidget *box = QApplication::activeModalWidget()) {
                        QTest::keyClick(box, Qt::Key_Return);
                    }
                });
                window.close();
                actedAt += 0.2;
            }
        });
    });
    QApplication::exec();
    typing = false;
    typist.join();
    if (runSeconds == 0)
        runSeconds = secondsSince(run); // closed before the run ended

    const int done = finishedRows(*window.fileList());
    std::printf("%s: %d rows, %d compressed, window %.2f s (its thread busy %.2f s)",
                qPrintable(folder), rows, done, runSeconds, busySeconds);
    if (cliSeconds > 0)
        std::printf(", corvane-compress %.2f s, window ÷ cli %.2f", cliSeconds,
                    runSeconds / cliSeconds);
    std::printf("\n");
    std::printf("  resident memory: %.0f MB before the run, %.0f MB after it\n", memoryBefore,
                residentMegabytes());
    if (mode == QStringLiteral("--stop") || mode == QStringLiteral("--close"))
        std::printf("  %s %.2f s in: the run ended %.2f s later; the longest picture took %.2f s "
                    "(bound %.2f s)\n",
                    qPrintable(mode), actedAt, runSeconds - actedAt,
                    longestPictureSeconds(*window.fileList()),
                    longestPictureSeconds(*window.fileList()) + 0.5);
    printLatency("idle", echo.idle);
    printLatency("running", echo.during);
    std::printf("  running ÷ idle: median %.2f, p95 %.2f\n",
                percentile(echo.during, 0.5) / std::max(1e-9, percentile(echo.idle, 0.5)),
                percentile(echo.during, 0.95) / std::max(1e-9, percentile(echo.idle, 0.95)));
    return mode.isEmpty() || cliSeconds > 0 ? (done == rows ? 0 : 1) : 0;
}
