// The floor of a batch: each JPEG named is re-encoded by the bare streaming libjpeg pipeline
// into a temporary file beside it, optionally flushed, and renamed over it, one after another.
//
//   bench_floor [--sync] [--stretch W H] FILE...
//
// Prints nothing; exits 1 when any file failed.

#include "barepipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool flush(const std::string &path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool recompress(const std::string &path, int width, int height, bool keepSize, bool sync)
{
    const std::string temporary = path + ".floor.tmp";
    const bool ok = BareRecompress(path, temporary, width, height, 80, keepSize) &&
                    (!sync || flush(temporary)) &&
                    std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    bool sync = false;
    bool keepSize = true;
    int width = 0;
    int height = 0;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sync") == 0) {
            sync = true;
        } else if (std::strcmp(argv[i], "--stretch") == 0 && i + 2 < argc) {
            keepSize = false;
            width = std::atoi(argv[++i]);
            height = std::atoi(argv[++i]);
        } else {
            break;
        }
    }
    int status = 0;
    for (; i < argc; ++i) {
        if (!recompress(argv[i], width, height, keepSize, sync)) {
            std::fprintf(stderr, "bench_floor: %s failed\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
