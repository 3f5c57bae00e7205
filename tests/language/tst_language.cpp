// The window in either language: the entry dialogs' setting range written the way each
// language writes a range, and Japanese message texts that never break inside a word,
// because every line of a box fits the box as Qt lays it out.
#include "EditEntry.h"
#include "MainDisp.h"
#include "Setting_Disp.h"

#include "DataModel.h"
#include "InputRange.h"
#include "MessageBoxes.h"
#include "MessageService.h"
#include "StringTable.h"
#include "chart/Setting3_Disp.h"
#include "chart/Tavrel_ChartCtl.h"

#include "TestEnvironment.h"

#include <QtTest>

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>

#include <functional>

namespace {

// Runs `read` on the modal dialog the next call opens, then closes it.
void onNextModal(const std::function<void(QDialog *)> &read)
{
    QTimer::singleShot(0, [read] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        read(dialog);
        dialog->reject();
    });
}

// Where a Japanese text may be broken into lines: after a closing mark, or after a
// particle that ends a phrase.
bool atPhraseBoundary(const QString &before)
{
    static const QStringList endings = {
        QStringLiteral("。"), QStringLiteral("、"), QStringLiteral("？"),   QStringLiteral("！"),
        QStringLiteral("）"), QStringLiteral("」"), QStringLiteral("は"),   QStringLiteral("が"),
        QStringLiteral("を"), QStringLiteral("に"), QStringLiteral("で"),   QStringLiteral("と"),
        QStringLiteral("も"), QStringLiteral("へ"), QStringLiteral("から"), QStringLiteral("まで")};
    for (const QString &e : endings)
        if (before.endsWith(e))
            return true;
    return false;
}

// Every text the program shows in a message box, with the icon of its box (the icon
// takes room from the text).
const QList<QPair<MessageRequest::Icon, QList<int>>> &messageBoxes()
{
    using Icon = MessageRequest::Icon;
    static const QList<QPair<Icon, QList<int>>> boxes = {
        {Icon::None, {39,  40,  57,  58,  83,  98,  159, 163, 195, 196, 197, 229, 260, 270, 274,
                      275, 276, 277, 278, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 333,
                      451, 503, 504, 508, 554, 555, 559, 701, 714, 715, 717, 718, 719, 830}},
        {Icon::Question, {85, 95, 192, 362, 363, 507, 511, 512, 516}},
        {Icon::Warning, {455, 456, 535}},
        // 831 also follows the watchdog's message, which has no icon and more room.
        {Icon::Information, {500, 831}},
        {Icon::Critical, {56}},
    };
    return boxes;
}

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void rangeText_data();
    void rangeText();
    void everyMessageBoxTextIsChecked();
    void messageLinesFitTheirBox_data();
    void messageLinesFitTheirBox();

private:
    std::unique_ptr<TestEnvironment> m_env;
    ScriptedMessageService m_messages;
};

void TestLanguage::cleanup()
{
    SetMessageService(nullptr);
    m_env.reset();
    qputenv("VQMONITOR_LANG", "en");
}

void TestLanguage::rangeText_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("dialog"); // "range": the range itself; "keypad": the numeric entry
                                         // opened from the main window; else a chart scale button
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("setup"); // set values index=value
    QTest::addColumn<QString>("expected");

    const struct
    {
        const char *name;
        const char *dialog;
        int item;
        const char *setup;
        const char *english;
        const char *japanese;
    } cases[] = {
        {"integer", "range", Param::ARW, "", " 0 to  100", "0～100"},
        {"one decimal", "range", Param::PV_color_range, "49=0", "0.1 to 100.0", "0.1～100.0"},
        {"linear DP 2", "range", Param::Scaling_high, "49=30,27=2", "-20.00 to 100.00", "-20.00～100.00"},
        {"negative bound", "range", Param::SV, "49=0,25=1370,26=-200", "-200 to  1370", "-200～1370"},
        {"keypad", "keypad", Param::ARW, "", " 0 to  100", "0～100"},
        {"keypad negative", "keypad", Param::SV, "49=0,25=1370,26=-200", "-200 to  1370", "-200～1370"},
        {"Y high", "Cmd_SH", 0, "", "1 to 10000", "1～10000"},
        {"Y low", "Cmd_SL", 0, "", "-2000 to 399", "-2000～399"},
        {"Y divisions", "Cmd_Division", 0, "", "2 to 10", "2～10"},
        {"recording cycle", "Cmd_time", 0, "", "1 to 60", "1～60"},
    };
    for (const auto &c : cases) {
        QTest::addRow("%s, English", c.name)
            << QByteArray("en") << c.dialog << c.item << c.setup << c.english;
        QTest::addRow("%s, Japanese", c.name)
            << QByteArray("ja") << c.dialog << c.item << c.setup << QString::fromUtf8(c.japanese);
    }
}

void TestLanguage::rangeText()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, dialog);
    QFETCH(int, item);
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    m_env = std::make_unique<TestEnvironment>();
    qputenv("VQMONITOR_LANG", language);
    SetMessageService(&m_messages);
    for (const QString &p : setup.split(',', Qt::SkipEmptyParts))
        SetData(p.section('=', 0, 0).toInt()) = int16_t(p.section('=', 1).toInt());
    SetItem = int16_t(item);

    QString shown;
    if (dialog == "range") {
        shown = MakeRange_set(QString()).limitData;
    } else if (dialog == "keypad") {
        MainDisp window(m_env->path());
        onNextModal([&](QDialog *d) {
            if (auto *numeric = qobject_cast<Setting_Disp *>(d))
                shown = numeric->Limit_data->text();
        });
        window.Edit->Cmd_set_Click(item - 10);
    } else {
        Tavrel_ChartCtl chart(m_env->path());
        chart.setYScaleHigh(QStringLiteral("400"));
        chart.setYScaleLow(QStringLiteral("0"));
        onNextModal([&](QDialog *d) {
            if (auto *scale = qobject_cast<Setting3_Disp *>(d))
                shown = scale->limitData();
        });
        chart.findChild<QPushButton *>(dialog)->click();
    }
    QCOMPARE(shown, expected);
}

// The table above names every id that the sources show in a message box.
void TestLanguage::everyMessageBoxTextIsChecked()
{
    QSet<int> checked;
    for (const auto &[icon, ids] : messageBoxes())
        for (int id : ids)
            checked.insert(id);
    const QList<QRegularExpression> patterns = {
        QRegularExpression(
            QStringLiteral(R"((?:MessageText|MsgNotice|MsgAskYesNo|end)\s*\(\s*\{([\d\s,]+)\})")),
        QRegularExpression(QStringLiteral(R"((?:box|ask)\.text\s*=\s*LoadResString\((\d+)\))")),
        QRegularExpression(QStringLiteral(R"(MsgNotice\((?:QString\()?LoadResString\((\d+)\))")),
        QRegularExpression(QStringLiteral(R"(refuse\((?:\d+,\s*Index,\s*)?(\d+)\))")),
    };
    const QDir root(QStringLiteral(VQ_SOURCE_DIR));
    int found = 0;
    for (const QString folder : {"core", "session", "mainwindow", "chart", "dialogs", "app"}) {
        QDirIterator it(root.filePath(folder), {"*.cpp"}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (const QRegularExpression &pattern : patterns) {
                for (auto m = pattern.globalMatch(source); m.hasNext();) {
                    for (const QString &part :
                         m.next().captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                        ++found;
                        QVERIFY2(checked.contains(part.trimmed().toInt()),
                                 qPrintable(part.trimmed() + QStringLiteral(" in ") + file.fileName()));
                    }
                }
            }
        }
    }
    QVERIFY(found > 60);
}

void TestLanguage::messageLinesFitTheirBox_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("icon");
    for (const auto &[icon, ids] : messageBoxes())
        for (int id : ids)
            QTest::addRow("%d", id) << id << int(icon);
}

void TestLanguage::messageLinesFitTheirBox()
{
    QFETCH(int, id);
    QFETCH(int, icon);
    const QString text = LoadResString(id, StringLanguage::Japanese);
    QVERIFY(!text.isEmpty());
    MessageRequest request;
    request.text = text;
    request.title = LoadResString(1, StringLanguage::Japanese);
    request.icon = MessageRequest::Icon(icon);
    request.buttons = request.icon == MessageRequest::Icon::Question ? MessageRequest::Buttons::YesNo
                                                                     : MessageRequest::Buttons::Ok;
    // The width at which this box wraps its text: the label's width in the same box with a
    // line added that is far too long to fit. Qt takes it from the screen: the offscreen
    // screen (800 px wide) gives narrower boxes than any desktop of 1000 px or more.
    MessageRequest probe = request;
    probe.text += QLatin1Char('\n') + QString(200, QChar(0x3042));
    QMessageBox box;
    SetUpMessageBox(box, probe);
    box.show(); // the box sets its width and its label's wrapping when shown
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QVERIFY(label->wordWrap());
    // One character to spare, for fonts a little wider than the ones measured here.
    const int width = label->contentsRect().width() - 2 * label->margin() -
                      QFontMetrics(label->font()).horizontalAdvance(QChar(0x3042));

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Laid out as the label lays out a wrapped text: one line, or Qt breaks it itself.
        QTextLayout layout(line, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(width);
        layout.endLayout();
        QVERIFY2(
            first.textLength() == line.size(),
            qPrintable(
                QStringLiteral("wraps after \"%1\" at %2 px").arg(line.left(first.textLength())).arg(width)));
        if (i + 1 < lines.size())
            QVERIFY2(atPhraseBoundary(line), qPrintable(QStringLiteral("break after \"%1\"").arg(line)));
    }
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
