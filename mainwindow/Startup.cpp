#include "Startup.h"

#include "MainDisp.h"
#include "OpeningDisp.h"
#include "RunningCopyGuard.h"
#include "SetValueFile.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageBoxes.h"
#include "MessageService.h"
#include "SettingsStore.h"
#include "StringTable.h"
#include "chart/TraceLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <unistd.h>

namespace {
QString &lockPathSetting()
{
    static QString path;
    return path;
}
} // namespace

VQProgram::VQProgram() = default;

VQProgram::~VQProgram()
{
    m_opening.reset();
    m_main.reset();
}

QString VQProgram::lockFilePath()
{
    if (!lockPathSetting().isEmpty())
        return lockPathSetting();
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QString::number(::getuid());
    // A temporary folder that does not exist gives no temp path at all; the lock is then
    // looked for there all the same (and its failure reported), never in the current folder.
    QString folder = QDir::tempPath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
    return QDir(folder).filePath(QStringLiteral("vqmonitor-%1.lock").arg(user));
}

void VQProgram::setLockFilePath(const QString &path) { lockPathSetting() = path; }

QString CommandLineSetValueFile(const QStringList &arguments)
{
    // The command line as one text, as the program has always taken it.
    QString line = arguments.mid(1).join(QLatin1Char(' '));
    if (line.size() >= 2 && line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"')))
        line = line.mid(1, line.size() - 2);
    // A quoted path had to be longer than 6 characters with its quotes.
    if (line.size() <= 4 || !line.endsWith(QLatin1String("vqm")))
        return QString();
    return line;
}

QString LogFileName()
{
    QDir::setCurrent(DataFolder());
    // One reading of the clock, so a name never mixes two instants.
    return TraceLogNameFor(DataFolder(), QDateTime::currentDateTime());
}

bool VQProgram::Main(const QStringList &arguments)
{
    RegisterMessageBoxes();
    m_lock = std::make_unique<RunningCopyGuard>(lockFilePath());
    const RunningCopyGuard::Result copy = m_lock->take();
    if (copy != RunningCopyGuard::Result::Taken) {
        // When the lock cannot be had at all, no copy is known to run: the operator is told
        // what failed (the string table has no text for it).
        MessageRequest box;
        box.text = copy == RunningCopyGuard::Result::AlreadyRunning
                       ? LoadResString(56)
                       : QDir::toNativeSeparators(m_lock->fileName()) + QLatin1Char('\n') + m_lock->errorText();
        box.title = QStringLiteral("VQ Monitor");
        box.icon = MessageRequest::Icon::Critical;
        Messages().show(box);
        Beep();
        m_lock.reset();
        return false;
    }

    const QString folder = DataFolder();
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")) || !QDir::setCurrent(folder))
        return false;
    for (const char *sub : {"Logging", "Setdata"}) {
        if (!dir.exists(QLatin1String(sub)) && !dir.mkdir(QLatin1String(sub))) {
            qWarning("VQ Monitor: cannot create the folder %s in %s", sub, qPrintable(folder));
            return false;
        }
    }

    const QString file = CommandLineSetValueFile(arguments);
    bool loaded = false;
    if (!file.isEmpty()) {
        SetValueFileData data;
        switch (ReadSetValueFile(file, data)) {
        case SetValueFileError::None:
            OpClear = data.OpClear;
            ModelOp = data.options;
            for (int i = Param::FirstUser; i <= Param::LastUser; ++i)
                SetData(i) = data.values[size_t(i - Param::FirstUser)];
            Setdataflg = true;
            CmdFileflg = true;
            CmdFileDispflg = true;
            loaded = true;
            break;
        case SetValueFileError::NotFound:
            MsgNotice(QString(LoadResString(39)));
            break;
        default:
            // A file that ends early or holds something other than numbers is not
            // half taken: the operator is told and the defaults are used.
            MsgNotice({559});
            break;
        }
    }
    if (!loaded) {
        SetDefaultSetData();
        CmdFileflg = false;
    }
    PortOpenflg = false;

    m_main = std::make_unique<MainDisp>(folder, nullptr, MainDisp::SessionPlacement::OwnThread);
    m_opening = std::make_unique<OpeningDisp>(m_main.get());
    m_opening->show();

    regCheck();
    ReadSettingsAtStart();
    SetSpecialAdr();
    m_main->system_init();
    return true;
}

bool InstallToolkitTranslations()
{
    if (CurrentStringLanguage() != StringLanguage::Japanese || !QCoreApplication::instance())
        return false;
    // Debian ships these in qt6-translations-l10n.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        qWarning("VQ Monitor: Qt's Japanese translations (qtbase_ja.qm) are not installed");
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
