// The program's start: one running copy, the working folders, the set values from a
// file named on the command line or the defaults, the opening screen, the stored
// communication settings and the chart.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class MainDisp;
class OpeningDisp;
class RunningCopyGuard;

class VQProgram
{
public:
    VQProgram();
    ~VQProgram();

    // Runs the start procedure with the program's arguments (the first is the program).
    // False when the program must end at once (a copy already runs, the running-copy lock
    // cannot be taken, or start-up failed before any window was shown).
    bool Main(const QStringList &arguments);

    MainDisp *mainWindow() const { return m_main.get(); }
    OpeningDisp *openingScreen() const { return m_opening.get(); }

    // Where the lock that marks a running copy lives (tests use their own).
    static QString lockFilePath();
    static void setLockFilePath(const QString &path);

private:
    std::unique_ptr<RunningCopyGuard> m_lock;
    std::unique_ptr<MainDisp> m_main;
    std::unique_ptr<OpeningDisp> m_opening;
};

// The set-value file the command line names, or "" when it names none. On Linux the
// shell has taken the quotes away; quotes that are still there are taken off here.
QString CommandLineSetValueFile(const QStringList &arguments);

// Path of a new trace log: <data folder>/Logging/<Y>_<M>_<D>_<h>_<m>_<s>.csv.
QString LogFileName();

// With the Japanese string table, the toolkit's own texts (the Yes, No, OK and Cancel
// of message boxes and dialogs) are Japanese too. True when Qt's Japanese translations
// were found and installed; they stay installed while the application lives.
bool InstallToolkitTranslations();
