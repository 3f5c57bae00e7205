// The shared data model: register codes, defaults, option decoding, bounds, and its
// handover from one thread's copy to another's.
#include "DataModel.h"
#include "ModelHandover.h"

#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>

// Each test slot starts from a model put back by init(), and a slot whose name ends in _data
// supplies the rows for the slot of the same name without that ending. Qt Test finds the pairs by
// name, so both must be renamed together. Most slots check one group of model functions.
// everyVariableRegistered() instead reads the project's headers and the built libraries through
// the scanners further down, and declaredOtherwiseFound() tests the header scanner itself on small
// pieces of source.
class TestCoreDataModel : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so a row can
    // change the model freely without the next one seeing it. Changes made within one function do
    // stay until it ends, unless it resets the model itself.
    void init() { ResetDataModel(); }

    void regAdrFill_data();
    void regAdrFill();
    void regAdrEmptyEntries();
    void defaultSetValues_data();
    void defaultSetValues();
    void modelOptionDecoding_data();
    void modelOptionDecoding();
    void outOfRangeThrows_data();
    void outOfRangeThrows();
    void hexWords_data();
    void hexWords();
    void specialAdr();
    void declaredOtherwiseFound_data();
    void declaredOtherwiseFound();
    void everyVariableRegistered();
    void resetReachesEveryVariable();
    void handedOverBetweenThreads_data();
    void handedOverBetweenThreads();
    void olderWindowChangeNotOverNewer();
    void sessionValueBeforeWindowChangeNotTaken();
    void fieldsCoverTheVariable_data();
    void fieldsCoverTheVariable();
};

// The two code forms are tied by arithmetic: the backlight time is "0053" for RTU, which is 83 in
// decimal, and 100 + 2 x 83 gives the Trivolan code "00266". A new row for protocol 2 can be
// worked out from its hexadecimal code in the same way, padded to five digits.
void TestCoreDataModel::regAdrFill_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("code");
    QTest::newRow("ascii PV") << 0 << 0 << "0080";
    QTest::newRow("ascii option1") << 0 << 7 << "00A1";
    QTest::newRow("rtu access word") << 1 << 10 << "0000";
    QTest::newRow("rtu SV") << 1 << 11 << "0001";
    QTest::newRow("rtu AL1 value") << 1 << 19 << "000B";
    QTest::newRow("rtu backlight time") << 1 << 57 << "0053";
    QTest::newRow("ascii transfer flag") << 0 << 65 << "0070";
    QTest::newRow("trivolan PV") << 2 << 0 << "00356";
    QTest::newRow("trivolan status") << 2 << 4 << "00366";
    QTest::newRow("trivolan option1") << 2 << 7 << "00422";
    QTest::newRow("trivolan option2") << 2 << 8 << "00424";
    QTest::newRow("trivolan access word") << 2 << 10 << "00100";
    QTest::newRow("trivolan SV") << 2 << 11 << "00102";
    QTest::newRow("trivolan AT/AR") << 2 << 12 << "00106";
    QTest::newRow("trivolan input type") << 2 << 49 << "00236";
    QTest::newRow("trivolan backlight time") << 2 << 57 << "00266";
    QTest::newRow("trivolan transfer flag") << 2 << 65 << "00324";
    // The native index only occurs inside special access; it takes the Trivolan form.
    QTest::newRow("native SV") << 3 << 11 << "00102";
}

void TestCoreDataModel::regAdrFill()
{
    QFETCH(int, protocol);
    QFETCH(int, index);
    QFETCH(QString, code);
    FillRegAdr(static_cast<int16_t>(protocol));
    QCOMPARE(RegAdr(index), code);
}

// Indexes 9 and 58 to 64 are valid but have no register, so they give an empty text where an index
// outside the table throws.
void TestCoreDataModel::regAdrEmptyEntries()
{
    // The second pass fills over the codes of the first without a reset between them, so a
    // four-digit code left behind from protocol 0 would fail the length check for protocol 2.
    for (int16_t protocol : {int16_t(0), int16_t(2)}) {
        FillRegAdr(protocol);
        QVERIFY(RegAdr(9).isEmpty());
        for (int i = 58; i <= 64; ++i)
            QVERIFY2(RegAdr(i).isEmpty(), qPrintable(QString::number(i)));
        for (int i = 0; i <= 65; ++i) {
            if (i == 9 || (i >= 58 && i <= 64))
                continue;
            // ASCII codes are four hexadecimal digits and Trivolan codes five decimal ones, and a
            // wrong padding shows up here even when the number itself is right.
            QCOMPARE(RegAdr(i).size(), protocol == 0 ? 4 : 5);
        }
    }
    // Every code follows 100 + 2 x the Modbus register.
    for (int i = 0; i <= 57; ++i) {
        if (i == 9)
            continue;
        // The table's code is read as base 16, while the filled code below is read as decimal:
        // "0001" gives 1 and 100 + 2 x 1 is 102, the value of "00102". A code that cannot be
        // parsed counts as 0 and would then be expected to be 100.
        const int reg = QString::fromLatin1(ParamTable(i).modbus).toInt(nullptr, 16);
        FillRegAdr(2);
        QCOMPARE(RegAdr(i).toInt(), 100 + 2 * reg);
    }
}

void TestCoreDataModel::defaultSetValues_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    // Each pair is an index and its expected default. Indexes between 11 and 65 that are not
    // listed here are not checked by this test.
    const int rows[][2] = {{11, 0},  {12, 0},   {13, 10}, {14, 10},   {15, 200},  {16, 50},
                           {17, 30}, {18, 30},  {19, 0},  {25, 1370}, {26, -200}, {29, 100},
                           {31, 10}, {33, 100}, {35, 10}, {38, 10},   {39, 10},   {49, 0},
                           {51, 20}, {52, 50},  {56, 50}, {57, 0},    {63, 0}};
    for (const auto &row : rows)
        QTest::newRow(qPrintable(QStringLiteral("index %1").arg(row[0]))) << row[0] << row[1];
}

void TestCoreDataModel::defaultSetValues()
{
    QFETCH(int, index);
    QFETCH(int, value);
    // Values unlike the start values are written first, so the checks at the end can tell an entry
    // that was left alone from one that was overwritten.
    SetData(10) = 7;
    SetData(64) = 8;
    SetData(65) = 9;
    SetDefaultSetData();
    // The cast gives both sides the same type, which QCOMPARE needs because it does not convert
    // between an int16_t and an int.
    QCOMPARE(int(SetData(index)), value);
    // 10, 64 and 65 are not set values of the operator.
    QCOMPARE(int(SetData(10)), 7);
    QCOMPARE(int(SetData(64)), 8);
    QCOMPARE(int(SetData(65)), 9);
}

// In option1 the bit 0x04 says that HB is present, and the two bits of 0x18 choose among its four
// kinds, giving 1 plus those bits moved down by three. For 0x14 the bits are 0x10, so the result
// is 1 + 2 = 3. Without 0x04 the rating bits mean nothing and HB stays 0.
void TestCoreDataModel::modelOptionDecoding_data()
{
    QTest::addColumn<int>("option1");
    QTest::addColumn<int>("option2");
    QTest::addColumn<QList<int>>("fields"); // Alarm2, HeatCool, HB, SVsel, OutType, SerialComm
    QTest::newRow("bare") << 0 << 0 << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("alarm 2") << 0x20 << 0 << QList<int>{1, 0, 0, 0, 0, 0};
    QTest::newRow("heat/cool") << 0x40 << 0 << QList<int>{0, 1, 0, 0, 0, 0};
    QTest::newRow("HB 1-phase 20A") << 0x04 << 0 << QList<int>{0, 0, 1, 0, 0, 0};
    QTest::newRow("HB 1-phase 50A") << 0x0C << 0 << QList<int>{0, 0, 2, 0, 0, 0};
    QTest::newRow("HB 3-phase 20A") << 0x14 << 0 << QList<int>{0, 0, 3, 0, 0, 0};
    QTest::newRow("HB 3-phase 50A") << 0x1C << 0 << QList<int>{0, 0, 4, 0, 0, 0};
    QTest::newRow("HB rating bits without HB") << 0x18 << 0 << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("SV select") << 0x01 << 0 << QList<int>{0, 0, 0, 1, 0, 0};
    QTest::newRow("serial") << 0x02 << 0 << QList<int>{0, 0, 0, 0, 0, 1};
    QTest::newRow("voltage output") << 0 << 0x08 << QList<int>{0, 0, 0, 0, 1, 0};
    QTest::newRow("current output") << 0 << 0x10 << QList<int>{0, 0, 0, 0, 2, 0};
    // Both output bits are set, and the field can hold one kind, so this row fixes which of them
    // takes precedence.
    QTest::newRow("voltage wins over current") << 0 << 0x18 << QList<int>{0, 0, 0, 0, 1, 0};
    QTest::newRow("high bytes ignored") << 0x7F00 << 0x1F00 << QList<int>{0, 0, 0, 0, 0, 0};
    // 0x7F sets the seven low bits of option1 together, so the row shows that no field's decoding
    // disturbs another's.
    QTest::newRow("everything") << 0x7F << 0x10 << QList<int>{1, 1, 4, 1, 2, 1};
}

void TestCoreDataModel::modelOptionDecoding()
{
    QFETCH(int, option1);
    QFETCH(int, option2);
    QFETCH(QList<int>, fields);
    const ModelOption op = DecodeModelOption(static_cast<int16_t>(option1), static_cast<int16_t>(option2));
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments. Comparing one list reports all six fields in a single check.
    QCOMPARE((QList<int>{op.Alarm2, op.HeatCool, op.HB, op.SVsel, op.OutType, op.SerialComm}), fields);
}

// Index 9 is the special row: RegAdr and ParamTable accept 0 to 65, while SetData and OldData
// refuse it along with 0. The other rows lie at or beyond the edges.
void TestCoreDataModel::outOfRangeThrows_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("monitor index in SetData") << 9;
    QTest::newRow("below") << 0;
    QTest::newRow("above") << 66;
    QTest::newRow("negative") << -1;
}

void TestCoreDataModel::outOfRangeThrows()
{
    QFETCH(int, index);
    // The exception comes from looking up the element, so the assignment never takes place and no
    // neighbouring value is touched.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, SetData(index) = 1);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, OldData[index]);
    // For 0 and 9 these two lookups are valid, so expecting an exception from them would fail;
    // they are tried just for indexes outside 0 to 65.
    if (index < 0 || index > 65) {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, RegAdr(index));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, ParamTable(index));
    }
    // These two limits do not depend on the row. 21 is one past the last special address, whose
    // entry 20 is still readable in specialAdr().
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, SpecialAdr(21));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, MonData(9));
}

// A negative value is written as its two's complement: -200 is 65536 - 200 = 65336, which is FF38.
// The swapped form exchanges the two bytes, not the single digits, so it becomes 38FF.
void TestCoreDataModel::hexWords_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("swapped");
    QTest::newRow("200") << 200 << "00C8"
                         << "C800";
    QTest::newRow("-200") << -200 << "FF38"
                          << "38FF";
    QTest::newRow("0") << 0 << "0000"
                       << "0000";
    QTest::newRow("-1") << -1 << "FFFF"
                        << "FFFF";
    QTest::newRow("max") << 32767 << "7FFF"
                         << "FF7F";
}

void TestCoreDataModel::hexWords()
{
    QFETCH(int, value);
    QFETCH(QString, plain);
    QFETCH(QString, swapped);
    QCOMPARE(HexWord(static_cast<int16_t>(value)), plain);
    QCOMPARE(HexWordSwapped(static_cast<int16_t>(value)), swapped);
}

// Entries 0 and 20 lie inside the range but hold no address, so they come back empty and do not
// throw.
void TestCoreDataModel::specialAdr()
{
    SetSpecialAdr();
    QVERIFY(SpecialAdr(0).isEmpty());
    QVERIFY(SpecialAdr(20).isEmpty());
    QCOMPARE(SpecialAdr(1), QStringLiteral("001C"));
    QCOMPARE(SpecialAdr(8), QStringLiteral("004F"));
    QCOMPARE(SpecialAdr(9), QStringLiteral("FC30"));
    QCOMPARE(SpecialAdr(17), QStringLiteral("FF13"));
    QCOMPARE(SpecialAdr(19), QStringLiteral("FF1B"));
    // The monitor words and their array are the same storage.
    MonData(4) = 0x0100;
    QCOMPARE(int(Mon_status), 0x0100);
}

namespace {

// Known variables of the model's code that are not the model's, each with why.
const char *const kNotTheModels[][2] = {
    {"VQ7RCom", "the session's communication object: per thread, the session's alone, never crosses"},
    {"registry()::r", "the handover's registry of the model's variables, filled at start, read only after"},
    {"g_service", "where message boxes go (MessageService): set by the window before the session starts"},
    {"g_builtInService", "the message service used before the window installs its own"},
    {"g_noWindowService", "the message service of a program without a window"},
    {"t_threadService", "the message service of one thread (the session's hands boxes to the window)"},
    {"g_programFolder", "the program's folder, set at start before the session starts"},
    {"MsClock()::clock", "a monotonic clock, only read"},
    {"replacement()::clock", "the clock tests put in place of the monotonic one"},
    {"g_tabs", "how the settings store reaches the window's tab strips, set by the window"},
    {"table()::english", "the string table, loaded once"},
    {"table()::japanese", "the string table, loaded once"},
    {"nativeCommand()::kept", "a constant list of commands, made once"},
    {"beforeTransaction", "the session's own hook run before each exchange: per thread, never crosses"},
    {"ModbusStationField()::lastAddress", "the address last framed, per thread: a cache, never crosses"},
    {"ModbusStationField()::lastLength", "the length of that address, per thread: a cache, never crosses"},
    {"ModbusStationField()::lastStation", "the station number it names, per thread: a cache, never crosses"},
};

// The comparison is exact, so an entry must be spelled as the scanners produce names.
// unknownVariables() gives names such as "ModbusStationField()::lastAddress", with parameters and
// anonymous namespaces removed, while declaredOtherwise() gives the bare identifier. An entry for
// a variable inside a function therefore excuses it in the library scan but not in a header.
bool notTheModels(const QString &name)
{
    for (const auto &known : kNotTheModels)
        if (name == QLatin1String(known[0]))
            return true;
    return false;
}

// The source with its comments, texts, characters and preprocessor lines blanked out,
// and the two macros that declare the model's variables with them; lines stay where
// they were.
QString codeOnly(const QString &source)
{
    // Characters are read from source and blanked in out, so what has been blanked already cannot
    // change how later characters are understood. Each blank replaces one character, which keeps
    // offsets and line numbers the same in both.
    QString out = source;
    enum { Code, LineComment, BlockComment, Text, Character, Preprocessor } state = Code;
    // True until the line's first character that is not a space. A '#' starts a directive just
    // there, so one further along the line is left as code.
    bool lineStart = true;
    // Newlines survive so that lines can still be counted. The bounds check is needed because
    // callers step past the current character with ++i, which can land beyond the end when a
    // backslash is the last character.
    const auto blank = [&out](qsizetype at) {
        if (at < out.size() && out[at] != QLatin1Char('\n'))
            out[at] = QLatin1Char(' ');
    };
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = source[i];
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        switch (state) {
        case Code:
            if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
                // The first slash is blanked here; the second is blanked on the next round, in the
                // new state.
                state = LineComment;
                blank(i);
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                state = BlockComment;
                blank(i);
                blank(++i);
            } else if (c == QLatin1Char('"')) {
                // The quote itself stays in the output and its contents become spaces. extern "C"
                // thus turns into extern " ", the form that namespaceHead in declaredOtherwise()
                // looks for.
                state = Text;
            } else if (c == QLatin1Char('\'')) {
                state = Character;
            } else if (c == QLatin1Char('#') && lineStart) {
                state = Preprocessor;
                blank(i);
            }
            break;
        case LineComment:
            // The state changes before the blanking, which does no harm because blank() leaves a
            // newline alone.
            if (c == QLatin1Char('\n'))
                state = Code;
            blank(i);
            break;
        case BlockComment:
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                blank(i);
                blank(++i);
                state = Code;
            }
            blank(i);
            break;
        case Text:
        case Character:
            if (c == QLatin1Char('\\')) {
                blank(i);
                blank(++i);
            } else if (c == QLatin1Char(state == Text ? '"' : '\'')) {
                state = Code;
            } else {
                blank(i);
            }
            break;
        case Preprocessor:
            // A backslash before the newline continues the directive. Stepping onto that newline
            // here keeps it from ending the state, so the whole of a macro written over several
            // lines is blanked.
            if (c == QLatin1Char('\\') && next == QLatin1Char('\n'))
                blank(i++);
            else if (c == QLatin1Char('\n'))
                state = Code;
            blank(i);
            break;
        }
        if (c == QLatin1Char('\n'))
            lineStart = true;
        else if (!c.isSpace())
            lineStart = false;
    }
    // This runs after texts and comments are blanked, so neither a macro named in a comment nor a
    // parenthesis inside a text can mislead it. The uses stand without a semicolon, and left in
    // place they would run together with the declaration after them.
    static const QRegularExpression declaring(QStringLiteral("\\bVQ_MODEL_(VARIABLE|ALIAS)\\s*\\("));
    for (auto m = declaring.match(out); m.hasMatch(); m = declaring.match(out, m.capturedEnd())) {
        // Counting depth finds the parenthesis that closes the macro even when an argument has its
        // own. In VQ_MODEL_ALIAS(int16_t, Mon_PV, MonData(0)) the depth goes 1, 2, 1, 0, and
        // blanking stops at the last one.
        int depth = 0;
        for (qsizetype i = m.capturedStart(); i < out.size(); ++i) {
            const QChar c = out[i];
            blank(i);
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')') && --depth == 0)
                break;
        }
    }
    return out;
}

// The variables that a source declares outside the two macros and that could hold state
// of the model: at namespace scope (plain, static, thread_local, inline, extern), static
// or thread_local members of a class and static or thread_local variables of a function.
// Constants (const, constexpr) are not state, nor are the members of a record. One
// "line: declaration" each.
QStringList declaredOtherwise(const QString &source)
{
    // The scan works on one character at a time. Text collects in statement until a ';' has it
    // judged; a '{' puts it aside with its scope, and the matching '}' brings it back or drops it.
    // The blanked source makes each brace and semicolon that is met a real one.
    const QString code = codeOnly(source);
    // Body: of a function; Initializer: the values of a declaration, skipped.
    enum Scope { Namespace, Class, Body, Initializer };
    // An empty stack means namespace scope. scopes and heads grow and shrink together, and the
    // closing brace relies on their having the same length.
    QList<Scope> scopes;
    QList<QPair<QString, int>> heads; // the declaration each brace belongs to, and its line
    QString statement;
    int line = 1;
    int statementLine = 1;
    QStringList found;
    const auto where = [&scopes] { return scopes.isEmpty() ? Namespace : scopes.last(); };

    // Access labels and Qt's macros have no semicolon, so they collect in front of the next
    // declaration, as in "Q_OBJECT public: int f() const". They are removed so that the patterns
    // anchored at the start see the declaration itself.
    static const QRegularExpression noise(QStringLiteral(
        "\\b(public|protected|private|signals|slots|Q_SIGNALS|Q_SLOTS)\\b\\s*:?|\\bQ_[A-Z_]+\\b"));
    // The group may repeat zero times, so this matches any text and captures an empty one where
    // there is no specifier. Reading just the leading words keeps a const inside a parameter list
    // from making the declaration a constant.
    static const QRegularExpression specifiers(QStringLiteral(
        "^((static|inline|extern|thread_local|constexpr|const|constinit|volatile|mutable)\\s+)*"));
    static const QRegularExpression notVariable(
        QStringLiteral("^(using|typedef|template|static_assert|friend|namespace|operator)\\b"));
    static const QRegularExpression record(QStringLiteral("^(class|struct|union|enum)\\b"));
    // Takes the last identifier and allows array bounds after it, so "thread_local int names[2]"
    // gives names. The caller must first cut off any start value.
    static const QRegularExpression declared(
        QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\s*(\\[[^\\]]*\\]\\s*)*$"));
    // Decides on one finished declaration and empties statement on every path, so nothing of it
    // leaks into the next.
    const auto judge = [&](Scope scope) {
        QString text = statement;
        statement.clear();
        text.remove(noise);
        text = text.simplified();
        if (text.isEmpty())
            return;
        const QString leading = specifiers.match(text).captured(0);
        const bool constant = leading.contains(QLatin1String("const"));
        const bool staticOrPerThread =
            leading.contains(QLatin1String("static")) || leading.contains(QLatin1String("thread_local"));
        // Inside a function an ordinary local ends with its call and cannot hold state, so a
        // static or thread_local one is what counts. The list of known names is not asked here.
        if (scope == Body) {
            if (staticOrPerThread && !constant)
                found << QStringLiteral("%1: %2").arg(statementLine).arg(text);
            return;
        }
        if (notVariable.match(text).hasMatch())
            return;
        // Matches a type named without a body, such as "struct S" or "enum class E : int". A
        // further word, as in "struct S Last", fails the match and the text goes on to be treated
        // as a variable.
        static const QRegularExpression typeAlone(QStringLiteral(
            "^(class|struct|union|enum)( class| struct)? [A-Za-z_][A-Za-z0-9_:]*( : [A-Za-z0-9_:]+)?$"));
        // A type with a body reaches this point as "struct Reading {}". Text after the braces is a
        // variable declared along with the type, so "struct Reading {} Last" is not passed over
        // here.
        if (typeAlone.match(text).hasMatch() ||
            (record.match(text).hasMatch() && text.section(QLatin1String("{}"), -1).trimmed().isEmpty()))
            return; // a type, with no variable of it
        // A parenthesis before any start value marks a function. In "QString HexWord(int16_t value
        // = 0)" it comes before the '=', while in "QString Name = QStringLiteral(...)" it comes
        // after and the text remains a variable.
        const qsizetype paren = text.indexOf(QLatin1Char('('));
        qsizetype end = text.size();
        for (const QLatin1String stop : {QLatin1String("="), QLatin1String("{}")})
            if (const qsizetype at = text.indexOf(stop); at >= 0)
                end = std::min(end, at);
        if (paren >= 0 && paren < end)
            return; // a function
        // A plain member belongs to whatever object contains it, so it is no separate variable;
        // static and per-thread members exist on their own and go on to the name check.
        if (constant || (scope == Class && !staticOrPerThread))
            return;
        if (!notTheModels(declared.match(text.left(end).trimmed()).captured(1)))
            found << QStringLiteral("%1: %2").arg(statementLine).arg(text);
    };

    static const QRegularExpression namespaceHead(
        QStringLiteral("^((inline\\s+)?namespace\\b|extern\\s*\"\\s*\"$)"));
    // Searched for anywhere in the head because a template prefix may come first. A function
    // template can match too, through "<class T>", which is why the text after the keyword is
    // examined for a parenthesis before a class scope is opened.
    static const QRegularExpression classKeyword(QStringLiteral("\\b(class|struct|union|enum)\\b"));
    static const QRegularExpression staticHead(QStringLiteral("^(static|thread_local)\\b"));
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('\n'))
            ++line;
        // Values are skipped whole, including any semicolons among them, but braces must still be
        // seen so that nested ones balance. Lines are counted before this point and so stay right.
        if (where() == Initializer && c != QLatin1Char('{') && c != QLatin1Char('}'))
            continue;
        if (c == QLatin1Char('{')) {
            const QString head = statement.simplified();
            const qsizetype paren = head.indexOf(QLatin1Char('('));
            const qsizetype equals = head.indexOf(QLatin1Char('='));
            const QRegularExpressionMatch keyword = classKeyword.match(head);
            const QString afterKeyword = keyword.hasMatch() ? head.mid(keyword.capturedEnd()) : QString();
            Scope opened;
            // The order of these tests matters: the enclosing scope is asked first, then the
            // namespace and class forms, and the parenthesis rule comes last because class heads
            // and start values have to be ruled out around it.
            if (where() == Initializer)
                opened = Initializer;
            else if (where() == Body)
                opened = staticHead.match(head).hasMatch() ? Initializer : Body;
            else if (namespaceHead.match(head).hasMatch())
                opened = Namespace;
            else if (keyword.hasMatch() && !afterKeyword.contains(QLatin1Char('(')) &&
                     !afterKeyword.contains(QLatin1Char('=')))
                opened = Class;
            else if (head.contains(QLatin1String("operator")) ||
                     (paren >= 0 && (equals < 0 || paren < equals)))
                opened = Body;
            else
                opened = Initializer;
            scopes.append(opened);
            heads.append({statement, statementLine});
            statement.clear();
            continue;
        }
        if (c == QLatin1Char('}')) {
            // A closing brace with no open scope is ignored, since taking from the empty stacks
            // would be invalid.
            if (scopes.isEmpty())
                continue;
            const Scope closed = scopes.takeLast();
            const auto [head, headLine] = heads.takeLast();
            // A class or an initializer ends a declaration that goes on to its ';'.
            statement = closed == Class || closed == Initializer ? head + QLatin1String("{}") : QString();
            // The declaration goes on where it began, so a finding names the line of its first
            // word and not that of the closing brace.
            statementLine = headLine;
            continue;
        }
        if (c == QLatin1Char(';')) {
            judge(where());
            continue;
        }
        // The line is noted at the first visible character, so blank lines and blanked comments
        // before a declaration do not shift its reported number.
        if (statement.trimmed().isEmpty() && !c.isSpace())
            statementLine = line;
        statement += c;
    }
    return found;
}

// The variables in writable memory (data, zeroed data, per-thread data) of the objects of
// a static library that are neither variables of the model nor known not to be its:
// "object: name" each. What the compiler keeps for the model's variables (guards, the
// registrations) and for Qt's meta types is no variable of the model's code.
QStringList unknownVariables(const QString &library, const QSet<QString> &registered, QString *error)
{
    // The options ask for the symbol table, demangled names and unshortened lines. The parsing
    // below depends on that layout, where a tab divides the flags and section from the size and
    // name.
    QProcess objdump;
    objdump.start(QStringLiteral("objdump"),
                  {QStringLiteral("-t"), QStringLiteral("-C"), QStringLiteral("-w"), library});
    // Covers a program that could not be started, one that took over a minute, a crash and a
    // failing exit code. The empty list returned then looks like a good result, so the caller must
    // check error as well.
    if (!objdump.waitForFinished(60000) || objdump.exitStatus() != QProcess::NormalExit ||
        objdump.exitCode() != 0) {
        *error =
            QStringLiteral("objdump on %1: %2 %3")
                .arg(library, objdump.errorString(), QString::fromLocal8Bit(objdump.readAllStandardError()));
        return {};
    }
    static const QRegularExpression parameters(QStringLiteral("\\([^()]*\\)"));
    // The anchors and the final group accept ".bss" and ".data.name" but not ".rodata".
    static const QRegularExpression writable(QStringLiteral("^\\.(data|bss|tdata|tbss)(\\.|$)"));
    QStringList found;
    QString object;
    for (const QByteArray &raw : objdump.readAllStandardOutput().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // This line opens the symbols of one object in the library; the name before the colon is
        // kept for the findings that follow it.
        if (line.contains(QLatin1String("file format"))) {
            object = line.section(QLatin1Char(':'), 0, 0);
            continue;
        }
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        const QString section = line.left(tab).section(QLatin1Char(' '), -1);
        // Sections under .data.rel.ro are written while addresses are being relocated and are
        // read-only afterwards, so what they hold is constant to the program.
        if (!writable.match(section).hasMatch() || section.startsWith(QLatin1String(".data.rel.ro")))
            continue;
        const QString sizeAndName = line.mid(tab + 1);
        QString name = sizeAndName.mid(sizeAndName.indexOf(QLatin1Char(' ')) + 1).trimmed();
        if (name.startsWith(QLatin1String(".hidden ")))
            name = name.mid(8);
        // This has to come before the parameters are shortened: "(anonymous namespace)" is itself
        // text in parentheses and would become "()", after which the name would match no entry of
        // the list.
        name.remove(QLatin1String("(anonymous namespace)::"));
        name.replace(parameters, QStringLiteral("()"));
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')) ||
            name.startsWith(QLatin1String("DW.ref.")) ||
            name.startsWith(QLatin1String("guard variable for ")) ||
            name.startsWith(QLatin1String("__tls_guard")) || name.startsWith(QLatin1String("QtPrivate::")))
            continue;
        // The prefix "ModelRegistry::" is 15 characters long. A registration object is excused
        // just when the rest of its name is a registered variable, so one for an unknown name is
        // still reported.
        if (registered.contains(name) || notTheModels(name) ||
            (name.startsWith(QLatin1String("ModelRegistry::")) && registered.contains(name.mid(15))))
            continue;
        found << QStringLiteral("%1: %2").arg(object, name);
    }
    found.removeDuplicates();
    return found;
}

} // namespace

// The second column is how many declarations the scanner should report. Rows with 0 guard against
// false alarms on ordinary code, the others against kinds of variable slipping through; a new form
// of declaration in the headers deserves a row here.
void TestCoreDataModel::declaredOtherwiseFound_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("found");
    QTest::newRow("plain global") << "int Counter;" << 1;
    QTest::newRow("global with a start value") << "QString Name = QStringLiteral(\"x\");" << 1;
    QTest::newRow("global braced") << "bool Busy{false};" << 1;
    QTest::newRow("per thread") << "thread_local bool Busy = false;" << 1;
    QTest::newRow("static") << "static int16_t Step;" << 1;
    QTest::newRow("inline") << "inline int16_t Step = 0;" << 1;
    QTest::newRow("extern") << "extern bool Elsewhere;" << 1;
    QTest::newRow("in a namespace") << "namespace Model {\nnamespace {\nint hidden;\n}\n}" << 1;
    QTest::newRow("static member") << "struct Record\n{\n    int a = 0;\n    static int count;\n};" << 1;
    QTest::newRow("per-thread member")
        << "class Record\n{\n    inline static thread_local int n = 0;\n};" << 1;
    QTest::newRow("static in a function")
        << "inline int calls()\n{\n    static int n = 0;\n    return ++n;\n}" << 1;
    QTest::newRow("variable of a record type") << "struct Reading\n{\n    int v;\n} Last;" << 1;
    QTest::newRow("array") << "IndexedArray<int16_t, 0, 9> Extra{};" << 1;
    QTest::newRow("two, in a header") << "bool One;\n// bool Commented;\nint Two = 2;" << 2;
    QTest::newRow("declaring macro")
        << "VQ_MODEL_VARIABLE(int16_t, SetItem)\nVQ_MODEL_ALIAS(int16_t, Mon_PV, MonData(0))" << 0;
    QTest::newRow("macro definition") << "#define DECLARE(name) \\\n    thread_local int name;" << 0;
    QTest::newRow("constants")
        << "const int kLimit = 5;\nconstexpr int kMax = 3;\nconst char *const kNames[2] = {\"a\", \"b\"};"
        << 0;
    QTest::newRow("functions")
        << "int f(int a);\nQString HexWord(int16_t value = 0);\nvoid g() { int local = 0; }" << 0;
    QTest::newRow("types") << "using A = IndexedArray<int, 0, 3>;\nenum class E { A, B };\nstruct S;\n"
                              "template <typename T, typename = void> struct L\n{\n"
                              "    static std::vector<int> runs() { return {}; }\n};"
                           << 0;
    QTest::newRow("record")
        << "class C\n{\n    Q_OBJECT\npublic:\n    int f() const { return m_x; }\n"
           "    static constexpr int k = 1;\nprivate:\n    int m_x = 0;\n    std::array<int, 2> m_a{};\n};"
        << 0;
    QTest::newRow("constant in a function")
        << "inline bool f(int i)\n{\n    static const int items[] = {1, 2};\n"
           "    return items[0] == i;\n}"
        << 0;
    QTest::newRow("known not the model's") << "extern thread_local std::unique_ptr<STDComm> VQ7RCom;" << 0;
}

void TestCoreDataModel::declaredOtherwiseFound()
{
    QFETCH(QString, source);
    QFETCH(int, found);
    const QStringList seen = declaredOtherwise(source);
    // The number alone is compared, so the message lists what was seen to show which declaration
    // was missed or wrongly reported.
    QVERIFY2(seen.size() == found, qPrintable(seen.join(QLatin1String(" | "))));
}

void TestCoreDataModel::everyVariableRegistered()
{
    const std::vector<const char *> names = HandedOverVariables();
    QVERIFY(names.size() >= 60);
    QSet<QString> unique;
    for (const char *name : names)
        unique.insert(QString::fromLatin1(name));
    // Two registrations under one name would make the set smaller than the list and fail here.
    QCOMPARE(unique.size(), qsizetype(names.size()));
    for (const char *name :
         {"MonData", "MonCurrent", "SetData", "SetKnown", "RegAdr", "ModelOp", "Port", "UnlockWord",
          "Onlineflg", "ChColor", "Chart_item", "SSTab1Index", "SSTab2Index"})
        QVERIFY2(unique.contains(QString::fromLatin1(name)), name);

    // A variable of the model declared any other way would never cross between the
    // threads. The headers of the core and of the session (both threads include them)
    // declare none...
    QStringList otherwise;
    for (const char *folder : {"core", "session"}) {
        const QDir dir(QStringLiteral(VQ_SOURCE_DIR "/") + QLatin1String(folder));
        const QStringList headers = dir.entryList({QStringLiteral("*.h")}, QDir::Files);
        // A wrong path would give an empty list, and the search for stray declarations would then
        // pass without having read anything.
        QVERIFY(!headers.isEmpty());
        for (const QString &header : headers) {
            QFile file(dir.filePath(header));
            // Text mode turns Windows line ends into plain newlines, which codeOnly() needs to
            // recognise a continued macro line.
            QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
            for (const QString &found : declaredOtherwise(QString::fromUtf8(file.readAll())))
                otherwise << QStringLiteral("%1/%2:%3").arg(QLatin1String(folder), header, found);
        }
    }
    // ... and the code built from the core and the session holds no variable but the
    // model's, its other names for their fields and those known not to be its.
    QSet<QString> model = unique;
    QFile header(QStringLiteral(VQ_SOURCE_DIR "/core/DataModel.h"));
    QVERIFY(header.open(QIODevice::ReadOnly | QIODevice::Text));
    // Aliases are taken from the header's text. The pattern is tied to the start of a line, so the
    // macro's own #define does not match, and it captures the second argument: Mon_PV from
    // VQ_MODEL_ALIAS(int16_t, Mon_PV, MonData(0)).
    static const QRegularExpression alias(QStringLiteral("^VQ_MODEL_ALIAS\\([^,]+,\\s*([A-Za-z_0-9]+)"),
                                          QRegularExpression::MultilineOption);
    for (auto m = alias.globalMatch(QString::fromUtf8(header.readAll())); m.hasNext();)
        model.insert(m.next().captured(1));
    // Makes sure the pattern still finds aliases; if it stopped matching, this would fail with a
    // clearer cause than a long list of unknown variables.
    QVERIFY(model.contains(QStringLiteral("Mon_option2")));
    for (const char *library : {VQ_CORE_LIBRARY, VQ_SESSION_LIBRARY}) {
        QString error;
        otherwise << unknownVariables(QString::fromLocal8Bit(library), model, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QVERIFY2(otherwise.isEmpty(), qPrintable(otherwise.join(QLatin1Char('\n'))));
}
void TestCoreDataModel::resetReachesEveryVariable()
{
    // What the handover sees of a model changed everywhere and reset is the start model.
    const ModelSnapshot start = ModelSnapshot::capture();
    SetData(11) = 5;
    MonCurrent.readGood(3, 10, 10);
    SetKnown.markUnknown(40);
    ModelOp.HB = 2;
    FillRegAdr(ProtocolNo::Trivolan);
    UnlockWord = QStringLiteral("1234");
    Chart_item = 3;
    ComErrflg = true;
    // takeChanges() also moves its snapshot on to the present model, so it is called on copies and
    // start remains the state to compare with after the reset.
    ModelSnapshot changed = start;
    // Shows that the changes above are visible to the handover; without this, an empty result
    // after the reset would prove nothing.
    QVERIFY(!changed.takeChanges().isEmpty());
    ResetDataModel();
    ModelSnapshot reset = start;
    QVERIFY(reset.takeChanges().isEmpty());
    QCOMPARE(UnlockWord, QStringLiteral("5A5A"));
}

void TestCoreDataModel::handedOverBetweenThreads_data()
{
    // The number picks the entry in both the change and the changed array of the test, so the
    // three lists must keep the same order.
    QTest::addColumn<int>("kind");
    QTest::newRow("flag") << 0;
    QTest::newRow("text") << 1;
    QTest::newRow("array element") << 2;
    QTest::newRow("record member") << 3;
    QTest::newRow("monitor record") << 4;
    QTest::newRow("text array element") << 5;
}

void TestCoreDataModel::handedOverBetweenThreads()
{
    // One field changed on another thread reaches this thread's model, and nothing else
    // of it: a field this thread changed meanwhile keeps its value.
    QFETCH(int, kind);
    const std::function<void()> change[] = {
        [] { ComErrflg = true; },
        [] { Port = QStringLiteral("COM5"); },
        [] { SetData(Param::AL2_value) = -17; },
        [] { ModelOp.SVsel = 1; },
        [] { MonCurrent.readGood(Param::Mon_SV, 1000, 500); },
        [] { RegAdr(Param::SV) = QStringLiteral("00102"); },
    };
    const std::function<bool()> changed[] = {
        [] { return ComErrflg; },
        [] { return Port == QLatin1String("COM5"); },
        [] { return SetData(Param::AL2_value) == -17; },
        [] { return ModelOp == ModelOption{0, 0, 0, 1, 0, 0}; },
        [] {
            // The record was read at 1000 and holds for 500, so it is current at 1200 and no
            // longer at 1500, the first moment outside. Both numbers must have crossed for this to
            // be true.
            return MonCurrent.isCurrent(Param::Mon_SV, 1200) && !MonCurrent.isCurrent(Param::Mon_SV, 1500);
        },
        [] { return RegAdr(Param::SV) == QLatin1String("00102"); },
    };
    ModelChanges changes;
    bool nothingMore = false;
    // The lambda works on the other thread's own copy of the model, so the snapshot has to be
    // captured there too. Its results go into locals of this function, which are read after the
    // thread has ended.
    std::unique_ptr<QThread> other(QThread::create([&] {
        ModelSnapshot base = ModelSnapshot::capture();
        change[kind]();
        changes = base.takeChanges();
        nothingMore = base.takeChanges().isEmpty();
    }));
    other->start();
    // Waiting for the end of the thread is what makes changes and nothingMore readable here
    // without a lock.
    QVERIFY(other->wait(10000));
    QVERIFY(nothingMore);
    // This is another element of the array that one of the rows changes, so a handover that copied
    // the whole array would overwrite the 12 and fail the last check.
    SetData(Param::AL1_value) = 12;
    // The other thread's change must not be visible yet; otherwise the check after applying would
    // pass without any handover.
    QVERIFY(!changed[kind]());
    changes.applyToModel();
    QVERIFY(changed[kind]());
    QCOMPARE(SetData(Param::AL1_value), int16_t(12));
}

void TestCoreDataModel::olderWindowChangeNotOverNewer()
{
    // The window's changes applied out of their order: the newer value of a field stays,
    // the older change's other fields are taken.
    ModelSnapshot base = ModelSnapshot::capture();
    SetData(Param::P_band) = 5;
    SetData(Param::I_time) = 300;
    ModelChanges older = base.takeChanges();
    older.setOrder(1);
    SetData(Param::P_band) = 7;
    // The snapshot moved on when older was taken, so this holds P_band = 7 alone and not I_time.
    ModelChanges newer = base.takeChanges();
    newer.setOrder(2);
    // Back to the start values, so what is checked at the end can come from the two applied
    // changes and from nothing else.
    ResetDataModel();
    // Keeps the highest order number applied to each field and starts empty. Applying newer notes
    // 2 for P_band; older carries 1, so its 5 is passed over, while I_time has no number yet and
    // takes 300.
    std::vector<uint64_t> newest;
    newer.applyToModel(newest);
    older.applyToModel(newest);
    QCOMPARE(SetData(Param::P_band), int16_t(7));
    QCOMPARE(SetData(Param::I_time), int16_t(300));
}

void TestCoreDataModel::sessionValueBeforeWindowChangeNotTaken()
{
    // On the window: its own change of P_band is number 3. A value of P_band that the
    // session had before it took that change (it carries 2) is passed over, the session's
    // other fields are taken; once the session has taken change 3, its value is taken.
    ModelSnapshot base = ModelSnapshot::capture();
    SetData(Param::P_band) = 7;
    ModelChanges windowChange = base.takeChanges();
    windowChange.setOrder(3);
    std::vector<uint64_t> windowNewest;
    // Notes number 3 for P_band without writing to the model, as this thread made the change
    // itself and already has the value.
    windowChange.recordOrders(windowNewest);

    SetData(Param::P_band) = 5;
    SetData(Param::I_time) = 300;
    ModelChanges session = base.takeChanges();
    // The model has stood in for the session's copy so far; these two lines make it the window's
    // again, with values that differ from the session's.
    SetData(Param::P_band) = 7;
    SetData(Param::I_time) = 200;
    // One number for each field of the whole model, all 2: the session had taken the window's
    // changes up to number 2 when it produced these values.
    std::vector<uint64_t> sessionNewest(size_t(ModelChanges::fieldCount()), 2);
    session.setOrders(sessionNewest);
    // P_band carries 2 against the recorded 3 and is passed over; I_time has no recorded change
    // and becomes 300. The return value holds just the fields that were really written.
    const ModelChanges written = session.applyToModel(windowNewest);
    QCOMPARE(SetData(Param::P_band), int16_t(7));
    QCOMPARE(SetData(Param::I_time), int16_t(300));
    // What was written is what the window now knows of the session's values: I_time alone.
    ResetDataModel();
    written.applyToModel();
    QCOMPARE(SetData(Param::P_band), int16_t(0));
    QCOMPARE(SetData(Param::I_time), int16_t(300));

    SetData(Param::P_band) = 7;
    // With 3 against 3 the session's value is taken, so an equal number counts as new enough and
    // only a lower one is passed over.
    std::fill(sessionNewest.begin(), sessionNewest.end(), 3);
    session.setOrders(sessionNewest);
    session.applyToModel(windowNewest);
    QCOMPARE(SetData(Param::P_band), int16_t(5));
}

// Each group of three describes bytes: {0, 2, 2} covers 0 to 3. Adding {4, 1, 1} leaves byte 5
// out, {5, 1, 1} leaves byte 4 out, {3, 1, 3} covers byte 3 twice, and {6, 1, 1} after a full
// cover reaches past the sixth byte.
void TestCoreDataModel::fieldsCoverTheVariable_data()
{
    // A variable of six bytes.
    QTest::addColumn<QList<int>>("runs"); // offset, element size, count of each run
    QTest::newRow("a byte left out at the end") << QList<int>{0, 2, 2, 4, 1, 1};
    QTest::newRow("a byte left out between") << QList<int>{0, 2, 2, 5, 1, 1};
    QTest::newRow("a byte in two runs") << QList<int>{0, 2, 2, 3, 1, 3};
    QTest::newRow("beyond the end") << QList<int>{0, 2, 3, 6, 1, 1};
    QTest::newRow("none") << QList<int>{};
}

void TestCoreDataModel::fieldsCoverTheVariable()
{
    // Runs that do not cover their variable, every byte of it once, are refused and
    // register nothing.
    QFETCH(QList<int>, runs);
    std::vector<ModelFieldRun> fields;
    for (qsizetype i = 0; i + 2 < runs.size(); i += 3)
        fields.push_back({size_t(runs[i]), size_t(runs[i + 1]), runs[i + 2], false});
    const size_t before = HandedOverVariables().size();
    // Static storage lets the lambda below name the array without capturing it.
    static unsigned char storage[6];
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ModelVariable(
                                                   "partial", [] { return static_cast<void *>(storage); },
                                                   [] {}, sizeof storage, fields));
    // The refusal must come before the variable enters the list, since an entry left behind would
    // point to an object whose construction failed.
    QCOMPARE(HandedOverVariables().size(), before);
}

// Runs the tests with a QCoreApplication and no window system, so they also work on a machine
// without a display.
QTEST_GUILESS_MAIN(TestCoreDataModel)
#include "tst_coredatamodel.moc"
