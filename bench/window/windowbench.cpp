// The real window compresses every picture of a folder (keep size, no backup, no stamp) as a press
// of "压缩" does, timed; meanwhile a thread types into a line edit of the window, one key every
// 10 ms, and each key's echo is timed from the moment it was posted to the moment the line edit
// painted it: first with the window idle, then during the run.
//
//   bench_window FOLDER [CLI_SECONDS]
//
// With CLI_SECONDS (corvane-compress on a fresh copy of the same folder), the ratio is printed too.
// Needs a display (bench/workers.sh runs it under xvfb-run). Not part of the test suite.

#include "app/tf_compression.h"
#include "filelist/filelist.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_window FOLDER [CLI_SECONDS]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const double cliSeconds = argc > 2 ? std::atof(argv[2]) : 0;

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

    double runSeconds = 0, busySeconds = 0;
    QTimer::singleShot(1500, &window, [&] {
        echo.running = true;
        QElapsedTimer timer;
        timer.start();
        const double busy = threadSeconds();
        window.Button_Print->click();
        runSeconds = double(timer.nsecsElapsed()) / 1e9;
        busySeconds = threadSeconds() - busy;
        echo.running = false;
        QCoreApplication::quit();
    });
    QApplication::exec();
    typing = false;
    typist.join();

    int done = 0;
    for (int row = 0; row < window.fileList()->Count(); ++row)
        done += window.fileList()->Status(row) == RowStatus::Succeeded;
    std::printf("%s: %d rows, %d compressed, window %.2f s (its thread busy %.2f s)",
                qPrintable(folder), rows, done, runSeconds, busySeconds);
    if (cliSeconds > 0)
        std::printf(", corvane-compress %.2f s, window ÷ cli %.2f", cliSeconds,
                    runSeconds / cliSeconds);
    std::printf("\n");
    printLatency("idle", echo.idle);
    printLatency("running", echo.during);
    std::printf("  running ÷ idle: median %.2f, p95 %.2f\n",
                percentile(echo.during, 0.5) / std::max(1e-9, percentile(echo.idle, 0.5)),
                percentile(echo.during, 0.95) / std::max(1e-9, percentile(echo.idle, 0.95)));
    return done == rows ? 0 : 1;
}
