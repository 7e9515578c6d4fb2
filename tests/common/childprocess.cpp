/*
 * Runs work in a forked child and carries its bytes back through a pipe, with the exit status
 * telling success from failure. BecomeNobody and OwnMounts are meant for the prepare step, as the
 * calling process could not take them back.
 */
#include "tests/common/childprocess.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    return bytes;
}

} // namespace

std::optional<QByteArray> RunInChild(const std::function<bool()> &prepare,
                                     const std::function<QByteArray()> &work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (!prepare())
            _exit(2);
        _exit(writeAll(channel[1], work()) ? 0 : 3);
    }
    // Reading ends only when every write end is closed, so the parent drops its own first. It
    // reads before waiting, or a child with more output than the pipe holds would block for good.
    close(channel[1]);
    const QByteArray bytes = readAll(channel[0]);
    close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return bytes;
}

bool BecomeNobody()
{
    const gid_t group = NobodyId;
    // The user goes last: after setuid the process may no longer change its groups.
    return setgroups(1, &group) == 0 && setgid(NobodyId) == 0 && setuid(NobodyId) == 0;
}

bool OwnMounts()
{
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
