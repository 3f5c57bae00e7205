// A temporary program folder and settings store for one test, in English, with the
// shared data back at their start values: nothing a test does reaches the user's own
// settings or files.
#pragma once

#include "AppServices.h"
#include "DataModel.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

class TestEnvironment
{
public:
    TestEnvironment()
    {
        qputenv("VQMONITOR_LANG", "en");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
        SetProgramFolderOverride(m_dir.path());
        ResetDataModel();
    }
    ~TestEnvironment() { SetProgramFolderOverride(QString()); }
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
