// The operator's guide, one page per language, shown in a window of its own.
#pragma once

#include <QDialog>

class QTextBrowser;

class HelpViewer : public QDialog
{
    Q_OBJECT
public:
    explicit HelpViewer(QWidget *parent = nullptr);
    // Opens the contents of the help file of that name ("VQ Monitor_E", "VQ Monitor_J").
    void showContents(const QString &helpFile);
    QString currentFile() const { return m_file; }

private:
    QTextBrowser *m_browser;
    QString m_file;
};
