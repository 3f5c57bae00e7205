// The two string tables: same ids, no empty texts, and every id the program names exists.
#include "DataModel.h"
#include "StringTable.h"
#include "ValueFormat.h"

#include <QtTest>

// Checks the English and Japanese string tables against each other and against the places that use
// them: the program's sources, the enumeration functions and the help pages. A text is fetched
// either with an explicit language or in the one the VQMONITOR_LANG variable selects; tests that
// set the variable remove it at their end. The searching tests also count their hits, because a
// search that finds nothing would otherwise pass.
class TestCoreStrings : public QObject
{
    Q_OBJECT
private slots:
    void tablesHaveTheSameIds();
    void noEmptyTexts();
    void englishTextsKeptExactly_data();
    void englishTextsKeptExactly();
    void languageChoice();
    void idsUsedInSourcesExist();
    void enumerationTextsExistInBothLanguages();
    void helpPagesNameWindowTexts_data();
    void helpPagesNameWindowTexts();
};

void TestCoreStrings::tablesHaveTheSameIds()
{
    const QList<int> english = StringTableIds(StringLanguage::English);
    const QList<int> japanese = StringTableIds(StringLanguage::Japanese);
    // Two empty lists would compare equal, so a minimum size is required first.
    QVERIFY(english.size() > 300);
    // Compares contents and order, so an id present in one language only makes this fail.
    QCOMPARE(japanese, english);
}

void TestCoreStrings::noEmptyTexts()
{
    for (StringLanguage language : {StringLanguage::English, StringLanguage::Japanese}) {
        // Trimming makes a text of blanks count as empty. The id goes into the failure message,
        // since the loop gives no other hint which text it was.
        for (int id : StringTableIds(language))
            QVERIFY2(!LoadResString(id, language).trimmed().isEmpty(), qPrintable(QString::number(id)));
    }
}

void TestCoreStrings::englishTextsKeptExactly_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("title") << 1 << "VQ Monitor";
    // Leading, trailing and double blanks belong to the texts, so tidying up the table breaks
    // these rows.
    QTest::newRow("trailing blank") << 72 << "PV color changes continuously ";
    QTest::newRow("two trailing blanks") << 553 << "File name for saving logging data  ";
    QTest::newRow("double blank") << 718 << "While online, set values can be  changed after uploading.";
    QTest::newRow("leading blank") << 182 << " Relay contact";
    QTest::newRow("typo kept") << 512 << "Do you want to downoad the Main display data to the VQ7R?";
    // The two literals join into one text, and the comma at its end is part of what is expected.
    QTest::newRow("comma ending")
        << 286
        << "Heating/Cooling control cannot be selected because Heater burnout alarm or "
           "Alarm 2 has been added,";
    QTest::newRow("key notice") << 455 << "The controller keys are being operated. ";
    QTest::newRow("input type") << 785 << "0 to 10V DC(-2000 to 10000)";
}

void TestCoreStrings::englishTextsKeptExactly()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    // Compared without trimming, and with the language given so that the environment has no
    // influence.
    QCOMPARE(LoadResString(id, StringLanguage::English), text);
}

void TestCoreStrings::languageChoice()
{
    // The variable takes effect on the next lookup: the test switches to Japanese and then to
    // English within one process, with no reload in between.
    qputenv("VQMONITOR_LANG", "ja");
    QCOMPARE(CurrentStringLanguage(), StringLanguage::Japanese);
    QCOMPARE(LoadResString(41), LoadResString(41, StringLanguage::Japanese));
    // Shows that id 41 differs between the languages; without that, the comparison above would
    // prove nothing about the choice.
    QVERIFY(LoadResString(41) != LoadResString(41, StringLanguage::English));
    qputenv("VQMONITOR_LANG", "en");
    QCOMPARE(LoadResString(41), QStringLiteral("Main display"));
    // Several ids are joined with a line break, in the order given.
    QCOMPARE(LoadResStrings({451, 270}),
             QStringLiteral("Communication error\nCheck the communication conditions again."));
    qunsetenv("VQMONITOR_LANG");
}

// Ids written as literals in the program's calls of the string table and the message
// layer, in every source folder of the program.
void TestCoreStrings::idsUsedInSourcesExist()
{
    // VQ_SOURCE_DIR comes from the build and must be a string literal, as QStringLiteral accepts
    // nothing else.
    const QDir root(QStringLiteral(VQ_SOURCE_DIR));
    const QStringList folders = {"core", "session", "mainwindow", "chart", "dialogs", "app"};
    // Finds only a number written directly as the first argument; a call with a variable is passed
    // over. LoadResStrings does not match, because the bracket must follow the name.
    const QRegularExpression single(QStringLiteral(R"(LoadResString\s*\(\s*(\d+))"));
    // Captures the inside of a braced list: MsgNotice({451, 270}) gives "451, 270". Since \s also
    // matches line breaks, a list spread over several lines is found too.
    const QRegularExpression list(
        QStringLiteral(R"((?:LoadResStrings|MessageText|MsgNotice|MsgAskYesNo)\s*\(\s*\{([\d\s,]+)\})"));
    int checked = 0;
    for (const QString &folder : folders) {
        QDirIterator it(root.filePath(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            QList<int> ids;
            for (auto m = single.globalMatch(source); m.hasNext();)
                ids << m.next().captured(1).toInt();
            for (auto m = list.globalMatch(source); m.hasNext();) {
                // Skipping empty parts keeps a comma at the end of a list from adding an id 0.
                for (const QString &part : m.next().captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                    ids << part.trimmed().toInt();
            }
            for (int id : ids) {
                ++checked;
                // An id must exist in both tables. The message names the file, as the same id can
                // occur in several.
                QVERIFY2(HasResString(id, StringLanguage::English) &&
                             HasResString(id, StringLanguage::Japanese),
                         qPrintable(QStringLiteral("id %1 used in %2").arg(id).arg(path)));
            }
        }
    }
    // With a wrong source folder the loops would find no files and the test would pass without
    // checking anything.
    QVERIFY(checked > 0);
}

// The enumeration tables and the row captions name their ids in tables, not literals.
void TestCoreStrings::enumerationTextsExistInBothLanguages()
{
    for (const char *language : {"en", "ja"}) {
        // Set before the lookups, because the functions below take no language and follow the
        // variable.
        qputenv("VQMONITOR_LANG", language);
        ResetDataModel();
        SetData(Param::P_band) = 1;
        SetData(Param::I_time) = 1;
        SetData(Param::D_time) = 1;
        // The number is how many codes have a text, counted from 0: 10 for AlarmTypeText means
        // codes 0 to 9. A code added to one of these functions needs its count raised here.
        const QList<QPair<QString (*)(int16_t), int>> functions = {
            {AlarmTypeText, 10}, {LockText, 4},          {CoolingText, 3},      {EnergizedText, 2},
            {ATARText, 2},       {DirectReverseText, 2}, {OutOffText, 2},       {BacklightText, 7},
            {PVColorText, 7},    {AutoManualText, 2},    {ContactInputText, 3}, {AbnormalOutputText, 2},
            {OutOffKeyText, 2},  {InputTypeText, 36}};
        for (const auto &[function, count] : functions) {
            for (int code = 0; code < count; ++code)
                QVERIFY(!function(static_cast<int16_t>(code)).isEmpty());
        }
        // Covers the setting indices up to the last one, 65. A label id of 0 means the row has no
        // caption and is skipped.
        for (int index = 10; index <= 65; ++index) {
            const int label = ParamTable(index).labelId;
            if (label)
                QVERIFY2(!LoadResString(label).isEmpty(), qPrintable(QString::number(label)));
        }
        for (int code = 0; code <= 3; ++code) {
            // The remainder keeps the value within the three cooling codes: 0, 1, 2 and then 0
            // again.
            SetData(Param::Cool_mode) = static_cast<int16_t>(code % 3);
            QVERIFY(!DispValue(Param::Cool_mode).isEmpty());
        }
        QVERIFY(!DispValue(Param::Direct_Reverse).isEmpty());
    }
    qunsetenv("VQMONITOR_LANG");
}

void TestCoreStrings::helpPagesNameWindowTexts_data()
{
    QTest::addColumn<QString>("page");
    // The language travels as a plain int and is turned back into the enumeration when fetched.
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("outsideTable");
    // Words the window shows from outside the table: the OK caption, the standard message-box
    // buttons (Qt's own translations) and the program's folders.
    QTest::newRow("English") << "VQ Monitor_E.html" << int(StringLanguage::English)
                             << QStringList{"OK", "Yes", "No", "Setdata", "Logging"};
    QTest::newRow("Japanese") << "VQ Monitor_J.html" << int(StringLanguage::Japanese)
                              << QStringList{"OK", "はい", "いいえ", "Setdata", "Logging"};
}

// Every menu path, frame, tab and button a help page names (in <i>, <b> or 「」) is what
// the window shows in that language, so the operator finds it under the same words.
void TestCoreStrings::helpPagesNameWindowTexts()
{
    QFETCH(QString, page);
    QFETCH(int, language);
    QFETCH(QStringList, outsideTable);
    const auto lang = StringLanguage(language);
    const auto caption = [lang](int id) {
        // Removes a shortcut mark in brackets, such as "(&F)", and outer blanks, because the help
        // pages show neither. An ampersand without brackets is left in place.
        return LoadResString(id, lang).remove(QRegularExpression(QStringLiteral(R"(\(&.\))"))).trimmed();
    };
    QSet<QString> texts;
    for (int id : StringTableIds(lang))
        texts.insert(caption(id));
    // Caption ids of the menus, each with the ids of its items. A new menu entry must be added
    // here before a help page can name its path.
    const QList<QPair<int, QList<int>>> menus = {
        {3, {4, 5, 6, 7, 32, 33, 8}}, {9, {11}}, {12, {13, 14}}, {15, {16, 17}}};
    QSet<QString> menuPaths;
    for (const auto &[menu, items] : menus) {
        // Builds paths in the form the pages use, menu, " - " and item, so an item named under the
        // wrong menu is not found.
        for (int item : items)
            menuPaths.insert(caption(menu) + QStringLiteral(" - ") + caption(item));
    }

    QFile file(QDir(QStringLiteral(VQ_SOURCE_DIR)).filePath(QStringLiteral("mainwindow/help/") + page));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    // Only one of the three groups takes part in a match, so lastCapturedIndex gives the one that
    // did: 2 for a name in <b>. Marked text that contains another tag is not matched.
    const QRegularExpression named(QStringLiteral("<i>([^<]+)</i>|<b>([^<]+)</b>|「([^」]+)」"));
    int checked = 0;
    for (auto m = named.globalMatch(html); m.hasNext();) {
        const auto match = m.next();
        // Joins a name that is broken over two lines in the HTML source.
        const QString name = match.captured(match.lastCapturedIndex()).simplified();
        // A name containing " - " has to be a complete menu path; the table and the extra words
        // are not consulted for it.
        const bool known = name.contains(QStringLiteral(" - "))
                               ? menuPaths.contains(name)
                               : texts.contains(name) || outsideTable.contains(name);
        QVERIFY2(known, qPrintable(name));
        ++checked;
    }
    // A change in the page's markup could leave the pattern without matches; the minimum makes
    // that fail.
    QVERIFY(checked > 20);
}

QTEST_GUILESS_MAIN(TestCoreStrings)
#include "tst_corestrings.moc"
