// Printing the window: the printer choice loop and the fitted one-page print, through a
// printer service whose printers write PDF files.
#include "MainDisp.h"
#include "WindowPrint.h"

#include "DataModel.h"
#include "MessageService.h"
#include "StringTable.h"

#include "TestEnvironment.h"

#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

// The tests set the public fields directly to describe the installed printers. currentIndex starts
// at -1 and changes only in a successful setCurrentPrinter(), so it tells whether a choice was
// passed on.
class PdfPrinters : public PrinterService
{
public:
    QStringList printerNames() const override { return names; }
    QString currentPrinterName() const override { return current; }
    bool setCurrentPrinter(int index) override
    {
        // A refused position leaves both the current name and currentIndex as they were.
        if (index < 0 || index >= names.size())
            return false;
        currentIndex = index;
        current = names.at(index);
        return true;
    }
    std::unique_ptr<QPrinter> makePrinter() override
    {
        // No current printer means no printer object. Otherwise the output goes to pdfPath
        // whatever the name, and the caller owns the result.
        if (current.isEmpty())
            return nullptr;
        auto printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        return printer;
    }

    QStringList names;
    QString current;
    int currentIndex = -1;
    QString pdfPath;
};

// Answers every opening of the printer dialog with the next action: "ok", "cancel",
// "close" or "type:<name>" (typed, then OK). An "ok" on a disabled OK is counted and the
// next action is taken in the same opening.
class PrnselectDriver : public QObject
{
public:
    // A timer with interval 0 fires whenever the event loop is idle, and that includes the nested
    // loop of a modal dialog. The driver therefore has to exist before the blocking call that
    // opens the dialog.
    explicit PrnselectDriver(const QStringList &actions) : m_actions(actions)
    {
        connect(&m_timer, &QTimer::timeout, this, &PrnselectDriver::poll);
        m_timer.start(0);
    }
    int openings = 0;
    int disabledOk = 0;
    QStringList listed; // the list of the first opening

private:
    void poll()
    {
        auto *d = qobject_cast<prnselect *>(QApplication::activeModalWidget());
        if (!d || d->property("answered").toBool())
            return;
        // Marked before acting, so that a later tick does not answer the same dialog again. The
        // mark sits on the dialog object, so each opening counts only as long as it creates a new
        // dialog.
        d->setProperty("answered", true);
        if (openings++ == 0)
            for (int i = 0; i < d->prnName->count(); ++i)
                listed << d->prnName->itemText(i);
        // When the actions run out, the dialog is cancelled, so a loop that reopens more often
        // than expected still ends and the test fails on its counts.
        QString action = m_actions.value(m_next++, QStringLiteral("cancel"));
        // A click on a disabled button has no effect, and the dialog, already marked, would then
        // stay open for ever. Taking the next action at once avoids that.
        if (action == QLatin1String("ok") && !d->prnOK->isEnabled()) {
            ++disabledOk;
            action = m_actions.value(m_next++, QStringLiteral("cancel"));
        }
        if (action == QLatin1String("ok")) {
            d->prnOK->click();
        } else if (action == QLatin1String("cancel")) {
            d->prnCancel->click();
        } else if (action == QLatin1String("close")) {
            // Rejects the dialog without touching the Cancel button. The two are kept apart
            // because closing keeps the current printer chosen, while Cancel ends the selection.
            d->reject();
        } else {
            // Drops the five characters of "type:", so "type:Lab" enters "Lab".
            d->prnName->setEditText(action.mid(5));
            d->prnOK->click();
        }
    }
    QStringList m_actions;
    int m_next = 0;
    QTimer m_timer;
};

// Number of pages and whether the first page is wider than tall, from the PDF text.
QPair<int, bool> pdfPages(const QString &path)
{
    // Gives {0, false} when the file cannot be opened and {-1, false} when the page count or page
    // size is not found, so neither can pass for a one-page document.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {0, false};
    // Latin-1 maps each byte to one character, so the binary parts of the PDF do not disturb the
    // search.
    const QString pdf = QString::fromLatin1(f.readAll());
    const auto count = QRegularExpression(QStringLiteral("/Type /Pages[^>]*/Count (\\d+)")).match(pdf);
    const auto box =
        QRegularExpression(QStringLiteral("/MediaBox \\[\\s*0 0 ([\\d.]+) ([\\d.]+)\\s*\\]")).match(pdf);
    if (!count.hasMatch() || !box.hasMatch())
        return {-1, false};
    // A square page counts as not wider than tall.
    return {count.captured(1).toInt(), box.captured(1).toDouble() > box.captured(2).toDouble()};
}

} // namespace

class TestWindowPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SetMessageService(&m_messages);
        SetPrinterService(&m_printers);
    }
    void init();
    void cleanup() { m_env.reset(); }

    void selectionLoop_data();
    void selectionLoop();
    void noPrinters();
    void printWindow();
    void fittedOrientation_data();
    void fittedOrientation();
    void printerFailure();
    void fittedSize_data();
    void fittedSize();

private:
    int notices57() const;

    std::unique_ptr<TestEnvironment> m_env;
    ScriptedMessageService m_messages;
    PdfPrinters m_printers;
};

void TestWindowPrint::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_messages.shown.clear();
    m_messages.beeps = 0;
    // Assigned in place, since the service was registered by address in initTestCase(). This also
    // empties pdfPath, so the path has to be set afterwards.
    m_printers = PdfPrinters();
    m_printers.pdfPath = m_env->filePath(QStringLiteral("window.pdf"));
}

int TestWindowPrint::notices57() const
{
    int n = 0;
    for (const MessageRequest &r : m_messages.shown)
        n += r.text == LoadResString(57);
    return n;
}

// prnIndex is the position in "names" that ends up in PrnIndex, or -2 after Cancel. "Lab" in
// {"Office", "Lab"} gives 1.
void TestWindowPrint::selectionLoop_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("openings");
    QTest::addColumn<int>("prnIndex");
    const int chosen = int(PrinterChoice::Chosen), cancelled = int(PrinterChoice::Cancelled);

    QTest::newRow("OK untouched takes the current printer")
        << QStringList{"Office", "Lab"} << "Lab" << QStringList{"ok"} << chosen << 1 << 1;
    QTest::newRow("unknown name reopens, a listed one is taken")
        << QStringList{"Office", "Lab"} << "Office" << QStringList{"type:Nobody", "type:Lab"} << chosen << 2
        << 1;
    // Names are compared with regard to case: "laser" does not match "Laser", the dialog opens
    // again, and the second action cancels it.
    QTest::newRow("case differs: not found, then cancel")
        << QStringList{"Laser"} << "Laser" << QStringList{"type:laser", "cancel"} << cancelled << 2 << -2;
    QTest::newRow("same name twice: the first")
        << QStringList{"Office", "Lab", "Lab"} << "Office" << QStringList{"type:Lab"} << chosen << 1 << 1;
    QTest::newRow("closed: the current printer stays chosen")
        << QStringList{"Office", "Lab"} << "Lab" << QStringList{"close"} << chosen << 1 << 1;
}

void TestWindowPrint::selectionLoop()
{
    QFETCH(QStringList, names);
    QFETCH(QString, current);
    QFETCH(QStringList, actions);
    QFETCH(int, choice);
    QFETCH(int, openings);
    QFETCH(int, prnIndex);
    m_printers.names = names;
    m_printers.current = current;

    PrnselectDriver driver(actions);
    QCOMPARE(int(SelectPrinter(nullptr)), choice);
    QCOMPARE(driver.openings, openings);
    QCOMPARE(driver.disabledOk, 0); // printers to choose from: OK can be pressed
    QCOMPARE(driver.listed, names);
    QCOMPARE(int(PrnIndex), prnIndex);
    // On Cancel the service must not have been given a printer, so its index is still -1 while
    // PrnIndex is -2.
    QCOMPARE(m_printers.currentIndex, choice == int(PrinterChoice::Chosen) ? prnIndex : -1);
    QCOMPARE(notices57(), 0);
}

void TestWindowPrint::noPrinters()
{
    // An arbitrary earlier position; constructing the dialog with an empty list must leave it
    // alone.
    PrnIndex = 3;
    {
        prnselect d;
        QCOMPARE(notices57(), 1);
        QCOMPARE(d.prnName->count(), 0);
        QCOMPARE(d.prnName->currentText(), QString());
        QCOMPARE(int(PrnIndex), 3);
        QCOMPARE(d.windowTitle(), LoadResString(34));
        // Nothing to choose: OK is disabled, Cancel stays.
        QVERIFY(!d.prnOK->isEnabled());
        QVERIFY(d.prnCancel->isEnabled());
    }

    MainDisp w(m_env->path());
    // Drops the notice of the dialog above, so that the counts below start at 0.
    m_messages.shown.clear();
    {
        // OK cannot be pressed; Cancel ends without a print.
        PrnselectDriver driver({"ok", "cancel"});
        // The driver lives only in this block, so its timer is gone before the next block starts
        // one with other actions.
        w.mnuFilePrint_Click();
        QCOMPARE(driver.openings, 1);
        QCOMPARE(driver.disabledOk, 1);
        QCOMPARE(notices57(), 1);
        QCOMPARE(int(PrnIndex), -2);
        QVERIFY(!w.Timer2->isActive());
    }
    {
        // Closed without a choice, the old position names no printer: message 57, no print.
        PrnIndex = 0;
        PrnselectDriver driver({"close"});
        w.mnuFilePrint_Click();
        // The count runs on from the block before: one notice from there, one for opening with an
        // empty list and one because position 0 names no printer.
        QCOMPARE(notices57(), 3);
        QVERIFY(!w.Timer2->isActive());
    }
}

void TestWindowPrint::printWindow()
{
    m_printers.names = {"PDF"};
    m_printers.current = "PDF";
    MainDisp w(m_env->path());
    w.resize(1000, 600);
    {
        PrnselectDriver driver({"ok"});
        w.mnuFilePrint_Click();
    }
    QVERIFY(w.Timer2->isActive());
    // Choosing a printer only starts the timer; the picture is taken and printed when it fires.
    QVERIFY(!QFile::exists(m_printers.pdfPath));
    // Let the window's own timer run the print without the second's wait.
    w.Timer2->setInterval(0);
    QTRY_VERIFY(!w.Timer2->isActive() && QFile::exists(m_printers.pdfPath));
    // The window is 1000 by 600, wider than tall, so one landscape page is expected.
    QCOMPARE(pdfPages(m_printers.pdfPath), qMakePair(1, true));
    // The picture holds device pixels, so the window's size has to be multiplied by the pixel
    // ratio; on a screen with ratio 2 it is 2000 by 1200.
    QCOMPARE(w.Picture2->pixmap().size(), w.size() * w.devicePixelRatio());
    QCOMPARE(notices57(), 0);
}

void TestWindowPrint::fittedOrientation_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("wider than tall") << QSize(600, 400) << true;
    QTest::newRow("taller than wide") << QSize(400, 600) << false;
    // Landscape needs a width greater than the height, so equal sides print on a portrait page.
    QTest::newRow("square") << QSize(500, 500) << false;
}

void TestWindowPrint::fittedOrientation()
{
    QFETCH(QSize, picture);
    QFETCH(bool, landscape);
    QPixmap pixmap(picture);
    pixmap.fill(Qt::darkCyan);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_printers.pdfPath);
    QCOMPARE(PrintPictureFitted(printer, pixmap), int(PrintError::None));
    QCOMPARE(pdfPages(m_printers.pdfPath), qMakePair(1, landscape));
    // An empty picture is reported as Other, apart from errors of the printer itself. It comes
    // last so that the file was read before this call.
    QCOMPARE(PrintPictureFitted(printer, QPixmap()), int(PrintError::Other));
}

void TestWindowPrint::printerFailure()
{
    // A printer that cannot start its document is a printer error: message 57, timer off.
    m_printers.names = {"PDF"};
    m_printers.current = "PDF";
    // The folder does not exist, so the PDF file cannot be created and the document fails to
    // start.
    m_printers.pdfPath = m_env->filePath(QStringLiteral("missing/folder/window.pdf"));
    MainDisp w(m_env->path());
    // Started by hand so that the check for a stopped timer means something; the handler is then
    // called directly, without waiting.
    w.Timer2->start();
    Timer2_Timer(w.Timer2, &w, w.Picture2);
    QVERIFY(!w.Timer2->isActive());
    QCOMPARE(notices57(), 1);
    // The window's picture is taken before printing begins, so it is there even though the print
    // failed.
    QVERIFY(!w.Picture2->pixmap().isNull());
}

// The picture is scaled by the smaller of the two ratios of page to picture, so it keeps its shape
// and fits in both directions.
void TestWindowPrint::fittedSize_data()
{
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<QSizeF>("printed");
    QTest::newRow("same ratio fills the width") << QSizeF(300, 200) << QSizeF(900, 600) << QSizeF(900, 600);
    // The ratios are 600/1000 = 0.6 and 900/100 = 9; 0.6 gives 600 by 60.
    QTest::newRow("very wide on portrait") << QSizeF(1000, 100) << QSizeF(600, 900) << QSizeF(600, 60);
    // Here the height decides: 900/100 = 9 and 600/400 = 1.5, so 1.5 gives 150 by 600.
    QTest::newRow("tall on landscape") << QSizeF(100, 400) << QSizeF(900, 600) << QSizeF(150, 600);
}

void TestWindowPrint::fittedSize()
{
    QFETCH(QSizeF, picture);
    QFETCH(QSizeF, page);
    QFETCH(QSizeF, printed);
    QCOMPARE(FittedSize(picture, page), printed);
}

QTEST_MAIN(TestWindowPrint)
#include "tst_windowprint.moc"
