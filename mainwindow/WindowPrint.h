// Printing the main window: the printer list and the current printer behind one
// interface, the printer selection dialog, the choice loop of the two printer commands
// and the deferred print of the window picture.
#pragma once

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QPixmap;
class QPrinter;
class QPushButton;
class QSizeF;
class QTimer;

// The system's printers, in a stable order, and the program's current printer.
class PrinterService
{
public:
    virtual ~PrinterService() = default;
    // Device names of the installed printers; empty when none can be listed.
    virtual QStringList printerNames() const = 0;
    virtual QString currentPrinterName() const = 0;
    // Makes printer index of printerNames() current; false when there is no such printer.
    virtual bool setCurrentPrinter(int index) = 0;
    // A printer for the current one; null when there is none.
    virtual std::unique_ptr<QPrinter> makePrinter() = 0;
};

// The service in use: the system's printers unless one was installed.
PrinterService &Printers();
// Installs a service (not owned); nullptr puts the system's back.
void SetPrinterService(PrinterService *service);

// Position of the first printer whose device name is exactly name, or -1.
int16_t FindPrinterIndex(const QString &name);

// The printer selection dialog; it leaves its answer in PrnIndex and never changes the
// current printer itself.
class prnselect : public QDialog
{
    Q_OBJECT
public:
    explicit prnselect(QWidget *parent = nullptr);

    void Form_Load();
    void prnOK_Click();
    void prnCancel_Click();

    QLabel *Label1 = nullptr;
    QComboBox *prnName = nullptr;
    QPushButton *prnOK = nullptr;
    QPushButton *prnCancel = nullptr;
};

enum class PrinterChoice { Chosen, Cancelled, Failed };
// Shows prnselect until a listed printer is chosen (it becomes current) or the operator
// cancels. Failed: the chosen position names no printer any more.
PrinterChoice SelectPrinter(QWidget *parent);

// The print command after its beep: the printer choice, then timer (the window's Timer2)
// prints a second later. A printer that cannot be made current gives message 57.
void StartWindowPrint(QWidget *parent, QTimer *timer);

// Errors of the print, numbered as the window's handlers test them.
namespace PrintError {
enum : int { None = 0, Printer = 482, PrinterInfo = 484, Other = -1 };
}

// The printed size of a picture on a page: the full page width when the picture is
// relatively as wide as the page or wider, else the full page height.
QSizeF FittedSize(const QSizeF &picture, const QSizeF &page);

// Paints picture on a one-page document of printer: landscape when wider than tall, as
// large as fits the printable area, from its top left corner. Returns a PrintError.
int PrintPictureFitted(QPrinter &printer, const QPixmap &picture);

// The tick of Timer2: one shot; captures window into picture2 and prints it on the
// current printer; a printer error shows message 57.
void Timer2_Timer(QTimer *timer, QWidget *window, QLabel *picture2);
