// The main window online to the simulated controller on a pseudo-terminal, as the
// connection search leaves it, and the requests the controller saw (LineRequests.h).
#pragma once

#include "LineRequests.h"
#include "MainDisp.h"
#include "RequestJobs.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "TestEnvironment.h"
#include "Vq7rSimulator.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace jobstest {

struct JobsRig
{
    std::unique_ptr<TestEnvironment> dir;
    std::unique_ptr<vq7rsim::Simulator> sim;
    std::unique_ptr<MainDisp> win;
    ScriptedMessageService messages;

    // Window, simulator and the open port; false with a reason in *why.
    bool start(vq7rsim::Protocol protocol, const vq7rsim::ModelOptions &options, QString *why)
    {
        dir = std::make_unique<TestEnvironment>();
        messages = ScriptedMessageService();
        SetMessageService(&messages);
        SetSpecialAdr();
        UnlockWord = QStringLiteral("1234"); // the setting, not the default both sides know

        vq7rsim::Config config;
        config.protocol = protocol;
        config.station = 1;
        config.options = options;
        config.processRunning = false;
        config.unlockWord = 0x1234;
        sim = std::make_unique<vq7rsim::Simulator>(config);
        if (!sim->start(why))
            return false;
        win = std::make_unique<MainDisp>(dir->path());

        if (!openSimulatedLine(*sim, protocol, why))
            return false;
        Connectflg = PortOpenflg = Onlineflg = true;
        Mon_option1 = int16_t(options.optionWord1());
        Mon_option2 = int16_t(options.optionWord2());
        return true;
    }

    void stop()
    {
        win.reset();
        VQ7RCom.reset();
        sim.reset();
        SetMessageService(nullptr);
        dir.reset();
    }

    RequestJobs &jobs() { return *win->Jobs; }

    QStringList requests() const
    {
        QStringList list;
        for (const vq7rsim::Exchange &e : sim->exchanges())
            list << requestText(e);
        return list;
    }
};

} // namespace jobstest
