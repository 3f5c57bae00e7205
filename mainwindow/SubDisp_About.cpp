/*
 * Shows a modal box with the program's title and version number. The constructor builds the
 * widgets, lays them out and fills in the texts; after that the box only waits for its OK button,
 * which beeps and closes it as accepted.
 */
#include "SubDisp_About.h"

#include "MessageService.h"
#include "StringTable.h"
#include "VQVersion.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

SubDisp_About::SubDisp_About(QWidget *parent) : QDialog(parent)
{
    Image1 = new QLabel;
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    Label1 = new QLabel;
    QFont f = Label1->font();
    f.setBold(true);
    // The size follows the label's own font: 10 points become 13.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    Label1->setFont(f);
    Label3 = new QLabel(QStringLiteral("Version"));
    Label4 = new QLabel;
    auto *Line1 = new QFrame;
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    Command1 = new QPushButton(QStringLiteral("OK"));
    connect(Command1, &QPushButton::clicked, this, &SubDisp_About::Command1_Click);

    // Given this as parent, the grid becomes the dialog's layout, and the dialog owns and deletes
    // the widgets added to it.
    auto *grid = new QGridLayout(this);
    grid->addWidget(Image1, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(Label1, 0, 1, 1, 2);
    grid->addWidget(Label3, 1, 1);
    grid->addWidget(Label4, 1, 2);
    grid->addWidget(Line1, 2, 0, 1, 3);
    grid->addWidget(Command1, 3, 2, Qt::AlignRight);

    // Form_Load
    setWindowTitle(LoadResString(256));
    Label1->setText(QStringLiteral("VQ Monitor"));
    Label4->setText(versionText());
    setModal(true);
}

QString SubDisp_About::versionText()
{
    return QStringLiteral("%1.%2.%3").arg(VQ_VERSION_MAJOR).arg(VQ_VERSION_MINOR).arg(VQ_VERSION_PATCH);
}

void SubDisp_About::Command1_Click()
{
    Beep();
    accept();
}
