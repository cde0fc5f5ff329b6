// The <invoke> texts between the page and the movie: requests the page's
// script sends to the movie, and the movie's calls as the page reads them.
// A request that parses is written again and must read back the same.
#include "fuzz/QuietLog.h"
#include "player/MovieCall.h"
#include "player/movie/MovieInvoke.h"

#include <QCoreApplication>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
bool sameArgument(const QVariant &a, const QVariant &b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::Double)
        return a.toDouble() == b.toDouble() || (std::isnan(a.toDouble()) && std::isnan(b.toDouble()));
    return a == b;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const MovieCall call = MovieCall::Parse(text);
    (void)call.argument;

    const MovieInvoke invoke = MovieInvoke::Parse(text);
    if (!invoke.valid)
        return 0;
    for (const QVariant &argument : invoke.arguments) {
        if (argument.userType() == QMetaType::Double) {
            (void)MovieInvoke::NumberReply(argument.toDouble());
        } else if (argument.userType() == QMetaType::QString) {
            (void)MovieInvoke::StringReply(argument.toString());
        }
    }
    // Control characters other than tab and line breaks cannot travel in XML.
    const auto writable = [](const QString &s) {
        for (const QChar c : s) {
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF || c.isSurrogate())
                return false;
        }
        return true;
    };
    bool roundTrips = writable(invoke.name) && writable(invoke.returnType);
    for (const QVariant &argument : invoke.arguments)
        roundTrips = roundTrips && writable(argument.toString()) && !argument.toString().contains(QLatin1Char('\r'));
    if (!roundTrips || invoke.name.contains(QLatin1Char('\r')) || invoke.returnType.contains(QLatin1Char('\r')))
        return 0;
    const MovieInvoke again = MovieInvoke::Parse(MovieInvoke::Request(invoke.name, invoke.arguments, invoke.returnType));
    if (!again.valid || again.name != invoke.name || again.returnType != invoke.returnType
        || again.arguments.size() != invoke.arguments.size())
        std::abort();
    for (int i = 0; i < invoke.arguments.size(); ++i) {
        if (!sameArgument(invoke.arguments.at(i), again.arguments.at(i)))
            std::abort();
    }
    return 0;
}
