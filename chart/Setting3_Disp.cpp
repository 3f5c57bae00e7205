/*
 * Lets the user key in one whole number for the chart setting that Chart_item selects. The buttons
 * and the event filter on the entry box feed the same entry, with m_entry as its text and the box
 * as a mirror. OK passes it through emptiness, range and high/low checks; a refusal shows a notice
 * and leaves the dialog open. An accepted value goes to the chart, the shared variable and the
 * settings files, so Chart_item must be set before the dialog is used.
 */
#include "Setting3_Disp.h"

#include "chart/ChartScale.h"
#include "chart/ChartSettingsFiles.h"
#include "chart/Tavrel_ChartCtl.h"
#include "core/DataModel.h"
#include "core/MessageService.h"
#include "core/StringTable.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Chart_item values.
enum Item : int { YHighItem = 0, YLowItem = 1, CycleItem = 2, DivisionItem = 3 };

constexpr int kMaxEntryLength = 6; // sign place and five digits

// Without focus the button leaves the keyboard with the entry box, so clicking and typing can be
// mixed.
QPushButton *keyButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Enter belongs to the entry box (it means OK there), never to a default button.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
} // namespace

Setting3_Disp::Setting3_Disp(Tavrel_ChartCtl &chart, QWidget *parent) : QDialog(parent), m_chart(chart)
{
    setObjectName(QStringLiteral("Setting3_Disp"));
    setModal(true);
    auto *grid = new QGridLayout(this);

    m_Label1 = new QLabel(this);
    m_Label1->setObjectName(QStringLiteral("Label1"));
    m_Now_data = new QLabel(this);
    m_Now_data->setObjectName(QStringLiteral("Now_data"));
    m_Label2 = new QLabel(this);
    m_Label2->setObjectName(QStringLiteral("Label2"));
    m_Limit_data = new QLabel(this);
    m_Limit_data->setObjectName(QStringLiteral("Limit_data"));
    grid->addWidget(m_Label1, 0, 0, 1, 2);
    grid->addWidget(m_Now_data, 0, 2, 1, 2);
    grid->addWidget(m_Label2, 1, 0, 1, 2);
    grid->addWidget(m_Limit_data, 1, 2, 1, 2);

    m_Disp_setdata3 = new QLineEdit(this);
    m_Disp_setdata3->setObjectName(QStringLiteral("Disp_setdata3"));
    m_Disp_setdata3->setAlignment(Qt::AlignRight);
    // Every key goes through the key rules; the box only shows the entry.
    m_Disp_setdata3->setReadOnly(true);
    m_Disp_setdata3->installEventFilter(this);
    grid->addWidget(m_Disp_setdata3, 2, 0, 1, 4);

    // 7 8 9 / 4 5 6 / 1 2 3 / 0 +/- CE, with OK and Cancel to the right of the lower rows.
    static const int rows[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};
    // Digit i sits at index i; the lambda copies i, since the loop variable is gone by the time of
    // a click. The rows table places the keys, so 7 lands in grid row 3, column 0.
    for (int i = 0; i < 10; ++i) {
        m_Ten_key[size_t(i)] = keyButton(this, QStringLiteral("Ten_key(%1)").arg(i), QString::number(i));
        connect(m_Ten_key[size_t(i)], &QPushButton::clicked, this, [this, i] { Ten_key_Click(i); });
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            grid->addWidget(m_Ten_key[size_t(rows[r][c])], 3 + r, c);
    m_Command1 = keyButton(this, QStringLiteral("Command1"), QStringLiteral("+/-"));
    m_Command2 = keyButton(this, QStringLiteral("Command2"), QStringLiteral("CE"));
    m_Command3 = keyButton(this, QStringLiteral("Command3"), QStringLiteral("OK"));
    m_Command4 = keyButton(this, QStringLiteral("Command4"), QString());
    grid->addWidget(m_Ten_key[0], 6, 0);
    grid->addWidget(m_Command1, 6, 1);
    grid->addWidget(m_Command2, 6, 2);
    grid->addWidget(m_Command3, 5, 3);
    grid->addWidget(m_Command4, 6, 3);
    connect(m_Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(m_Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(m_Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });

    // Comes after the widgets exist, because it sets texts on the labels and on Command4.
    Form_Load();
    m_Disp_setdata3->setFocus();
}

void Setting3_Disp::Form_Load()
{
    setWindowTitle(LoadResString(230));
    m_Label1->setText(LoadResString(231));
    m_Label2->setText(LoadResString(232));
    m_Command4->setText(LoadResString(30));
}

void Setting3_Disp::setNowData(const QString &text)
{
    m_Now_data->setText(text);
}
void Setting3_Disp::setLimitData(const QString &text)
{
    m_Limit_data->setText(text);
}
QString Setting3_Disp::nowData() const
{
    return m_Now_data->text();
}
QString Setting3_Disp::limitData() const
{
    return m_Limit_data->text();
}

// Drops any fraction and keeps the first character for the sign: 12 becomes " 12" and -12 becomes
// "-12". ChartNum skips the blank when the entry is read back.
void Setting3_Disp::storeEntry(double n)
{
    const qlonglong whole = qlonglong(n);
    m_entry = whole < 0 ? QString::number(whole) : QLatin1Char(' ') + QString::number(whole);
    m_Disp_setdata3->setText(m_entry);
}

void Setting3_Disp::clearEntry()
{
    m_entry.clear();
    m_Disp_setdata3->setText(m_entry);
}

// The digit is added by rereading the text: " 12" and 3 give 123, and " 0" and 5 give 5, so
// leading zeros vanish. Once six characters are used the digit is dropped.
void Setting3_Disp::appendDigit(int digit)
{
    if (m_entry.size() < kMaxEntryLength)
        storeEntry(ChartNum(m_entry + QString::number(digit)));
    m_Disp_setdata3->setText(m_entry);
}

void Setting3_Disp::Ten_key_Click(int Index)
{
    if (Index >= 0 && Index <= 9)
        appendDigit(Index);
}

// 13 is Enter and 8 is Backspace, which clears the whole entry, as a point does. Minus turns an
// empty entry or 0 into " 0", so the sign has to follow the digits; its result is range-checked on
// OK.
void Setting3_Disp::Disp_setdata3_KeyPress(int KeyAscii)
{
    if (KeyAscii >= '0' && KeyAscii <= '9') {
        appendDigit(KeyAscii - '0');
    } else if (KeyAscii == '-') {
        storeEntry(-ChartNum(m_entry));
    } else if (KeyAscii == 13) {
        Command3_Click();
    } else if (KeyAscii == 8 || KeyAscii == '.') {
        clearEntry();
    } else {
        m_Disp_setdata3->setText(m_entry);
    }
}

bool Setting3_Disp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_Disp_setdata3 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false; // the dialog's own keys: close, move the focus
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Disp_setdata3_KeyPress(13);
            return true;
        case Qt::Key_Backspace:
            Disp_setdata3_KeyPress(8);
            return true;
        default:
            break;
        }
        // Keys without text, such as the arrows, and characters beyond ASCII are swallowed:
        // returning true keeps them from the line edit.
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).unicode() < 128)
            Disp_setdata3_KeyPress(text.at(0).unicode());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool Setting3_Disp::inRange(double v) const
{
    switch (Chart_item) {
    case CycleItem:
        return v >= ChartFile::MinCycle && v <= ChartFile::MaxCycle;
    case DivisionItem:
        return v >= ChartFile::MinDivisions && v <= ChartFile::MaxDivisions;
    default:
        return v >= ChartFile::MinY && v <= ChartFile::MaxY;
    }
}

// For the cycle the flip of a valid entry fails, as 5 turns into -5, outside 1 to 60. For a Y
// limit 1500 becomes -1500 and stays, while 3000 becomes -3000 and is cleared.
void Setting3_Disp::Command1_Click()
{
    storeEntry(-ChartNum(m_entry));
    const double v = ChartNum(m_entry);
    // The sign key checks only the wide limits; OK checks the division count itself.
    const bool ok = Chart_item == CycleItem ? (v >= ChartFile::MinCycle && v <= ChartFile::MaxCycle)
                                            : (v >= ChartFile::MinY && v <= ChartFile::MaxY);
    if (!ok) {
        MsgNotice({229});
        clearEntry();
        m_Disp_setdata3->setFocus();
    }
}

void Setting3_Disp::Command2_Click()
{
    clearEntry();
    m_Disp_setdata3->setFocus();
}

void Setting3_Disp::Command3_Click()
{
    // Tested first because an empty entry reads as 0, which would pass as a Y limit.
    if (m_Disp_setdata3->text().isEmpty()) {
        MsgNotice({559});
        m_Disp_setdata3->setFocus();
        return;
    }
    if (!inRange(ChartNum(m_entry))) {
        MsgNotice({229});
        clearEntry();
        m_Disp_setdata3->setFocus();
        return;
    }
    const double v = ChartNum(m_Disp_setdata3->text());
    // The comparisons are strict: a high equal to Chart_curLow is refused, as is a low equal to
    // Chart_curHigh, since the axis would have no span. Cycle and divisions have no counterpart to
    // check.
    const bool crossOk = Chart_item == YHighItem  ? v > Chart_curLow
                         : Chart_item == YLowItem ? v < Chart_curHigh
                                                  : true;
    if (!crossOk) {
        MsgNotice({554});
        clearEntry();
        m_Disp_setdata3->setFocus();
        return;
    }

    // The chart is told first, so a Y change is already drawn; then the variable, then the files.
    const QString text = ShortestDecimal(v);
    // For these items inRange has already bounded v and storeEntry made it whole, so the rounding
    // calls below only change the type.
    switch (Chart_item) {
    case YHighItem:
        m_chart.setYScaleHigh(text);
        Chart_YHigh = RoundToInt32(v);
        m_chart.SaveSharedSetting(ChartFile::YHigh, Chart_YHigh);
        break;
    case YLowItem:
        m_chart.setYScaleLow(text);
        Chart_YLow = RoundToInt32(v);
        m_chart.SaveSharedSetting(ChartFile::YLow, Chart_YLow);
        break;
    case CycleItem:
        m_chart.setXScaleTime(text);
        Chart_Cycle = RoundToInt32(v);
        m_chart.SaveSharedSetting(ChartFile::Cycle, Chart_Cycle);
        break;
    case DivisionItem:
        m_chart.setYScaleDivision(text);
        Chart_YDiv = RoundToInt16(v);
        m_chart.SaveSharedSetting(ChartFile::YDivision, Chart_YDiv);
        break;
    default:
        break;
    }
    // Reached on success alone. 0 is also YHighItem, so it does not mark an empty choice.
    Chart_item = 0;
    Beep();
    accept();
}

// The entry stays inside the dialog until OK, so cancelling writes neither the variables nor the
// files.
void Setting3_Disp::Command4_Click()
{
    reject();
}
