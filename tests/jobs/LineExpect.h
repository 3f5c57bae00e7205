// What the line should carry for the request jobs, in the short form of the request
// record (LineRequests.h), and small helpers the job and session tests share.
#pragma once

#include "LineRequests.h"
#include "MessageService.h"

namespace jobstest {

inline const QString kRelock = QStringLiteral("P 0000 0000");

inline vq7rsim::ModelOptions options(int svSel, int alarm2 = 1, int heatCool = 0, int hb = 1)
{
    vq7rsim::ModelOptions o;
    o.svSel = svSel;
    o.alarm2 = alarm2;
    o.heatCool = heatCool;
    o.hb = hb;
    return o;
}

inline QString unlock()
{
    return W(Param::Access_word, 0x1234);
}

// A bracket as the line sees it when the controller takes the unlock word and the
// relock goes unanswered (two tries).
inline QStringList bracket(const QStringList &native)
{
    return QStringList{unlock()} + native + QStringList{kRelock, kRelock};
}
inline QStringList twice(const QString &request)
{
    return {request, request};
}
inline QStringList nativeRead(const char *address)
{
    return bracket(twice(QStringLiteral("a ") + address));
}
inline QStringList nativePair(const char *q, const char *r, int16_t value)
{
    return twice(QStringLiteral("q %1 %2").arg(q, HexWord(value))) +
           twice(QStringLiteral("r %1 %2").arg(r, HexWord(value)));
}

// The controller's register of a parameter, in Modbus numbering.
inline uint16_t modbusReg(int index)
{
    return uint16_t(QString::fromLatin1(ParamTable(index).modbus).toUInt(nullptr, 16));
}

inline QStringList shownTexts(const ScriptedMessageService &messages)
{
    QStringList texts;
    for (const MessageRequest &m : messages.shown)
        texts << m.text;
    return texts;
}

// The upload as the line sees it, with the controller's AT/AR at 0 and the values of
// the special items that decide what is read.
inline QStringList uploadRequests(bool svSelect)
{
    QStringList seq{W(Param::Transfer_flag, 1)};
    for (int i = Param::FirstUser; i <= Param::LastUser; ++i) {
        if (i == Param::Auto_Manual || i == Param::Manual_MV || i == Param::Abnormal_out)
            continue;
        if (i == Param::SV2 || i == Param::SV3 || i == Param::SV4 || i == Param::Contact_input) {
            const char *adr[] = {"FC32", "FC34", "FC36", "FC92"};
            if (svSelect)
                seq += nativeRead(adr[i - Param::SV2]);
        } else if (i == Param::OUTOFF_key) {
            seq += nativeRead("FC96");
        } else {
            seq << R(i);
        }
    }
    return seq;
}

} // namespace jobstest
