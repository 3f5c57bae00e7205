// The small layers the windows share: message boxes, data folder, clock.
#include "AppServices.h"
#include "MessageBoxes.h"
#include "MessageService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QtTest>

#include <sys/stat.h>

class TestCoreServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("VQMONITOR_LANG", "en");
        // The per-user data folder goes to a temporary place, never the user's own.
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    }
    void scriptedMessages();
    void noWindowMessages();
    void widgetMessageBox();
    void dataFolder();
    void clockMoves();

private:
    QTemporaryDir m_home;
};

void TestCoreServices::scriptedMessages()
{
    ScriptedMessageService script;
    SetMessageService(&script);
    // Uninstalled however the test ends.
    const auto restore = qScopeGuard([] { SetMessageService(nullptr); });
    script.answers << MessageAnswer::Ok << MessageAnswer::No;
    Beep();
    MsgNotice({451, 270});
    QVERIFY(!MsgAskYesNo({95}));
    QVERIFY(MsgAskYesNo(QStringLiteral("again?")));
    QCOMPARE(MsgBox(MessageText({56}), MessageRequest::Icon::Critical, MessageRequest::Buttons::Ok),
             MessageAnswer::Ok);

    QCOMPARE(script.beeps, 1);
    QCOMPARE(script.shown.size(), 4);
    QCOMPARE(script.shown[3].icon, MessageRequest::Icon::Critical);
    QCOMPARE(script.shown[3].title, QStringLiteral("VQ Monitor"));
    QCOMPARE(script.shown[0].text,
             QStringLiteral("Communication error\nCheck the communication conditions again."));
    QCOMPARE(script.shown[0].title, QStringLiteral("VQ Monitor"));
    QCOMPARE(script.shown[0].icon, MessageRequest::Icon::None);
    QCOMPARE(script.shown[0].buttons, MessageRequest::Buttons::Ok);
    QCOMPARE(script.shown[1].text, QStringLiteral("Do you want to close the program?"));
    QCOMPARE(script.shown[1].icon, MessageRequest::Icon::Question);
    QCOMPARE(script.shown[1].buttons, MessageRequest::Buttons::YesNo);
}

void TestCoreServices::noWindowMessages()
{
    // Before the window side registers its boxes nothing is shown and nothing waits for
    // an answer: a question is answered No, the text goes to the log.
    SetBuiltInMessageService(nullptr);
    QTest::ignoreMessage(QtWarningMsg, "Do you want to close the program?");
    QVERIFY(!MsgAskYesNo({95}));
    QTest::ignoreMessage(QtWarningMsg, "again");
    QCOMPARE(MsgBox(QStringLiteral("again"), MessageRequest::Icon::None, MessageRequest::Buttons::OkCancel),
             MessageAnswer::Ok);
}

void TestCoreServices::widgetMessageBox()
{
    RegisterMessageBoxes();
    // The built-in service shows a real box; answer it from the event loop.
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("VQ Monitor"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        box->button(QMessageBox::No)->click();
    });
    QVERIFY(!MsgAskYesNo({95}));
}

void TestCoreServices::dataFolder()
{
    QTemporaryDir dir;
    SetProgramFolderOverride(dir.path());
    QCOMPARE(ProgramFolder(), dir.path());
    QCOMPARE(DataFolder(), dir.path());

    // A folder that cannot be written (a system-wide install): the per-user folder instead.
    const QString missing = dir.filePath(QStringLiteral("not-there"));
    SetProgramFolderOverride(missing);
    const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(perUser.startsWith(m_home.path()));
    QCOMPARE(DataFolder(), perUser);
    QVERIFY(QFileInfo(perUser).isDir());
    SetProgramFolderOverride(QString());
    QCOMPARE(ProgramFolder(), QCoreApplication::applicationDirPath());
}

void TestCoreServices::clockMoves()
{
    const uint32_t start = MsClock();
    QTest::qWait(5);
    QVERIFY(MsClock() - start >= 1);
}

QTEST_MAIN(TestCoreServices)
#include "tst_coreservices.moc"
