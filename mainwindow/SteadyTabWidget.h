// A tab widget that lays itself out again only when what it lays out changed.
//
// Every text set on a label inside a layout makes the layouts above it ask again, up
// to the tab widget, and a plain QTabWidget answers each such request by placing its
// tab bar and pages anew and repainting itself whole. The monitor poll changes a value
// text every few hundredths of a second, so the whole page would be painted for one
// label. The tab bar and the pages' frame depend only on the tab widget's own size and
// the tab bar's size hint: while those and the hints the tab widget reports upwards
// stay the same, the request is answered without repainting.
#pragma once

#include <QEvent>
#include <QSize>
#include <QTabBar>
#include <QTabWidget>

class SteadyTabWidget : public QTabWidget
{
public:
    using QTabWidget::QTabWidget;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest && isVisible()) {
            const Placement now{size(), sizeHint(), minimumSizeHint(), tabBar()->sizeHint()};
            if (m_placed && now == m_placement)
                return true;
            m_placement = now;
            m_placed = true;
        }
        return QTabWidget::event(event);
    }

private:
    struct Placement
    {
        QSize size, hint, minimumHint, tabBarHint;
        bool operator==(const Placement &o) const
        {
            return size == o.size && hint == o.hint && minimumHint == o.minimumHint &&
                   tabBarHint == o.tabBarHint;
        }
    };
    Placement m_placement;
    bool m_placed = false;
};
