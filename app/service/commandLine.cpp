/*
 * Turns the argument list into a commandLine value and words the message for one that was not
 * understood. parse() neither prints nor exits: it reports through the error field, which the
 * caller must test first, because an early return leaves the other fields at their defaults.
 */
#include "commandLine.h"

#include <QCommandLineParser>

namespace
{

// parse() declares neither --hash-pin nor --version and would return an error for them, so they
// have to be handled before it is called.
const QString usage = QStringLiteral("usage: hestavar [-c PREFIX] [-p UUID] [-fs] | hestavar --check -c PREFIX | "
                                     "hestavar --safe-state -c PREFIX | hestavar --hash-pin | hestavar --version\n"
                                     "  -c PREFIX  prefix of config.xml, heatTimer.xml and waterTimer.xml (a folder "
                                     "with its trailing slash)\n"
                                     "  -p UUID    identity of a parent log component\n"
                                     "  -fs        full screen\n"
                                     "  --check    read the three files, print every problem, start nothing\n"
                                     "  --safe-state  once the controller has gone: boiler off, the pump for the "
                                     "overrun still owed, then exit\n"
                                     "  --hash-pin read a Service PIN from standard input, print its hash for "
                                     "<screen><servicepin>\n");

} // namespace

commandLine commandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // -fs and -c are single-dash words, not bundles of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The value name, the third argument, is what makes an option take a value; the options
    // without one are plain flags.
    const QCommandLineOption prefix(QStringLiteral("c"), QString(), QStringLiteral("prefix"));
    const QCommandLineOption parent(QStringLiteral("p"), QString(), QStringLiteral("uuid"));
    const QCommandLineOption fullscreen(QStringLiteral("fs"));
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption safeState(QStringLiteral("safe-state"));
    parser.addOptions({ prefix, parent, fullscreen, check, safeState });

    commandLine result;
    // QCommandLineParser::process() would print the error and end the program itself; parse()
    // leaves both to the caller.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return result;
    }
    const QStringList prefixes = parser.values(prefix);
    // last() needs a non-empty list, so a missing -c is tested first; "-c a/ -c b/" gives "b/".
    result.prefix = prefixes.isEmpty() ? QString() : prefixes.last();
    result.hasParent = parser.isSet(parent);
    result.parentUuid = result.hasParent ? parser.values(parent).last() : QString();
    result.fullscreen = parser.isSet(fullscreen);
    result.check = parser.isSet(check);
    result.safeState = parser.isSet(safeState);
    // Both flags stay true beside this error, so the flags alone do not show that the words were
    // refused.
    if (result.check && result.safeState)
        result.error = QStringLiteral("--check and --safe-state exclude each other.");
    return result;
}

QString commandLine::errorText() const
{
    // Both texts go in with one arg() call, so a stray word such as "%2" quoted in the error is
    // shown as typed and not replaced by the usage.
    return QStringLiteral("hestavar: %1\n%2").arg(error, usage);
}
