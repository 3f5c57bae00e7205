// The version box: the program's name and version.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class SubDisp_About : public QDialog
{
    Q_OBJECT
public:
    explicit SubDisp_About(QWidget *parent = nullptr);
    void Command1_Click();
    // Major, minor and revision joined by "." without padding: 1.2.0.
    static QString versionText();

    QLabel *Image1;
    QLabel *Label1;
    QLabel *Label3;
    QLabel *Label4;
    QPushButton *Command1;
};
