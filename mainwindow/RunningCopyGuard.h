// The mark of the running copy: an advisory lock (flock) on a file in the temporary folder.
// The system drops the lock when its holder ends, however it ends, so a copy that crashed
// or lost its power leaves nothing a later copy must clear away; and since the file is
// never removed, copies that start together always contend for the one file and exactly
// one of them gets it. What the file holds does not matter.
#pragma once

#include <QString>

class RunningCopyGuard
{
public:
    enum class Result {
        Taken,          // this copy is the running one until the guard is destroyed
        AlreadyRunning, // another copy holds the lock
        Failed,         // the file could not be opened or locked; see errorText()
    };

    explicit RunningCopyGuard(const QString &path);
    ~RunningCopyGuard();
    RunningCopyGuard(const RunningCopyGuard &) = delete;
    RunningCopyGuard &operator=(const RunningCopyGuard &) = delete;

    Result take();
    QString fileName() const { return m_path; }
    // The system's error text after Failed.
    QString errorText() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};
