// Message boxes and the beep, behind one interface so that tests can script the answers.
// The boxes themselves are the window's (mainwindow/MessageBoxes.h): the core shows none.
//
// The program's boxes: OK-only notices without an icon, Yes/No questions with the
// question icon, all titled with the program's name (string 1) unless said otherwise.
#pragma once

#include <QList>
#include <QString>

#include <initializer_list>

struct MessageRequest
{
    enum class Icon { None, Question, Information, Warning, Critical };
    enum class Buttons { Ok, YesNo, OkCancel, YesNoCancel };
    QString text;
    QString title;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
};

enum class MessageAnswer { Ok, Cancel, Yes, No };

class MessageService
{
public:
    virtual ~MessageService() = default;
    virtual MessageAnswer show(const MessageRequest &request) = 0;
    virtual void beep() = 0;
};

// The service in use: the installed one, else the built-in one (the window's boxes once
// the window side has registered them; before that, none is shown: the text goes to the
// warning log and the answer is that of a box closed without a choice).
MessageService &Messages();
// Installs a service (not owned); nullptr puts the built-in one back.
void SetMessageService(MessageService *service);
// Installs a service for the calling thread only (not owned), in front of the others:
// the controller session's thread hands its boxes to the window's thread this way.
// nullptr takes it away.
void SetThreadMessageService(MessageService *service);
// Registers the built-in service (not owned); the window side registers its boxes.
void SetBuiltInMessageService(MessageService *service);

// The texts of ids joined by line breaks.
QString MessageText(std::initializer_list<int> ids);
// OK-only notice, no icon, the program's title.
void MsgNotice(std::initializer_list<int> ids);
void MsgNotice(const QString &text);
// Yes/No question with the question icon; true for Yes.
bool MsgAskYesNo(std::initializer_list<int> ids);
bool MsgAskYesNo(const QString &text);
void Beep();
// Any other box; an empty title gives the program's title.
MessageAnswer MsgBox(const QString &text, MessageRequest::Icon icon, MessageRequest::Buttons buttons,
                     const QString &title = QString());

// A service for tests: records every box and beep and answers from a script.
class ScriptedMessageService : public MessageService
{
public:
    MessageAnswer show(const MessageRequest &request) override;
    void beep() override { ++beeps; }

    // Answers given in turn; when none is left, defaultAnswer (Yes for questions, else Ok).
    QList<MessageAnswer> answers;
    QList<MessageRequest> shown;
    int beeps = 0;
    bool hasDefaultAnswer = false;
    MessageAnswer defaultAnswer = MessageAnswer::Ok;
};
