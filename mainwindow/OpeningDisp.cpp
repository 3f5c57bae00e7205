#include "OpeningDisp.h"

#include "MainDisp.h"
#include "SubDisp_About.h"

#include "DataModel.h"
#include "StringTable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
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

// The start-up check holds the event loop for seconds; a window shown just before it
// would stay unpainted (black) all that time. This waits, with input held back, until the
// window's first paint has gone to the screen. A window the system never exposes is waited
// for no longer than the limit.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) : m_window(window) { window->installEventFilter(this); }
    ~FirstPaint() override { m_window->removeEventFilter(this); }

    void wait(int limitMs)
    {
        QTimer::singleShot(limitMs, &m_loop, &QEventLoop::quit);
        if (!m_painted)
            m_loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window's children are painted and the whole is put on the screen within
        // the same event, before the loop looks at quit().
        if (watched == m_window && event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            m_loop.quit();
        }
        return false;
    }

private:
    QWidget *m_window;
    QEventLoop m_loop;
    bool m_painted = false;
};

constexpr int firstPaintLimitMs = 2000;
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
    {
        FirstPaint painted(m_main);
        m_main->show();
        painted.wait(firstPaintLimitMs);
    }
    // The operator may have closed the program meanwhile.
    if (m_main->programEnding())
        return;
    if (m_main->startConnectionSearch)
        m_main->startConnectionSearch();
}
