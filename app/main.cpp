// VQ Monitor: monitors and configures a VQ7R temperature controller.
#include "Startup.h"

#include "StringTable.h"
#include "STDComm.h"
#include "Sendcomm.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VQ Monitor"));
    app.setOrganizationName(QStringLiteral("Veltranox-RA Control"));

    // The communication library's own texts follow the program's language.
    const bool japanese = CurrentStringLanguage() == StringLanguage::Japanese;
    if (japanese != (QLocale().language() == QLocale::Japanese))
        QLocale::setDefault(japanese ? QLocale(QLocale::Japanese, QLocale::Japan)
                                     : QLocale(QLocale::English, QLocale::UnitedStates));
    STDComm::setMessageHandler([](const QString &text) { QMessageBox::information(nullptr, QString(), text); });

    VQProgram program;
    if (!program.Main(app.arguments()))
        return 0;
    const int status = app.exec();
    // Released only now: a job that was waiting when the program ended has unwound.
    VQ7RCom.reset();
    return status;
}
