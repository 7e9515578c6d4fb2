// The folder scan against `find DIR -type f` on the same generated tree, in one run:
// 100,000 files (jpg, bmp and other names) in 1,000 folders on a tmpfs. Also as many rows added
// one at a time, which must cost about what the scan's one block does.

#include "filelist/filelist.h"
#include "filelist/filelistsortproxy.h"
#include "filelist/folderscan.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <utility>

namespace {

constexpr int TopFolders = 40;
constexpr int SubFoldersEach = 24; // 40 + 40 * 24 = 1,000 folders
constexpr int FilesPerFolder = 100;

std::string g_root;

// The command both for the timed run and for the printed report. The quotes keep the root one word
// for the shell; the output is dropped so that no terminal or file slows find down.
std::string findCommand()
{
    return "find '" + g_root + "' -type f > /dev/null";
}

// Ten patterns in turn, so each occurs ten times in a folder of 100 files. The number in the name
// is the file's index, which keeps names apart even where a pattern is listed twice.
const char *nameFormat(int i)
{
    static const char *const formats[] = {"img%d.jpg", "img%d.jpg",  "photo%d.jpg", "IMG%d.JPG",
                                          "pic%d.bmp", "scan%d.BMP", "x%d.png",     "doc%d.txt",
                                          "a%d.jpeg",  "b%d.jpg.txt"};
    return formats[i % 10];
}

// Makes one folder level and its files, so the parent must be there already. The files are empty:
// only their names and types matter here.
void fillFolder(const std::string &folder)
{
    mkdir(folder.c_str(), 0755);
    char name[64];
    for (int i = 0; i < FilesPerFolder; ++i) {
        std::snprintf(name, sizeof name, nameFormat(i), i);
        const int fd = open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
}

std::string makeTree()
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/dev/shm/corvane-scan-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string root = pattern;
    for (int t = 0; t < TopFolders; ++t) {
        const std::string top = root + "/top" + std::to_string(t);
        fillFolder(top);
        for (int s = 0; s < SubFoldersEach; ++s)
            fillFolder(top + "/sub" + std::to_string(s));
    }
    return root;
}

void BM_FillFromFolder(benchmark::State &state)
{
    FileList list;
    for (auto _ : state)
        FillFromFolder(list, QFile::decodeName(g_root.c_str()));
    state.counters["rows"] = list.Count();
}

void BM_FillFromFolderWithProxy(benchmark::State &state)
{
    FileList list;
    FileListSortProxy proxy;
    // Attached before the timed loop, so that the time includes what the proxy does to follow the
    // list as it fills.
    proxy.setSourceModel(&list);
    for (auto _ : state)
        FillFromFolder(list, QFile::decodeName(g_root.c_str()));
    state.counters["rows"] = proxy.rowCount();
}

void BM_Find(benchmark::State &state)
{
    const std::string command = findCommand();
    for (auto _ : state) {
        // Starts a shell as well as find, so the measured time includes both.
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
    }
}

// Rows added one at a time, as the command line adds its file arguments: must stay linear.
void BM_AddEntryOneByOne(benchmark::State &state)
{
    QStringList paths;
    // 40 * 25 * 100 = 100,000 paths, as many as the tree has files. They are made up front to keep
    // building the strings out of the time.
    for (int i = 0; i < TopFolders * (SubFoldersEach + 1) * FilesPerFolder; ++i)
        paths.append(QStringLiteral("/pictures/img%1.jpg").arg(i));
    for (auto _ : state) {
        // A new list in each iteration, so every one starts from empty; making and destroying it
        // is part of the time.
        FileList list;
        for (const QString &path : std::as_const(paths))
            list.AddEntry(path);
        benchmark::DoNotOptimize(list.Count());
    }
    state.counters["rows"] = double(paths.size());
}

// Real time is needed because find works in another process, whose CPU time would not be counted
// here. It also adds "/real_time" to the benchmark names, which printRatios looks up.
BENCHMARK(BM_FillFromFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillFromFolderWithProxy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddEntryOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and keeps each benchmark's real time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so that redirected output has no escape codes.
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Leaves out aggregates such as mean and median. With repetitions, the last one's time
            // stays.
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void printRatios() const
    {
        // A filter on the command line can leave BM_Find out; then there is nothing to divide by.
        const auto find = m_times.find("BM_Find/real_time");
        if (find == m_times.end())
            return;
        std::ostream &out = GetOutputStream();
        out << "find, run through the shell: " << findCommand() << '\n';
        for (const auto &[name, time] : m_times) {
            // Takes both the plain fill and the one with the proxy, but not the one-by-one rows,
            // which have no counterpart in find.
            if (name.starts_with("BM_FillFromFolder"))
                out << name << " / find: " << std::fixed << std::setprecision(2)
                    << time / find->second << '\n';
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // After Initialize, which ends the program itself for --help, so that no tree is left behind
    // then. It must come before the benchmarks run, as they read g_root.
    g_root = makeTree();
    // 40 + 40 * 24 = 1,000; the root itself holds no files and is not counted.
    constexpr int folders = TopFolders + TopFolders * SubFoldersEach;
    std::cout << "tree: " << g_root << " (" << folders * FilesPerFolder << " files in " << folders
              << " folders)" << std::endl;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::filesystem::remove_all(g_root);
    return 0;
}
