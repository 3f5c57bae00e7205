/*
 * Builds the communication settings form and, on OK, turns its selections into the shared
 * communication variables and writes each one to the settings store. The constructor fills the
 * lists and captions; the caller sets the current values before it runs the dialog. OK checks the
 * instrument number first, then closes an open port, then stores the settings one after another. A
 * selection that matches no entry leaves its variable alone, and the value already held is written
 * again. The accepting and the cancelling paths both leave their outcome in ComCancelflg.
 */
#include "SubDisp_comm.h"

#include "DataModel.h"
#include "MessageService.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "SettingsStore.h"
#include "StringTable.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The position in captions becomes both the array index and the button group id, so the order of
// the captions decides which setting an index means. The frame owns the layout and the group, and
// the layout hands the buttons to the frame. N must be at least 1, since the first button starts
// checked; it stays so when the caller finds no match for a stored value.
template <size_t N>
std::array<QRadioButton *, N> optionGroup(QGroupBox *frame, const std::array<const char *, N> &captions)
{
    std::array<QRadioButton *, N> buttons{};
    auto *layout = new QHBoxLayout(frame);
    auto *group = new QButtonGroup(frame);
    for (size_t i = 0; i < N; ++i) {
        buttons[i] = new QRadioButton(QString::fromLatin1(captions[i]));
        group->addButton(buttons[i], int(i));
        layout->addWidget(buttons[i]);
    }
    layout->addStretch(1);
    buttons[0]->setChecked(true);
    return buttons;
}

// An editable list whose typed text is taken as it stands: no completion from the
// entries ("5" would become "50") and no typed text added to the fixed entries.
void typedAsIs(QComboBox *list)
{
    list->setEditable(true);
    list->setCompleter(nullptr);
    list->setInsertPolicy(QComboBox::NoInsert);
}

// Gives -1 when no button is checked, which Command1_Click takes as "keep the present setting".
int checkedIndex(const QRadioButton *const *buttons, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (buttons[i]->isChecked())
            return int(i);
    }
    return -1;
}
} // namespace

SubDisp_comm::SubDisp_comm(QWidget *parent) : QDialog(parent)
{
    // The frames start without a parent; adding them to the dialog's grid below makes the dialog
    // their owner.
    for (auto &f : Frame1)
        f = new QGroupBox;

    Cmb_protocol = new QComboBox;
    Cmb_protocol->addItems({QStringLiteral("Modbus ASCII"), QStringLiteral("Modbus RTU"), QStringLiteral("TRIVOLAN")});
    (new QHBoxLayout(Frame1[0]))->addWidget(Cmb_protocol);

    Cmb_port = new QComboBox;
    typedAsIs(Cmb_port);
    for (int i = 1; i <= 8; ++i)
        Cmb_port->addItem(QStringLiteral("COM%1").arg(i));
    (new QHBoxLayout(Frame1[1]))->addWidget(Cmb_port);

    Cmb_No = new QComboBox;
    typedAsIs(Cmb_No);
    // Entry n stands at index n - 1, so "05" is at index 4; Command1_Click relies on this when it
    // restores the stored number.
    for (int n = 1; n <= 95; ++n)
        Cmb_No->addItem(QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
    (new QHBoxLayout(Frame1[2]))->addWidget(Cmb_No);

    Option1 = optionGroup<2>(Frame1[3], {"9600 bps", "19200 bps"});
    Option3 = optionGroup<2>(Frame1[4], {"7 Bit", "8 Bit"});
    Option4 = optionGroup<2>(Frame1[5], {"1 Bit", "2 Bit"});
    Option2 = optionGroup<3>(Frame1[6], {"Even", "Odd", "None"});

    Label1 = new QLabel;
    Label1->setWordWrap(true);
    Command1[0] = new QPushButton(QStringLiteral("OK"));
    Command1[1] = new QPushButton;
    connect(Command1[0], &QPushButton::clicked, this, [this] { Command1_Click(0); });
    connect(Command1[1], &QPushButton::clicked, this, [this] { Command1_Click(1); });

    auto *grid = new QGridLayout(this);
    grid->addWidget(Frame1[0], 0, 0, 1, 2);
    grid->addWidget(Frame1[1], 1, 0);
    grid->addWidget(Frame1[2], 1, 1);
    grid->addWidget(Frame1[3], 2, 0);
    grid->addWidget(Frame1[4], 2, 1);
    grid->addWidget(Frame1[5], 3, 0);
    grid->addWidget(Frame1[6], 3, 1);
    grid->addWidget(Label1, 4, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    grid->addLayout(buttons, 5, 0, 1, 2);
    setModal(true);
    // Comes last because it sets texts on the frames, label and button created above.
    Form_Load();
}

void SubDisp_comm::Form_Load()
{
    setWindowTitle(LoadResString(252));
    const int frameIds[7] = {262, 253, 82, 254, 257, 258, 259};
    for (int i = 0; i < 7; ++i)
        Frame1[size_t(i)]->setTitle(LoadResString(frameIds[i]));
    Label1->setText(LoadResString(22));
    Command1[1]->setText(LoadResString(30));
}

QString SubDisp_comm::CheckInstrumentNumber(const QString &text, int *messageId)
{
    // The empty string is the sign of refusal, and messageId may be null when the caller needs no
    // reason.
    auto refuse = [messageId](int id) {
        if (messageId)
            *messageId = id;
        return QString();
    };
    // The text first, compared on character codes ("100" passes here, "0" and " 7" do not),
    // then only digits, then the range of the list.
    if (text < QLatin1String("01") || text > QLatin1String("99"))
        return refuse(559);
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return refuse(559);
    }
    bool ok = false;
    // Digits alone can still overflow: "12345678901" passes both checks above, fails here and is
    // refused with 229, as "96" is.
    const int number = text.toInt(&ok);
    if (!ok || number < 1 || number > 95)
        return refuse(229);
    if (messageId)
        *messageId = 0;
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

void SubDisp_comm::Command1_Click(int Index)
{
    Beep();
    if (Index != 0) {
        // done() does not pass through the reject() override, so the flag has to be set here as
        // well.
        ComCancelflg = true;
        done(QDialog::Rejected);
        return;
    }
    // The instrument number is checked before anything is closed or stored, so a
    // refused entry leaves the port and every setting as they were.
    int messageId = 0;
    const QString station = CheckInstrumentNumber(Cmb_No->currentText(), &messageId);
    if (station.isEmpty()) {
        MsgNotice({messageId});
        // Back to the entry of the number stored before ("5" and "05" both select "05").
        QString stored;
        int16_t number = 0;
        int storedIndex = -1;
        // A stored "5" gives number 5 and index 4, the entry "05". A value that is missing,
        // unreadable or outside 1 to 95 leaves -1, and the entry is then emptied.
        if (RegRead(QStringLiteral("strAdr"), stored) && ParseStoredNumber(stored, number) && number >= 1 &&
            number <= 95)
            storedIndex = number - 1;
        Cmb_No->setCurrentIndex(storedIndex);
        if (storedIndex < 0)
            Cmb_No->setEditText(QString());
        Cmb_No->setFocus();
        return;
    }

    if (PortOpenflg && VQ7RCom)
        VQ7RCom->PortClose();

    // The typed text must equal an entry to count: "COM3" gives index 2 and is put together again
    // as COM3, while "COM12" gives -1 and the previous port stays.
    const int port = Cmb_port->findText(Cmb_port->currentText());
    if (port >= 0 && port <= 7)
        ::Port = QStringLiteral("COM%1").arg(port + 1);
    RegWrite(QStringLiteral("Port"), ::Port);

    strAdr = station;
    // Shows the number in its stored form, so a typed "5" turns into "05".
    Cmb_No->setCurrentIndex(Cmb_No->findText(station));
    RegWrite(QStringLiteral("strAdr"), strAdr);

    const int speed = checkedIndex(Option1.data(), Option1.size());
    if (speed >= 0)
        Speed = speed == 0 ? QStringLiteral("9600") : QStringLiteral("19200");
    RegWrite(QStringLiteral("Speed"), Speed);

    // Same order as the captions of Option2 in the constructor; the two must change together.
    static const char *parities[3] = {"EVEN", "ODD", "NONE"};
    const int parity = checkedIndex(Option2.data(), Option2.size());
    if (parity >= 0)
        Parity = QString::fromLatin1(parities[parity]);
    RegWrite(QStringLiteral("Parity"), Parity);

    const int data = checkedIndex(Option3.data(), Option3.size());
    if (data >= 0)
        Databit = data == 0 ? QStringLiteral("7") : QStringLiteral("8");
    RegWrite(QStringLiteral("Databit"), Databit);

    const int stop = checkedIndex(Option4.data(), Option4.size());
    if (stop >= 0)
        Stopbit = stop == 0 ? QStringLiteral("1") : QStringLiteral("2");
    RegWrite(QStringLiteral("Stopbit"), Stopbit);

    // The list index is itself the protocol number, so the order of the entries in the constructor
    // must not change.
    const int protocol = Cmb_protocol->currentIndex();
    if (protocol >= 0 && protocol <= 2)
        Protocol = int16_t(protocol);
    RegWrite(QStringLiteral("Protocol"), QString::number(Protocol));

    Comsetflg = true;
    hide();
    ComCancelflg = false;
    ComChangeflg = true;
    done(QDialog::Accepted);
}

void SubDisp_comm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog stands in the middle of the screen, wherever the main window is.
    if (QScreen *screen = this->screen()) {
        // frameGeometry() includes the title bar and borders, so the whole window is centred, not
        // just its contents.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void SubDisp_comm::reject()
{
    // Set before the base class ends the dialog, so code that resumes after exec() already finds
    // it.
    ComCancelflg = true;
    QDialog::reject();
}
