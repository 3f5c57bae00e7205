// Editing a set value from its row button: the range, the old value and the numeric
// or choice dialog.
#pragma once

#include <QObject>

class MainDisp;

class EditEntry : public QObject
{
    Q_OBJECT
public:
    explicit EditEntry(MainDisp &window);

private:
    MainDisp &w;
};
