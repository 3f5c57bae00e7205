/*
 * Prints a picture of a window on a printer the operator picks. StartWindowPrint runs the choice
 * loop and starts the timer; the tick, Timer2_Timer, grabs the window and paints it on a printer
 * made by the PrinterService. The dialog hands its answer to the loop through the shared PrnIndex:
 * a list position, -1 for a name that is not listed, -2 for Cancel.
 */
#include "WindowPrint.h"

#include "DataModel.h"
#include "MessageService.h"
#include "StringTable.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class SystemPrinterService : public PrinterService
{
public:
    QStringList printerNames() const override { return QPrinterInfo::availablePrinterNames(); }
    QString currentPrinterName() const override
    {
        // Until a choice is made, the system's default printer is looked up at each call, then the
        // first listed one. With no printers at all the name is empty, and makePrinter() returns
        // null.
        if (!m_current.isEmpty())
            return m_current;
        const QString name = QPrinterInfo::defaultPrinterName();
        return name.isEmpty() ? printerNames().value(0) : name;
    }
    bool setCurrentPrinter(int index) override
    {
        const QStringList names = printerNames();
        if (index < 0 || index >= names.size())
            return false;
        // The name is kept, not the position, so a printer added or removed later does not shift
        // the choice to another one.
        m_current = names.at(index);
        return true;
    }
    std::unique_ptr<QPrinter> makePrinter() override
    {
        const QString name = currentPrinterName();
        if (name.isEmpty())
            return nullptr;
        // The printer may have gone since it was chosen. Null then reaches Timer2_Timer, which
        // reports it as a printer error.
        const QPrinterInfo info = QPrinterInfo::printerInfo(name);
        if (info.isNull())
            return nullptr;
        return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }

private:
    QString m_current;
};

SystemPrinterService g_systemPrinters;
PrinterService *g_printers = nullptr;

} // namespace

PrinterService &Printers()
{
    return g_printers ? *g_printers : g_systemPrinters;
}

void SetPrinterService(PrinterService *service)
{
    g_printers = service;
}

int16_t FindPrinterIndex(const QString &name)
{
    const QStringList names = Printers().printerNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i) == name)
            return int16_t(i);
    return -1;
}

// ------------------------------------------------------------------ prnselect

prnselect::prnselect(QWidget *parent) : QDialog(parent)
{
    Label1 = new QLabel;
    prnName = new QComboBox;
    prnName->setEditable(true);
    // A typed name is looked up, never added to the list.
    prnName->setInsertPolicy(QComboBox::NoInsert);
    prnName->setMinimumWidth(260);
    prnOK = new QPushButton(QStringLiteral("OK"));
    prnCancel = new QPushButton;
    prnOK->setDefault(true);
    connect(prnOK, &QPushButton::clicked, this, &prnselect::prnOK_Click);
    connect(prnCancel, &QPushButton::clicked, this, &prnselect::prnCancel_Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(prnOK);
    buttons->addWidget(prnCancel);
    auto *top = new QVBoxLayout(this);
    top->addWidget(Label1);
    top->addWidget(prnName);
    top->addLayout(buttons);

    Form_Load();
}

void prnselect::Form_Load()
{
    setWindowTitle(LoadResString(34));
    Label1->setText(LoadResString(35));
    prnCancel->setText(LoadResString(30));

    const QStringList names = Printers().printerNames();
    if (names.isEmpty()) {
        // No printer information: the dialog opens empty and PrnIndex keeps its value.
        // With nothing to choose, OK would only bring the dialog back; Cancel is the way out.
        prnOK->setEnabled(false);
        MsgNotice({57});
        return;
    }
    const QString current = Printers().currentPrinterName();
    PrnIndex = FindPrinterIndex(current);
    prnName->clear();
    prnName->addItems(names);
    // Adding items to an empty combo box selects the first one. Clearing that selection lets the
    // edit text show the current printer, even when its name is not in the list.
    prnName->setCurrentIndex(-1);
    prnName->setEditText(current);
}

void prnselect::prnOK_Click()
{
    Beep();
    // The match is exact, including case. A mistyped name gives -1, and SelectPrinter opens the
    // dialog again.
    PrnIndex = FindPrinterIndex(prnName->currentText());
    accept();
}

void prnselect::prnCancel_Click()
{
    Beep();
    PrnIndex = -2;
    reject();
}

// ------------------------------------------------------------------ printer choice

PrinterChoice SelectPrinter(QWidget *parent)
{
    for (;;) {
        // A new dialog each round runs Form_Load again, so the list is read afresh and PrnIndex
        // starts from the current printer.
        prnselect dialog(parent);
        dialog.exec();
        if (PrnIndex == -2)
            return PrinterChoice::Cancelled;
        if (PrnIndex >= 0)
            break;
    }
    // The position may name no printer when the dialog was closed without a choice and
    // the list is empty or shorter than it was.
    return Printers().setCurrentPrinter(PrnIndex) ? PrinterChoice::Chosen : PrinterChoice::Failed;
}

void StartWindowPrint(QWidget *parent, QTimer *timer)
{
    switch (SelectPrinter(parent)) {
    case PrinterChoice::Chosen:
        timer->start();
        break;
    case PrinterChoice::Failed:
        timer->stop();
        MsgNotice({57});
        break;
    case PrinterChoice::Cancelled:
        break;
    }
}

// ------------------------------------------------------------------ the print

QSizeF FittedSize(const QSizeF &picture, const QSizeF &page)
{
    // The shape that is relatively wider decides which side is filled. An 800 x 600 picture (1.33)
    // on a 3000 x 2000 page (1.5) fills the height and becomes 2667 x 2000; a 1600 x 800 picture
    // (2.0) fills the width and becomes 3000 x 1500.
    const double ratio = picture.width() / picture.height();
    if (ratio >= page.width() / page.height())
        return QSizeF(page.width(), page.width() / ratio);
    return QSizeF(page.height() * ratio, page.height());
}

int PrintPictureFitted(QPrinter &printer, const QPixmap &picture)
{
    // This also keeps FittedSize from dividing by a zero height.
    if (picture.isNull() || picture.height() <= 0 || picture.width() <= 0)
        return PrintError::Other;
    // The orientation decides the printable area, so it comes before the page is measured.
    printer.setPageOrientation(picture.height() < picture.width() ? QPageLayout::Landscape
                                                                  : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer))
        return PrintError::Printer;
    const QSizeF size = FittedSize(QSizeF(picture.size()), QSizeF(printer.width(), printer.height()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(QPointF(0, 0), size), picture, QRectF(picture.rect()));
    return painter.end() ? PrintError::None : PrintError::Printer;
}

void Timer2_Timer(QTimer *timer, QWidget *window, QLabel *picture2)
{
    // A QTimer repeats unless it is set to single shot; stopping it here gives one print for each
    // start.
    timer->stop();
    const QPixmap picture = window->grab();
    picture2->setPixmap(picture);
    std::unique_ptr<QPrinter> printer = Printers().makePrinter();
    const int error = printer ? PrintPictureFitted(*printer, picture) : int(PrintError::Printer);
    // Only printer errors are reported; a picture that came out empty ends without a message.
    if (error == PrintError::Printer) {
        timer->stop();
        MsgNotice({57});
    }
}
