// How long the client takes from its start to its main window with an
// automatic login against the demo school on loopback: the real program
// started several times with --profile-startup, each run printing where its
// time went. Prints every run's total, then the median of each step.
//
//   bench_startup [runs]   (default 7)
//
// The last line is "startup <median ms from process start to the main window's first paint>".

#include "store/SharedStore.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace {

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 7;

    TestEnvironment environment;
    DemoServer server;
    if (!server.start()) {
        std::fprintf(stderr, "demo server: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const DemoServer::Student student = server.student(0);
    // What an earlier login of this student left: automatic login.
    SetSharedValue("lastLoginUser", student.code);
    SetSharedValue("password", student.password);
    SetSharedValue("remenberPwd", true);
    SetSharedValue("autoLogin", true);

    QStringList steps;
    QMap<QString, QVector<double>> stepTimes;
    QVector<double> totals;
    QVector<double> outside;
    const QRegularExpression markLine(QStringLiteral("^startup (\\S+) (\\S+) (.*)$"));
    for (int run = 1; run <= runs; ++run) {
        QProcess client;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("VANTRO_SERVER"), server.baseUrl());
        variables.insert(QStringLiteral("VANTRO_AUDIO_OUTPUT"), QStringLiteral("null"));
        variables.insert(QStringLiteral("HOME"), environment.root());
        variables.insert(QStringLiteral("TMPDIR"), environment.root());
        client.setProcessEnvironment(variables);
        client.setWorkingDirectory(environment.root());
        QElapsedTimer clock;
        clock.start();
        client.start(QStringLiteral(VANTRO_BINARY_DIR "/bin/vantro"), {QStringLiteral("--profile-startup")});
        if (!client.waitForFinished(60000)) {
            std::fprintf(stderr, "run %d: the client did not finish\n", run);
            client.kill();
            client.waitForFinished();
            continue;
        }
        const double wall = clock.nsecsElapsed() / 1e6;
        double total = 0;
        for (const QString &line : QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = markLine.match(line);
            if (!match.hasMatch())
                continue;
            const QString step = match.captured(3);
            if (!steps.contains(step))
                steps << step;
            stepTimes[step] << match.captured(2).toDouble();
            total = match.captured(1).toDouble();
        }
        if (total <= 0) {
            std::fprintf(stderr, "run %d: no start-up report (exit %d)\n%s\n", run, client.exitCode(),
                         client.readAllStandardError().constData());
            continue;
        }
        totals << total;
        outside << wall;
        std::printf("run %d: main window painted after %.0f ms (process ended after %.0f ms)\n", run, total, wall);
    }
    if (totals.isEmpty())
        return 1;

    std::printf("median of %d runs, by step (ms of the step, ms since start):\n", totals.size());
    double since = 0;
    for (const QString &step : qAsConst(steps)) {
        const double ms = median(stepTimes.value(step));
        since += ms;
        std::printf("  %7.1f %7.1f  %s\n", ms, since, qPrintable(step));
    }
    std::printf("startup %.0f\n", median(totals));
    return 0;
}
