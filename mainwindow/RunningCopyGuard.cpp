#include "RunningCopyGuard.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int openLockFile(const QByteArray &name)
{
    // Not through a symbolic link: in a shared temporary folder another user could plant one.
    return ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}
} // namespace

RunningCopyGuard::RunningCopyGuard(const QString &path) : m_path(path) {}

RunningCopyGuard::~RunningCopyGuard()
{
    // Closing releases the lock; the file stays for the next copy.
    if (m_fd >= 0)
        ::close(m_fd);
}

RunningCopyGuard::Result RunningCopyGuard::take()
{
    if (m_fd >= 0)
        return Result::Taken;
    const QByteArray name = QFile::encodeName(m_path);
    int fd = openLockFile(name);
    if (fd < 0 && errno == EACCES) {
        // Our own file that has lost its permissions is given them back; the lock, not the
        // file, tells whether a copy runs.
        struct stat st;
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::chmod(name.constData(), S_IRUSR | S_IWUSR) == 0)
            fd = openLockFile(name);
        else
            errno = EACCES;
    }
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result::AlreadyRunning;
        m_error = QString::fromLocal8Bit(std::strerror(error));
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Taken;
}
