// VQ Monitor: monitors and configures a VQ7R temperature controller.
#include "Startup.h"

#include "MessageService.h"
#include "StringTable.h"
#include "STDComm.h"
#include "Sendcomm.h"

#include <QApplication>
#include <QLocale>

#include <exception>

namespace {
// A fault inside one event (a timer tick, a click) is reported and that event
// abandoned; the program, which may be watching a running furnace, goes on.
class MonitorApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            qCritical("VQ Monitor: an event was abandoned after an error: %s", e.what());
        } catch (...) {
            qCritical("VQ Monitor: an event was abandoned after an unknown error");
        }
        return false;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    MonitorApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VQ Monitor"));
    app.setOrganizationName(QStringLiteral("Veltranox-RA Control"));

    // The communication library's own texts follow the program's language.
    const bool japanese = CurrentStringLanguage() == StringLanguage::Japanese;
    if (japanese != (QLocale().language() == QLocale::Japanese))
        QLocale::setDefault(japanese ? QLocale(QLocale::Japanese, QLocale::Japan)
                                     : QLocale(QLocale::English, QLocale::UnitedStates));
    InstallToolkitTranslations();
    // The library speaks from the session's thread: its boxes go through the message
    // service, which shows them on the window's thread and gives up on a session that ends.
    STDComm::setMessageHandler([](const QString &text) {
        Messages().show({text, QString(), MessageRequest::Icon::Information, MessageRequest::Buttons::Ok});
    });

    VQProgram program;
    if (!program.Main(app.arguments()))
        return 0;
    const int status = app.exec();
    // Released only now: a job that was waiting when the program ended has unwound.
    VQ7RCom.reset();
    return status;
}
