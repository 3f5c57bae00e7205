#include "OpeningDisp.h"

#include "MainDisp.h"
#include "SubDisp_About.h"

#include "DataModel.h"
#include "StringTable.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QPixmap openingPicture()
{
    QPixmap pm(480, 260);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 260);
    g.setColorAt(0, QColor(20, 60, 120));
    g.setColorAt(1, QColor(10, 25, 55));
    p.fillRect(pm.rect(), g);
    // A trend line in the controller's PV colour, as on the chart.
    QPainterPath trend;
    trend.moveTo(30, 200);
    trend.cubicTo(120, 200, 150, 70, 250, 80);
    trend.cubicTo(330, 88, 380, 92, 450, 90);
    p.setPen(QPen(QColor(255, 80, 80), 3));
    p.drawPath(trend);
    p.setPen(QPen(QColor(120, 220, 120), 2, Qt::DashLine));
    p.drawLine(30, 90, 450, 90);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 120, 480, 50), Qt::AlignCenter, QStringLiteral("VQ Monitor"));
    f.setPointSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, 175, 480, 30), Qt::AlignCenter,
               QStringLiteral("VQ7R  Version ") + SubDisp_About::versionText());
    return pm;
}
} // namespace

OpeningDisp::OpeningDisp(MainDisp *mainWindow, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint), m_main(mainWindow)
{
    Image1 = new QLabel;
    Image1->setPixmap(openingPicture());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &OpeningDisp::Timer1_Timer);
    Form_Load();
}

void OpeningDisp::Form_Load()
{
    setWindowTitle(LoadResString(1));
    Timer1->start();
}

void OpeningDisp::Timer1_Timer()
{
    if (Opening_cnt != 2) {
        ++Opening_cnt;
        return;
    }
    Timer1->stop();
    Opening_cnt = 0;
    close();
    m_main->show();
    if (m_main->startConnectionSearch)
        m_main->startConnectionSearch();
}
