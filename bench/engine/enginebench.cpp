// CompressImage against the bare streaming libjpeg pipeline, on photo-like pictures written to
// a tmpfs: time per picture (fastest of interleaved runs) and peak memory (in a forked child per
// case). Usage: bench_engine [folder on a tmpfs, default /dev/shm]

#include "barepipeline.h"

#include "engine/compressimage.h"
#include "testimages.h"

#include <QDir>
#include <QFile>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kQuality = 80;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// One test picture, held in memory so that measure() can write it out afresh. The sizes are those
// of the source, not of the result.
struct Picture
{
    const char *name;
    int width;
    int height;
    bool progressive;
    QByteArray jpeg;
};

// Times are the fastest run, memory is the growth during one run; each pair is compared as engine
// / bare in the table.
struct Result
{
    double engineMs = 0;
    double bareMs = 0;
    double engineMiB = 0;
    double bareMiB = 0;
};

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Reads one number from /proc/self/status, in kB as the kernel gives it, or -1 when the field is
// not there.
long statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        // The colon belongs to the key, so that a field whose name merely begins the same does not
        // match. strtol skips the blanks after it and stops at the unit.
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

// Runs prepare() then work() in a child and returns the peak resident memory work() added.
double peakMiB(const std::function<void()> &prepare, const std::function<void()> &work)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    // A child per case keeps one case's peak out of the next, since memory freed by an earlier
    // case may stay with the process.
    const pid_t child = fork();
    if (child == 0) {
        // Runs before the baseline is read, so what the preparation itself needs does not count.
        prepare();
        malloc_trim(0); // free heap pages the parent left would otherwise hide the growth
        const long before = statusKb("VmRSS");
        // Writing 5 resets the peak (VmHWM) to the present resident size. Without it the peak
        // inherited from preparing would count as growth.
        std::ofstream("/proc/self/clear_refs") << "5";
        work();
        const long grown = statusKb("VmHWM") - before;
        (void)!write(pipeFds[1], &grown, sizeof grown);
        // Leaves without exit handlers and without flushing stdio: the child holds a copy of the
        // parent's unwritten output, which would otherwise appear twice.
        _exit(0);
    }
    long grown = -1;
    (void)!read(pipeFds[0], &grown, sizeof grown);
    waitpid(child, nullptr, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return grown / 1024.0;
}

double millisecondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The best run: the work is deterministic, so anything slower is interference.
double fastest(const std::vector<double> &values)
{
    // Needs at least one value; measure() makes at least five runs.
    return *std::min_element(values.begin(), values.end());
}

// Times both pipelines in turn on the same picture, then measures their memory in separate
// children. With keepSize false both are asked for 640 x 480.
Result measure(const Picture &picture, bool keepSize, const QString &folder)
{
    const QString source = folder + "/source.jpg";
    const QString work = folder + "/work.jpg";
    const std::string bareOut = (folder + "/bare-out.jpg").toStdString();
    writeFile(source, picture.jpeg);
    // Writes the work file anew before each engine run, outside the timed part, so that every run
    // starts from the same picture. The bare pipeline reads `source` and writes elsewhere, so it
    // needs no such step.
    auto prepareEngine = [&] {
        writeFile(work, picture.jpeg);
    };
    auto runEngine = [&] {
        if (CompressImage(work, kWidth, kHeight, kQuality, 1, keepSize ? 1 : 0) != 1)
            std::fprintf(stderr, "CompressImage failed on %s\n", picture.name);
    };
    auto runBare = [&] {
        if (!BareRecompress(source.toStdString(), bareOut, kWidth, kHeight, kQuality, keepSize))
            std::fprintf(stderr, "bare pipeline failed on %s\n", picture.name);
    };

    // Fewer runs for larger pictures, so that each case handles a similar number of pixels: 4000 x
    // 3000 gives 10 runs, 6000 x 4000 gives 5, and 1632 x 1224 would give 60 but is held at 31.
    const int runs =
        std::clamp(static_cast<int>(120e6 / (double(picture.width) * picture.height)), 5, 31);
    std::vector<double> engine;
    std::vector<double> bare;
    prepareEngine();
    runEngine(); // warm-up of both, untimed
    runBare();
    for (int i = 0; i < runs; ++i) { // alternating which goes first cancels order effects
        prepareEngine();
        if (i % 2 == 1)
            bare.push_back(millisecondsOf(runBare));
        engine.push_back(millisecondsOf(runEngine));
        if (i % 2 == 0)
            bare.push_back(millisecondsOf(runBare));
    }
    Result result;
    result.engineMs = fastest(engine);
    result.bareMs = fastest(bare);
    // Taken after the timing, so that forking does not disturb the timed runs.
    result.engineMiB = peakMiB(prepareEngine, runEngine);
    result.bareMiB = peakMiB([] {}, runBare);
    return result;
}

Picture makePicture(const char *name, int width, int height, bool progressive)
{
    testimages::JpegOptions options;
    options.quality = 90;
    options.progressive = progressive;
    return {name, width, height, progressive, testimages::MakeJpeg(width, height, options)};
}

} // namespace

int main(int argc, char **argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/dev/shm");
    // The process id keeps two benchmarks running at once out of each other's files.
    const QString folder = base + QStringLiteral("/corvane-engine-bench-%1").arg(getpid());
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("Making pictures in %s ...\n", qPrintable(folder));
    std::vector<Picture> pictures;
    pictures.push_back(makePicture("2 MP", 1632, 1224, false));
    pictures.push_back(makePicture("12 MP", 4000, 3000, false));
    pictures.push_back(makePicture("12 MP progressive", 4000, 3000, true));
    pictures.push_back(makePicture("24 MP", 6000, 4000, false));

    std::printf("\nquality %d, CompressImage with NoBackup=1; time: fastest of interleaved runs; "
                "memory: peak RSS growth in a forked child\n\n",
                kQuality);
    std::printf("%-18s %-8s %8s %12s %8s %7s %12s %8s %7s\n", "picture", "mode", "file MB",
                "engine ms", "bare ms", "ratio", "engine MiB", "bare MiB", "ratio");
    for (const Picture &picture : pictures) {
        for (const bool keep : {true, false}) {
            const Result r = measure(picture, keep, folder);
            // A ratio above 1 means that the engine took longer, or more memory, than the bare
            // pipeline.
            std::printf("%-18s %-8s %8.1f %12.1f %8.1f %7.3f %12.1f %8.1f %7.3f\n", picture.name,
                        keep ? "keep" : "640x480", picture.jpeg.size() / 1e6, r.engineMs, r.bareMs,
                        r.engineMs / r.bareMs, r.engineMiB, r.bareMiB, r.engineMiB / r.bareMiB);
            // Shows each row as soon as it is measured, also when the output goes to a pipe or
            // file.
            std::fflush(stdout);
        }
    }
    QDir(folder).removeRecursively();
    return 0;
}
