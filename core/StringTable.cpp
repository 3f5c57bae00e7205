/*
 * Serves the program's texts by numeric id from two resource files, one per language. The first
 * lookup loads both files through readTable and keeps them for the rest of the run; later lookups
 * search the hash tables. CurrentStringLanguage decides afresh for each lookup that names no
 * language, so a change of language needs no reload.
 */
#include "StringTable.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QTextStream>
#include <QtDebug>

// Declared at global scope because inside the unnamed namespace the name would have internal
// linkage and mean another function.
void InitStringResources();

namespace {

using Table = QHash<int, QString>;

// Lines "id<TAB>"text"": the quotes keep leading and trailing blanks visible; "\n" in a
// text is a line break.
Table readTable(const QString &path)
{
    Table table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("string table %s cannot be read", qPrintable(path));
        return table;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int tab = line.indexOf(QLatin1Char('\t'));
        bool ok = false;
        // Without a tab, or with one at the very start, ok stays false and the line is skipped
        // with a warning. The size test below keeps a lone quote from counting as both the opening
        // and the closing one.
        const int id = tab > 0 ? line.left(tab).toInt(&ok) : 0;
        QString text = tab > 0 ? line.mid(tab + 1) : QString();
        if (!ok || text.size() < 2 || !text.startsWith(QLatin1Char('"')) ||
            !text.endsWith(QLatin1Char('"'))) {
            qWarning("string table %s: bad line \"%s\"", qPrintable(path), qPrintable(line));
            continue;
        }
        // A repeated id replaces the earlier text. An id 12 with the text "Go\non" stores two
        // lines under 12, without the quotes.
        table.insert(id, text.mid(1, text.size() - 2).replace(QLatin1String("\\n"), QLatin1String("\n")));
    }
    return table;
}

const Table &table(StringLanguage language)
{
    static const Table english = [] {
        InitStringResources();
        return readTable(QStringLiteral(":/strings/en.txt"));
    }();
    static const Table japanese = [] {
        InitStringResources();
        return readTable(QStringLiteral(":/strings/ja.txt"));
    }();
    return language == StringLanguage::Japanese ? japanese : english;
}

} // namespace

StringLanguage CurrentStringLanguage()
{
    // Asked at every refresh of the window: the text is looked at in place, not copied.
    const QByteArray value = qgetenv("VQMONITOR_LANG");
    const QByteArrayView forced = QByteArrayView(value).trimmed();
    if (forced.compare("ja", Qt::CaseInsensitive) == 0)
        return StringLanguage::Japanese;
    if (forced.compare("en", Qt::CaseInsensitive) == 0)
        return StringLanguage::English;
    return QLocale::system().language() == QLocale::Japanese ? StringLanguage::Japanese
                                                             : StringLanguage::English;
}

QString LoadResString(int id, StringLanguage language)
{
    const Table &t = table(language);
    const auto it = t.constFind(id);
    if (it == t.constEnd()) {
        qWarning("string %d is missing from the string table", id);
        return QString();
    }
    return *it;
}

QString LoadResString(int id)
{
    return LoadResString(id, CurrentStringLanguage());
}

QString LoadResStrings(std::initializer_list<int> ids)
{
    QStringList parts;
    // A missing id still adds an empty part, so its line break remains in the joined text.
    for (int id : ids)
        parts << LoadResString(id);
    return parts.join(QLatin1Char('\n'));
}

bool HasResString(int id, StringLanguage language)
{
    return table(language).contains(id);
}

QList<int> StringTableIds(StringLanguage language)
{
    QList<int> ids = table(language).keys();
    // QHash returns its keys in no fixed order.
    std::sort(ids.begin(), ids.end());
    return ids;
}
