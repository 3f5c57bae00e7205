// What the main window shows of the controller: the monitor area after every poll and
// the set-value frames with their rows, units and values.
#pragma once

#include "DataModel.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class MainDisp;
class QLabel;
class QObject;
class QTimer;

// The display text of a monitor word (0 to 8) while it holds a current reading, else
// nothing: a value that was not read, or was read too long ago, is not shown as if it were.
QString MonitorText(int16_t index);

class MonitorDisplay
{
public:
    explicit MonitorDisplay(MainDisp &window);
    ~MonitorDisplay();

    // Monitor area from the monitor words, then the set-value frames, then the chart's
    // value texts; called by the request timer after every poll. A value shown as current
    // is emptied again when its reading grows old, whether or not a poll comes by then.
    void SelectDispItem();
    // Going online or offline: nothing read before is current any more. No poll may come
    // to show that, so the monitor area, the frames and the chart show it here.
    void forgetMonitorValues();
    // Every set-value frame from SetData, ModelOp, Setdataflg and the status word. The tab
    // is the caller's current one; nothing depends on it.
    void Disp_SStab2(int16_t tab);
    // The next poll redraws the set-value frames whole even when nothing they are drawn
    // from has changed. Operator input, any timer but the request timer and every job
    // other than the poll do this on their own.
    void invalidateFrames() { m_framesDrawn = false; }
    // Shows set values 11 to 63 one by one after a file load, stepping both progress bars.
    void Read_data3();

    // The value label of set value 11 to 63 on the window; nullptr for 46 and any other index.
    QLabel *valueLabelOf(int index) const;

    // The choice dialog keeps its Auto/Manual option in step with the control mode the
    // controller reports (0 automatic, 1 manual) when it installs itself here.
    std::function<void(int option)> selectAutoManualOption;

    // Runs when the next shown reading grows old.
    QTimer *expiryTimer() const { return m_expiry; }

private:
    class Pass;
    // One refresh of the monitor area and the chart's value texts; the set-value frames
    // only after a poll (when a reading grows old in the middle of a job, the job's frames
    // stay as they are).
    void refreshMonitor(bool frames);
    // Whether a monitor word is current at the time of the refresh under way.
    bool current(int index) const;
    qint64 currentUntil(int index) const;
    QString monitorText(int16_t index) const;
    bool liveStatusBit(uint16_t bit) const;
    // Which monitor words were current at the last refresh, one bit each.
    unsigned currentWords() const;
    void scheduleExpiry();
    void expiryDue();

    // What the set-value frames are drawn from.
    struct FrameInputs
    {
        std::array<int16_t, Param::Last - Param::FirstSet + 1> setData{};
        std::array<bool, Param::Last - Param::FirstSet + 1> known{};
        int16_t status = 0, hb1 = 0, hb2 = 0;
        bool statusCurrent = false, hb1Current = false, hb2Current = false;
        ModelOption model;
        bool setdata = false, online = false, manual = false;
        int language = 0;
        bool operator==(const FrameInputs &o) const
        {
            return setData == o.setData && known == o.known && status == o.status && hb1 == o.hb1 &&
                   hb2 == o.hb2 && statusCurrent == o.statusCurrent && hb1Current == o.hb1Current &&
                   hb2Current == o.hb2Current && model == o.model && setdata == o.setdata &&
                   online == o.online && manual == o.manual && language == o.language;
        }
    };
    FrameInputs frameInputs() const;
    void refreshFrames();

    void alarmFrame(bool second);
    void heaterBurnout();
    // The heater currents of the monitor area, drawn with the heater burnout frame.
    void heaterCurrents();
    void heatingFrame();
    void coolingFrame();
    void otherSettings();
    void controlMode();
    void abnormalAndKeyRows();
    void lampsUnlit();

    MainDisp &w;
    bool m_framesDrawn = false;
    FrameInputs m_drawnFrom;
    std::chrono::steady_clock::time_point m_drawnAt;
    std::unique_ptr<QObject> m_inputWatch;
    QTimer *m_expiry = nullptr;
    qint64 m_expiryAt = 0;
    unsigned m_shownCurrent = 0;
    // The one time every reading is judged at within a refresh.
    qint64 m_now = 0;
    bool m_inPass = false;
};
