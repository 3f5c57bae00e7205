#include "Setting_Disp.h"

#include "DialogHost.h"

#include "DataModel.h"
#include "MessageService.h"
#include "StringTable.h"
#include "ValueFormat.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// The layout is drawn in twips; 15 twips to a pixel.
QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// Set values in the unit of the measured value: with a linear input they take the
// decimal point of DP.
bool inPvUnits(int item)
{
    static const int items[] = {11, 19, 20, 23, 24, 25, 26, 31, 35, 38, 39, 42, 43, 56, 58, 59, 60};
    return std::find(std::begin(items), std::end(items), item) != std::end(items);
}

// The numeric set values that have a value label on the main window.
bool hasValueLabel(int item)
{
    static const int items[] = {11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 30, 31,
                                33, 34, 35, 38, 39, 40, 41, 42, 43, 51, 52, 53, 56, 57, 58, 59, 60};
    return std::find(std::begin(items), std::end(items), item) != std::end(items);
}

} // namespace

Setting_Disp::Setting_Disp(DialogHost &host, QWidget *parent)
    : QDialog(parent), m_host(host), m_item(SetItem), m_low(LimitLow), m_high(LimitHigh),
      m_oneDecimal(OneDecimalflg)
{
    setFixedSize(4500 / 15, 4305 / 15);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The entry box comes first so that it has the focus when the dialog opens.
    Disp_setdata = new QLineEdit(this);
    Disp_setdata->setGeometry(twips(360, 1080, 1935, 495));
    Disp_setdata->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big = Disp_setdata->font();
    big.setPointSizeF(15.75);
    big.setBold(true);
    Disp_setdata->setFont(big);
    // Every key goes through the entry rules; nothing is typed or pasted into the box.
    Disp_setdata->setReadOnly(true);
    Disp_setdata->setContextMenuPolicy(Qt::NoContextMenu);
    Disp_setdata->installEventFilter(this);

    Label1 = new QLabel(this);
    Label1->setGeometry(twips(120, 240, 1815, 255));
    Now_data = new QLabel(this);
    Now_data->setGeometry(twips(2040, 240, 1215, 255));
    Label2 = new QLabel(this);
    Label2->setGeometry(twips(120, 600, 1095, 255));
    Limit_data = new QLabel(this);
    Limit_data->setGeometry(twips(1440, 600, 3015, 255));
    change_data = new QLabel(this);
    change_data->setGeometry(twips(2760, 1200, 1335, 375));
    change_data->hide();

    auto button = [this](const QString &caption, const QRect &place) {
        auto *b = new QPushButton(caption, this);
        b->setGeometry(place);
        // Enter belongs to the entry box's own rule; no button is a default button.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    const int lefts[3] = {360, 840, 1320};
    for (int digit = 0; digit <= 9; ++digit) {
        QRect place;
        if (digit == 0) {
            place = twips(360, 3240, 495, 495);
        } else {
            const int row = 2 - (digit - 1) / 3; // 7 8 9 on top, 1 2 3 at the bottom
            place = twips(lefts[(digit - 1) % 3], 1800 + row * 480, 495, 495);
        }
        Ten_key[size_t(digit)] = button(QString::number(digit), place);
        connect(Ten_key[size_t(digit)], &QPushButton::clicked, this, [this, digit] { Ten_key_Click(digit); });
    }
    Command1 = button(QStringLiteral("+/-"), twips(840, 3240, 495, 495));
    Command2 = button(QStringLiteral("CE"), twips(1320, 3240, 495, 495));
    Command3 = button(QStringLiteral("OK"), twips(2640, 2520, 1215, 495));
    Command4 = button(QString(), twips(2640, 3240, 1215, 495));
    connect(Command1, &QPushButton::clicked, this, &Setting_Disp::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Setting_Disp::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Setting_Disp::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Setting_Disp::Command4_Click);

    Form_Load();
    Disp_setdata->setFocus();
}

void Setting_Disp::Form_Load()
{
    setWindowTitle(LoadResString(230));
    Label1->setText(LoadResString(231));
    Label2->setText(LoadResString(232));
    // The captions keep their places; a font wider than the one they were drawn for
    // gets the room it needs instead of a clipped text.
    for (QLabel *caption : {Label1, Label2})
        caption->resize(std::max(caption->width(), caption->sizeHint().width()), caption->height());
    Command4->setText(LoadResString(30));
    Disp_setdata->clear();
    change_data->clear();
}

int Setting_Disp::num(const QString &text)
{
    int value = 0;
    bool negative = false;
    bool started = false;
    for (const QChar c : text) {
        if (c == QLatin1Char(' '))
            continue;
        if (!started && c == QLatin1Char('-')) {
            negative = true;
            started = true;
            continue;
        }
        if (!c.isDigit() || c.unicode() > '9')
            break;
        started = true;
        value = value * 10 + (c.unicode() - '0');
    }
    return negative ? -value : value;
}

QString Setting_Disp::entryText(int value)
{
    return (value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) +
           QString::number(value < 0 ? -value : value);
}

void Setting_Disp::storeEntry(int value)
{
    change_data->setText(entryText(value));
}

void Setting_Disp::clearEntry()
{
    change_data->clear();
    Disp_setdata->clear();
}

void Setting_Disp::showEntry()
{
    const int v = num(change_data->text());
    if (SetData(Param::Input_type) >= 30 && inPvUnits(m_item)) {
        const int dp = SetData(Param::DP);
        if (dp >= 0 && dp <= 3)
            Disp_setdata->setText(FormatRaw(v, dp));
        // Any other DP leaves the box as it was.
    } else if (m_oneDecimal) {
        Disp_setdata->setText(FormatRaw(v, 1));
    } else {
        Disp_setdata->setText(change_data->text());
    }
}

void Setting_Disp::Ten_key_Click(int Index)
{
    const QString entry = change_data->text();
    if (entry.size() < 6)
        storeEntry(num(entry + QString::number(Index)));
    showEntry();
}

void Setting_Disp::Disp_setdata_KeyPress(int KeyAscii)
{
    if (KeyAscii >= '0' && KeyAscii <= '9') {
        Ten_key_Click(KeyAscii - '0');
    } else if (KeyAscii == '-') {
        storeEntry(-num(change_data->text()));
        showEntry();
    } else if (KeyAscii == 13) {
        Command3_Click();
    } else if (KeyAscii == 8 || KeyAscii == '.') {
        clearEntry();
    } else {
        showEntry();
    }
}

bool Setting_Disp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Disp_setdata && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        int code = -1;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            code = 13;
        else if (key->key() == Qt::Key_Backspace)
            code = 8;
        else if (key->key() == Qt::Key_Escape)
            code = 27; // a character like any other: it only shows the entry again
        else if (!key->text().isEmpty() && key->text().at(0).isPrint())
            code = key->text().at(0).unicode();
        if (code >= 0) {
            Disp_setdata_KeyPress(code);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Setting_Disp::keyPressEvent(QKeyEvent *event)
{
    // Neither Enter nor Escape closes the dialog by itself: there is no default and no
    // cancel button.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Setting_Disp::Command1_Click()
{
    storeEntry(-num(change_data->text()));
    const int v = num(change_data->text());
    if (v < m_low || v > m_high) {
        MsgNotice({229});
        clearEntry();
        Disp_setdata->setFocus();
        return;
    }
    showEntry();
}

void Setting_Disp::Command2_Click()
{
    clearEntry();
    Disp_setdata->setFocus();
}

void Setting_Disp::Command3_Click()
{
    if (Disp_setdata->text().isEmpty()) {
        MsgNotice({559});
        Beep();
        Disp_setdata->setFocus();
        return;
    }
    const int v = num(change_data->text());
    if (v > m_high || v < m_low) {
        MsgNotice({229});
        clearEntry();
        Disp_setdata->setFocus();
        return;
    }
    Beep();
    SetData(m_item) = int16_t(v);
    if (m_item == Param::Scaling_high || m_item == Param::Scaling_low)
        ReReadflg = true;
    if (Onlineflg) {
        m_host.WriteRequest(m_item);
    } else {
        // Offline the value entered is the window's own; online the write decides.
        SetKnown.markKnown(m_item);
        DataChangeflg = true;
        if (hasValueLabel(m_item))
            m_host.setValueText(m_item, Disp_setdata->text());
        if (m_item >= Param::P_band && m_item <= Param::D_time)
            m_host.heatCoolRowsAfterEdit(m_item);
    }
    accept();
}

void Setting_Disp::Command4_Click()
{
    reject();
}
