#include "MessageService.h"

#include "StringTable.h"

#include <QApplication>
#include <QMessageBox>

void SetUpMessageBox(QMessageBox &box, const MessageRequest &request)
{
    box.setWindowTitle(request.title);
    box.setText(request.text);
    switch (request.icon) {
    case MessageRequest::Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageRequest::Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageRequest::Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageRequest::Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageRequest::Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    switch (request.buttons) {
    case MessageRequest::Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageRequest::Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MessageRequest::Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MessageRequest::Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
}

namespace {

class WidgetMessageService : public MessageService
{
public:
    MessageAnswer show(const MessageRequest &request) override
    {
        QMessageBox box;
        SetUpMessageBox(box, request);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        default:
            // Closing a Yes/No box without a choice counts as No.
            return request.buttons == MessageRequest::Buttons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
        }
    }
    void beep() override { QApplication::beep(); }
};

WidgetMessageService g_widgetService;
MessageService *g_service = nullptr;

} // namespace

MessageService &Messages()
{
    return g_service ? *g_service : g_widgetService;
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
    shown << request;
    if (!answers.isEmpty())
        return answers.takeFirst();
    if (hasDefaultAnswer)
        return defaultAnswer;
    const bool question = request.buttons == MessageRequest::Buttons::YesNo ||
                          request.buttons == MessageRequest::Buttons::YesNoCancel;
    return question ? MessageAnswer::Yes : MessageAnswer::Ok;
}
