/*
 * Shows a help page from the program's resources in a text browser that fills the dialog; showing
 * another page reuses the same window.
 */
#include "HelpViewer.h"

#include "StringTable.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

HelpViewer::HelpViewer(QWidget *parent) : QDialog(parent), m_browser(new QTextBrowser(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    m_browser->setOpenExternalLinks(false);
    resize(720, 640);
}

void HelpViewer::showContents(const QString &helpFile)
{
    m_file = helpFile;
    setWindowTitle(LoadResString(1) + QStringLiteral(" - ") + LoadResString(16).remove(QStringLiteral("(&P)")));
    m_browser->setSource(QUrl(QStringLiteral("qrc:/help/") + helpFile + QStringLiteral(".html")));
    show();
    // A window already open behind others has to be brought forward, since show() alone leaves it
    // there.
    raise();
    activateWindow();
}
