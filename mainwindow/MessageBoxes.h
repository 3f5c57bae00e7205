// The message service's boxes: QMessageBox and QApplication::beep, the built-in service
// of the core's MessageService once registered.
#pragma once

#include "MessageService.h"

class QMessageBox;

// Title, text, icon and buttons of a box as the program shows it.
void SetUpMessageBox(QMessageBox &box, const MessageRequest &request);

class MessageBoxService : public MessageService
{
public:
    MessageAnswer show(const MessageRequest &request) override;
    void beep() override;
};

// Makes the boxes the built-in message service (the program's start and its main window
// do this; a service installed with SetMessageService still comes first).
void RegisterMessageBoxes();
