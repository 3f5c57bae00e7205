// vq7r-sim: a simulated VQ7R controller on a pseudo-terminal.
// Prints the device path to open as the first line of standard output, then serves
// until SIGINT or SIGTERM.
#include "Vq7rSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

using namespace vq7rsim;

namespace {

// Exit status for a command line that cannot be used. A failed start or a failed link returns 1
// instead, and --help or a run ended by a signal returns 0.
constexpr int kUsageError = 2;

// Appended to the application description, so both --help and a usage error print it. The raw
// string begins with a line break, which sets it apart from the one-line description before it.
const char *kHelpDetails = R"(
Model options (--options): a comma-separated list of key=value; keys left out
keep their default (alarm2=1,heatcool=0,hb=1,svsel=1,out=relay,comm=0):
  alarm2=0|1     optional alarm 2
  heatcool=0|1   heating/cooling control
  hb=0..4        heater burnout alarm: 0 none, 1 single-phase 20 A,
                 2 single-phase 50 A, 3 three-phase 20 A, 4 three-phase 50 A
  svsel=0|1      SV2 to SV4 selected by contact input
  out=relay|voltage|current   control output type (or 0|1|2)
  comm=0|1       serial communication option
A bare key means =1, e.g. --options heatcool,hb=3,comm.

Faults (--fault, repeatable): kind[,option...]
  kinds: silence badcheck junk late wrongitem keyrefusal exception trailing vanish
         stream (after the reply the line never falls quiet: bytes every 20 ms)
  options: reg=HHHH (one register, Modbus numbering, or native address)
           nth=N (only the N-th matching request)  after=N  times=N
           ms=N (late)  code=CC (exception)  bytes=TEXT (junk, trailing, stream)
           native | standard (only native / only standard requests)
  e.g. --fault silence,reg=0085   --fault late,ms=400,nth=2   --fault vanish,nth=10

A pseudo-terminal always runs 8 data bits without parity, so --databits and
--parity only shape the line time of --pace and --pace-request; speed and stop
bits are checked: a request sent with other ones gets no reply.
)";

// Prints the reason and the whole help on standard error, then ends the process. Because it never
// returns, callers need no branch for the failed case. It is called only before the Simulator is
// built, so std::exit never skips that object's destructor.
[[noreturn]] void usage(const QCommandLineParser &parser, const QString &message)
{
    QTextStream err(stderr);
    err << "vq7r-sim: " << message << "\n\n" << parser.helpText();
    // std::exit does not destroy local objects, so text still buffered in this stream would be
    // lost without the flush.
    err.flush();
    std::exit(kUsageError);
}

} // namespace

// The order matters: block the signals, check the whole command line, build and start the
// simulator, make the link, announce the path, and then sleep until a signal arrives.
int main(int argc, char *argv[])
{
    // Signals are taken with sigwait in this thread only; the serving thread inherits the mask.
    // A shell starts background jobs with SIGINT ignored, which would hide it from sigwait.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGTERM);
    // SIGHUP ends the run like the other two. SIGUSR1 is the program's own wake-up, raised by the
    // vanish handler further down.
    sigaddset(&waited, SIGHUP);
    sigaddset(&waited, SIGUSR1);
    // Must come before start() creates the serving thread. A blocked signal stays pending, so a
    // SIGTERM that arrives while options are being read is still there when sigwait is reached.
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);

    // No event loop is run. The object supplies arguments() and the application name, and this
    // thread later blocks in sigwait.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vq7r-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated VQ7R temperature controller on a pseudo-terminal.") +
        QString::fromLatin1(kHelpDetails));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption protocolOpt(QStringLiteral("protocol"),
                                         QStringLiteral("ascii, rtu or trivolan (ascii)."),
                                         QStringLiteral("name"), QStringLiteral("ascii"));
    const QCommandLineOption stationOpt(QStringLiteral("station"),
                                        QStringLiteral("Instrument number 1 to 95 (1)."), QStringLiteral("n"),
                                        QStringLiteral("1"));
    const QCommandLineOption speedOpt(QStringLiteral("speed"), QStringLiteral("9600 or 19200 (9600)."),
                                      QStringLiteral("baud"), QStringLiteral("9600"));
    const QCommandLineOption dataBitsOpt(QStringLiteral("databits"), QStringLiteral("7 or 8 (7)."),
                                         QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption parityOpt(QStringLiteral("parity"), QStringLiteral("even, odd or none (even)."),
                                       QStringLiteral("p"), QStringLiteral("even"));
    const QCommandLineOption stopBitsOpt(QStringLiteral("stopbits"), QStringLiteral("1 or 2 (1)."),
                                         QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption linkOpt(QStringLiteral("link"),
                                     QStringLiteral("Also make a symbolic link to the device."),
                                     QStringLiteral("path"));
    const QCommandLineOption paceOpt(
        QStringLiteral("pace"), QStringLiteral("Replies take the time their characters take on the line."));
    const QCommandLineOption paceRequestOpt(
        QStringLiteral("pace-request"),
        QStringLiteral("Replies also wait the time the request's characters take on the line\n"
                       "(a pseudo-terminal delivers a request at once)."));
    const QCommandLineOption optionsOpt(QStringLiteral("options"), QStringLiteral("Model options (below)."),
                                        QStringLiteral("list"));
    const QCommandLineOption unlockOpt(
        QStringLiteral("unlock-word"),
        QStringLiteral("Unlock word of special access (the program's UnlockWord "
                       "setting, else 5A5A)."),
        QStringLiteral("HHHH"));
    const QCommandLineOption accessOpt(QStringLiteral("access-word"),
                                       QStringLiteral("What register 0000 reads (0100)."),
                                       QStringLiteral("HHHH"));
    const QCommandLineOption atOpt(QStringLiteral("at-time"),
                                   QStringLiteral("Seconds auto-tuning runs (20)."), QStringLiteral("s"),
                                   QStringLiteral("20"));
    const QCommandLineOption delayOpt(QStringLiteral("reply-delay"),
                                      QStringLiteral("Milliseconds before every reply (0)."),
                                      QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption keyOpt(
        QStringLiteral("key-operation"),
        QStringLiteral("Keys are being operated: writes refused, relock answered."));
    const QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("Inject a fault (below)."),
                                      QStringLiteral("fault"));
    const QCommandLineOption traceOpt(QStringLiteral("trace"),
                                      QStringLiteral("Print every exchange on standard error."));
    parser.addOptions({protocolOpt, stationOpt, speedOpt, dataBitsOpt, parityOpt, stopBitsOpt, linkOpt,
                       paceOpt, paceRequestOpt, optionsOpt, unlockOpt, accessOpt, atOpt, delayOpt, keyOpt,
                       faultOpt, traceOpt});

    // parse() rather than process(), which would print its own message and exit by itself. This
    // way an unknown option goes through usage() and gets its exit status. It also comes before
    // the help check, so --help together with an unknown option is an error.
    if (!parser.parse(QCoreApplication::arguments()))
        usage(parser, parser.errorText());
    if (parser.isSet(helpOption)) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        usage(parser, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    Config config;
    const QString protocol = parser.value(protocolOpt).toLower();
    if (protocol == QLatin1String("ascii"))
        config.protocol = Protocol::ModbusAscii;
    else if (protocol == QLatin1String("rtu"))
        config.protocol = Protocol::ModbusRtu;
    else if (protocol == QLatin1String("trivolan"))
        config.protocol = Protocol::Trivolan;
    else
        usage(parser, QStringLiteral("bad --protocol \"%1\"").arg(protocol));

    // Reads one integer option or ends in usage(). An empty `allowed` list means the range alone
    // decides: --station 96 fails on hi = 95. With a list the value must also be in it: --speed
    // 4800 is a valid number inside the range but is refused. Text that is no number, or too large
    // for an int, leaves ok false.
    auto number = [&](const QCommandLineOption &opt, std::initializer_list<int> allowed, int lo, int hi) {
        bool ok = false;
        const int n = parser.value(opt).toInt(&ok);
        const bool inList =
            allowed.size() == 0 || std::find(allowed.begin(), allowed.end(), n) != allowed.end();
        if (!ok || !inList || n < lo || n > hi)
            usage(parser, QStringLiteral("bad --%1 \"%2\"").arg(opt.names().first(), parser.value(opt)));
        return n;
    };
    config.station = number(stationOpt, {}, 1, 95);
    // For the options with a list, the list decides; the bounds are just wide enough not to
    // interfere.
    config.speed = number(speedOpt, {9600, 19200}, 0, 1 << 30);
    config.dataBits = number(dataBitsOpt, {7, 8}, 0, 9);
    config.stopBits = number(stopBitsOpt, {1, 2}, 0, 9);
    // Seconds become milliseconds, so the default of 20 gives 20000. The upper bound of one day
    // gives 86400000, which still fits an int.
    config.atDurationMs = number(atOpt, {}, 0, 86400) * 1000;
    config.replyDelayMs = number(delayOpt, {}, 0, 60000);
    const QString parity = parser.value(parityOpt).toLower();
    if (parity == QLatin1String("even"))
        config.parity = Parity::Even;
    else if (parity == QLatin1String("odd"))
        config.parity = Parity::Odd;
    else if (parity == QLatin1String("none"))
        config.parity = Parity::None;
    else
        usage(parser, QStringLiteral("bad --parity \"%1\"").arg(parity));
    config.pace = parser.isSet(paceOpt);
    config.paceRequest = parser.isSet(paceRequestOpt);
    QString error;
    // Without --options the config keeps its defaults. `error` is reused below for faults and for
    // start().
    if (parser.isSet(optionsOpt) && !config.options.parse(parser.value(optionsOpt), &error))
        usage(parser, error);
    // Has no value until parseWord succeeds. A failure leaves through usage(), so an unset word
    // never reaches the config.
    uint16_t word;
    if (parser.isSet(unlockOpt)) {
        if (!parseWord(parser.value(unlockOpt), &word))
            usage(parser,
                  QStringLiteral("bad --unlock-word \"%1\": four hex digits").arg(parser.value(unlockOpt)));
        config.unlockWord = word;
    }
    if (parser.isSet(accessOpt)) {
        if (!parseWord(parser.value(accessOpt), &word))
            usage(parser,
                  QStringLiteral("bad --access-word \"%1\": four hex digits").arg(parser.value(accessOpt)));
        config.accessWordValue = word;
    }
    // All faults are parsed before the simulator exists, so a bad one ends as a usage error with
    // nothing started. The order of the command line is kept.
    QList<Fault> faults;
    for (const QString &text : parser.values(faultOpt)) {
        Fault fault;
        if (!fault.parse(text, &error))
            usage(parser, error);
        faults.append(fault);
    }

    // From here on failures return from main instead of calling usage(), so that the simulator's
    // destructor runs.
    Simulator sim(config);
    for (const Fault &fault : faults)
        sim.addFault(fault);
    sim.setKeyOperation(parser.isSet(keyOpt));
    if (parser.isSet(traceOpt)) {
        // Installed before start(), so the first exchange is traced too. It captures nothing and
        // so shares no state of main with the serving thread.
        sim.setExchangeHandler([](const Exchange &e) {
            // Leaves printable ASCII as it is and writes other bytes as two hex digits in angle
            // brackets, so a frame ending in CR LF shows <0d><0a>. The uchar casts matter where
            // char is signed: byte 0x85 would otherwise be negative.
            auto show = [](const QByteArray &bytes) {
                QString s;
                for (char c : bytes)
                    s += (uchar(c) >= 32 && uchar(c) < 127)
                             ? QString(QLatin1Char(c))
                             : QStringLiteral("<%1>").arg(uchar(c), 2, 16, QLatin1Char('0'));
                return s;
            };
            // One line per exchange: time, framing, request, arrow, reply, and the note in
            // brackets if there is one. Qt::endl flushes, so the trace keeps up with the traffic.
            QTextStream(stderr) << e.atMs << " " << framingName(e.framing) << " " << show(e.request) << " -> "
                                << (e.reply.isEmpty() ? QStringLiteral("(none)") : show(e.reply))
                                << (e.note.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(e.note))
                                << Qt::endl;
        });
    }
    // Taken here because the handler runs on the serving thread, where pthread_self() would name
    // the wrong thread.
    const pthread_t mainThread = pthread_self();
    // The signal is blocked in the main thread, so it waits there even if the device vanishes
    // before sigwait is reached.
    sim.setVanishHandler([mainThread] { pthread_kill(mainThread, SIGUSR1); });
    if (!sim.start(&error)) {
        QTextStream(stderr) << "vq7r-sim: " << error << Qt::endl;
        return 1;
    }

    const QString link = parser.value(linkOpt);
    if (!link.isEmpty()) {
        // Replace a stale link from an earlier run, but never another kind of file.
        const QFileInfo existing(link);
        // Creating a link fails when the name is taken, so an ordinary file at that path is left
        // alone and the program ends with status 1 just below.
        if (existing.isSymLink())
            QFile::remove(link);
        if (!QFile::link(sim.slavePath(), link)) {
            QTextStream(stderr) << "vq7r-sim: cannot make the link " << link << Qt::endl;
            return 1;
        }
    }

    // Printed after the link is made, so whoever waits for this line can already open either path.
    std::printf("%s\n", qPrintable(sim.slavePath()));
    // Standard output is fully buffered when it is a pipe. Without the flush the reader would wait
    // for a path that stays in the buffer while this thread sleeps.
    std::fflush(stdout);
    // Goes to standard error so that standard output carries nothing but the path. The word is
    // padded to four digits: 0xA5 prints as 00A5.
    QTextStream(stderr) << "vq7r-sim: serving on " << sim.slavePath() << " (unlock word "
                        << QString::number(sim.unlockWord(), 16).toUpper().rightJustified(4, QLatin1Char('0'))
                        << ")" << Qt::endl;

    int received = 0;
    // Any of the four signals ends the run the same way, with status 0; SIGUSR1 merely adds a
    // message.
    sigwait(&waited, &received);
    if (received == SIGUSR1)
        QTextStream(stderr) << "vq7r-sim: the device vanished" << Qt::endl;
    sim.stop();
    // Checked again because the path may have been replaced during the run; something that is not
    // a symbolic link is left in place. Removing the link does not touch what it points to.
    if (!link.isEmpty() && QFileInfo(link).isSymLink())
        QFile::remove(link);
    return 0;
}
