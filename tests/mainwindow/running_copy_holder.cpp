// Starting copies of the program, as far as their running-copy lock goes, for the test of
// copies started together. Round by round, on the test's word "go": prints "ready", waits
// until the test lets go of the barrier file (so that the copies try at the same moment),
// takes the lock as a starting copy does and prints "taken", "running" or "failed <error>";
// on "end" it lets go, as an ending copy does, and prints "ended".
#include "RunningCopyGuard.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
void say(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    const QString lock = QFile::decodeName(argv[1]);
    const int barrier = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (barrier < 0)
        return 2;
    std::unique_ptr<RunningCopyGuard> guard;
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "go\n") == 0) {
            say("ready");
            if (::flock(barrier, LOCK_SH) != 0)
                return 2;
            guard = std::make_unique<RunningCopyGuard>(lock);
            switch (guard->take()) {
            case RunningCopyGuard::Result::Taken: say("taken"); break;
            case RunningCopyGuard::Result::AlreadyRunning: say("running"); break;
            case RunningCopyGuard::Result::Failed: say(qPrintable("failed " + guard->errorText())); break;
            }
        } else if (std::strcmp(line, "end\n") == 0) {
            guard.reset();
            ::flock(barrier, LOCK_UN);
            say("ended");
        }
    }
    return 0;
}
