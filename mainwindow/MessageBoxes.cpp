/*
 * Turns a toolkit-neutral message request into a modal QMessageBox and maps the button pressed
 * back to a MessageAnswer. Each request gets a fresh box, filled in by SetUpMessageBox before it
 * runs, so nothing carries over between messages. Registration must come first for the core to
 * reach these boxes.
 */
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

void SetUpMessageBox(QMessageBox &box, const MessageRequest &request)
{
    box.setWindowTitle(request.title);
    box.setText(request.text);
    // Neither switch has a default: an enumerator added later needs its own case, or the box keeps
    // Qt's setting for it.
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

MessageAnswer MessageBoxService::show(const MessageRequest &request)
{
    QMessageBox box;
    SetUpMessageBox(box, request);
    // Blocks the caller in a nested event loop, so timers and other events still run while the box
    // is open.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    // Ok has no case of its own and arrives here: an OkCancel box returns Ok this way, while its
    // Cancel is caught above.
    default:
        // Closing a Yes/No box without a choice counts as No.
        return request.buttons == MessageRequest::Buttons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
}

void MessageBoxService::beep()
{
    QApplication::beep();
}

void RegisterMessageBoxes()
{
    // Static because the pointer handed over must stay valid after this returns; repeated calls
    // register the same object.
    static MessageBoxService boxes;
    SetBuiltInMessageService(&boxes);
}
