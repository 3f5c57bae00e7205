// Message boxes and the beep, behind one interface so that tests can script the answers.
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

class QMessageBox;
// Title, text, icon and buttons of a box as the program shows it.
void SetUpMessageBox(QMessageBox &box, const MessageRequest &request);

class MessageService
{
public:
    virtual ~MessageService() = default;
    virtual MessageAnswer show(const MessageRequest &request) = 0;
    virtual void beep() = 0;
};

// The service in use: QMessageBox and QApplication::beep unless one was installed.
MessageService &Messages();
// Installs a service (not owned); nullptr puts the built-in one back.
void SetMessageService(MessageService *service);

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
