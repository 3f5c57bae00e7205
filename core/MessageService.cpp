/*
 * Routes notices, questions and beeps to the current MessageService. The Msg helpers fill a
 * MessageRequest and look the service up through Messages() at the moment of the call, so a
 * service installed later takes effect with the next box. Three pointers hold the possible
 * services; none owns its object, which must outlive its installation.
 */
#include "MessageService.h"

#include "StringTable.h"

#include <QtDebug>

namespace {

// No window to show a box in: the text is not lost, and the answer is that of a box
// closed without a choice.
class NoWindowMessageService : public MessageService
{
public:
    MessageAnswer show(const MessageRequest &request) override
    {
        // The fixed format keeps percent signs in the text from being read as placeholders.
        qWarning("%s", qPrintable(request.text));
        return request.buttons == MessageRequest::Buttons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    void beep() override {}
};

NoWindowMessageService g_noWindowService;
MessageService *g_builtInService = nullptr;
MessageService *g_service = nullptr;

} // namespace

namespace {
// Starts as null in each new thread, so a service set on one thread leaves the boxes of the others
// alone.
thread_local MessageService *t_threadService = nullptr;
}

void SetThreadMessageService(MessageService *service)
{
    t_threadService = service;
}

MessageService &Messages()
{
    if (t_threadService)
        return *t_threadService;
    if (g_service)
        return *g_service;
    return g_builtInService ? *g_builtInService : g_noWindowService;
}

void SetBuiltInMessageService(MessageService *service)
{
    g_builtInService = service;
}

void SetMessageService(MessageService *service)
{
    g_service = service;
}

QString MessageText(std::initializer_list<int> ids)
{
    return LoadResStrings(ids);
}

void MsgNotice(const QString &text)
{
    Messages().show({text, LoadResString(1), MessageRequest::Icon::None, MessageRequest::Buttons::Ok});
}

void MsgNotice(std::initializer_list<int> ids)
{
    MsgNotice(MessageText(ids));
}

bool MsgAskYesNo(const QString &text)
{
    return Messages().show({text, LoadResString(1), MessageRequest::Icon::Question,
                            MessageRequest::Buttons::YesNo}) == MessageAnswer::Yes;
}

bool MsgAskYesNo(std::initializer_list<int> ids)
{
    return MsgAskYesNo(MessageText(ids));
}

MessageAnswer MsgBox(const QString &text, MessageRequest::Icon icon, MessageRequest::Buttons buttons,
                     const QString &title)
{
    return Messages().show({text, title.isEmpty() ? LoadResString(1) : title, icon, buttons});
}

void Beep()
{
    Messages().beep();
}

MessageAnswer ScriptedMessageService::show(const MessageRequest &request)
{
    // Recorded first, so a test sees the request whichever branch answers it.
    shown << request;
    if (!answers.isEmpty())
        return answers.takeFirst();
    // Reached once the script is used up; without a default, both question forms get Yes, and the
    // Ok and OkCancel boxes get Ok.
    if (hasDefaultAnswer)
        return defaultAnswer;
    const bool question = request.buttons == MessageRequest::Buttons::YesNo ||
                          request.buttons == MessageRequest::Buttons::YesNoCancel;
    return question ? MessageAnswer::Yes : MessageAnswer::Ok;
}
