/*
 * Chooses where the program keeps its files and supplies its millisecond counter. DataFolder
 * starts from ProgramFolder, so an override applies to both.
 */
#include "AppServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QString g_programFolder;

bool writable(const QString &folder)
{
    // access() can say yes on a read-only mount; a real file settles it.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".vqwrite-XXXXXX")));
    return probe.open();
}

} // namespace

QString ProgramFolder()
{
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolderOverride(const QString &folder)
{
    g_programFolder = folder;
}

QString DataFolder()
{
    const QString program = ProgramFolder();
    if (writable(program))
        return program;
    const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Qt only names this location, so the folder is created before its path is handed out.
    QDir().mkpath(perUser);
    return perUser;
}

uint32_t MsClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // The cast keeps the low 32 bits; unsigned subtraction still gives intervals across the wrap:
    // 5 - 4294967290 = 11.
    return static_cast<uint32_t>(clock.elapsed());
}
