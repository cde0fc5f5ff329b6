// The demo school under hostile clients, from outside over loopback:
//  1. login latency while 200 silent connections and 80 connections that
//     send a header line a second are held (and renewed when the server
//     closes them), for the given seconds;
//  2. growth of the school's processes (server, nginx, tracker) while eight
//     clients send 100 MB bodies at once, declared and chunked;
//  3. 2,000 logins from 20 workers, each on its own connection: errors,
//     median and 99th percentile.
//
//   bench_serverlimits [seconds]      (default 30)

#include "tests/support/DemoServer.h"
#include "tests/support/HostileClients.h"
#include "tests/support/SchoolRequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace SchoolRequest;

namespace {

// Flushes after every line so each phase's result shows up at once even when stdout is a pipe.
void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Drops Qt debug and info messages and writes warnings and worse to stderr, which keeps stdout to
// the result lines.
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// One GET on its own connection; the status of the answer, 0 when none came.
int RawGet(int port, const QByteArray &path, int limitMs)
{
    // If the socket cannot be made, the result is 0, the same as no answer.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        // "Connection: close" makes the server end the answer by closing, so recv returns 0 and
        // the read loop ends before the time limit.
        const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            QByteArray answer;
            char buffer[16384];
            QElapsedTimer clock;
            clock.start();
            // limitMs bounds the whole wait for the answer; polling in 100 ms slices means the
            // deadline is checked at least that often.
            while (clock.elapsed() < limitMs) {
                pollfd readable { fd, POLLIN, 0 };
                if (::poll(&readable, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                // Zero means the server closed and a negative value is an error; both end the read
                // with whatever has arrived.
                if (n <= 0)
                    break;
                answer.append(buffer, int(n));
            }
            // A login counts only if the body holds "Code":"200", so an HTTP 200 carrying a
            // refused login still gives 0. The status digits sit at offset 9 of "HTTP/1.1 200".
            if (answer.startsWith("HTTP/1.") && answer.contains("\"Code\":\"200\""))
                status = answer.mid(9, 3).toInt();
        }
    }
    ::close(fd);
    return status;
}

// Takes the vector by value and sorts that copy; an empty list gives -1.
qint64 Percentile(std::vector<qint64> values, double fraction)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    // The index is floor(fraction × n) clamped to n − 1. For n = 150: 0.5 gives 75, 0.99 gives
    // 148, and 1.0 gives 150, clamped to 149, the slowest.
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    // A non-numeric argument gives 0 seconds, so phase 1 takes no logins and its percentiles print
    // as -1.
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 30;

    DemoServer server;
    if (!server.start()) {
        print(QStringLiteral("the demo school did not start: ") + server.errorText());
        return 1;
    }
    const int port = server.port();
    const DemoServer::Student student = server.student(0);
    // Drops all of the base URL but its last character, so the request line carries only the path
    // and query of the login.
    const auto loginPath = [&] {
        const QString address = Address(server.baseUrl(), QStringLiteral("Open"), QStringLiteral("UserLogin"),
            Common(student.code, student.password));
        return address.mid(server.baseUrl().size() - 1).toLatin1();
    };

    // 1. Logins under held connections.
    {
        // The held connections stay open, renewed as the server closes them, until Stop; the
        // number closed is reported afterwards.
        HostileClients hostile(port);
        hostile.HoldSilent(200);
        hostile.HoldDripping(80);
        std::vector<qint64> latencies;
        int failed = 0;
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < seconds * 1000) {
            QElapsedTimer clock;
            clock.start();
            // Every login opens a fresh connection with a 30 s limit; failed tries are timed too,
            // so a timeout shows in the slowest figure.
            if (RawGet(port, loginPath(), 30000) != 200)
                ++failed;
            latencies.push_back(clock.elapsed());
            // The 200 ms pause caps the probe at about five logins a second, keeping the load
            // mostly from the held connections.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        hostile.Stop();
        print(QStringLiteral("200 silent + 80 dripping connections, %1 s: %2 logins, %3 failed, median %4 ms, "
                             "p99 %5 ms, slowest %6 ms; held connections the server closed: %7")
                  .arg(seconds)
                  .arg(latencies.size())
                  .arg(failed)
                  .arg(Percentile(latencies, 0.5))
                  .arg(Percentile(latencies, 0.99))
                  .arg(Percentile(latencies, 1.0))
                  .arg(hostile.ClosedByServer()));
    }

    // 2. Eight 100 MB bodies at once.
    for (const bool chunked : { false, true }) {
        // The baseline is read before any sender starts, so growth is peak minus the idle resident
        // size.
        const qint64 baseline = HostileClients::TreeResidentBytes(server.processId());
        std::vector<HostileClients::BodyResult> results(8);
        std::atomic<int> done { 0 };
        std::vector<std::thread> threads;
        for (size_t i = 0; i < results.size(); ++i) {
            // i is captured by value, and each thread writes only its own slot of results, so they
            // need no lock.
            threads.emplace_back([&, i] {
                results[i] = HostileClients::SendBody(port, loginPath(), 100LL << 20, chunked, 60000);
                ++done;
            });
        }
        qint64 peak = baseline;
        // Sampling every 10 ms until all eight finish; a spike shorter than a sample gap can go
        // unseen.
        while (done < int(results.size())) {
            peak = std::max(peak, HostileClients::TreeResidentBytes(server.processId()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Joining before reading results makes every thread's write visible here.
        for (auto &thread : threads)
            thread.join();
        QStringList outcomes;
        for (const auto &result : results)
            outcomes << (result.status ? QString::number(result.status) : QStringLiteral("closed"));
        print(QStringLiteral("8 x 100 MB bodies (%1) to the login: growth %2 MB (from %3 MB); answers %4")
                  .arg(chunked ? QStringLiteral("chunked") : QStringLiteral("length declared"))
                  .arg((peak - baseline) / 1e6, 0, 'f', 1)
                  .arg(baseline / 1e6, 0, 'f', 1)
                  .arg(outcomes.join(QLatin1Char(' '))));
    }

    // 3. 2,000 logins from 20 workers.
    {
        const int workers = 20;
        const int perWorker = 100;
        // One latency list per worker, so no two threads push to the same vector; they are merged
        // after the join.
        std::vector<std::vector<qint64>> perThread(workers);
        std::atomic<int> errors { 0 };
        std::vector<std::thread> threads;
        // The path is built once before the threads start, so the workers never touch the server
        // object at the same time.
        const QByteArray path = loginPath();
        QElapsedTimer total;
        total.start();
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                for (int i = 0; i < perWorker; ++i) {
                    QElapsedTimer clock;
                    clock.start();
                    if (RawGet(port, path, 30000) != 200)
                        ++errors;
                    perThread[size_t(w)].push_back(clock.elapsed());
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        std::vector<qint64> all;
        for (const auto &list : perThread)
            all.insert(all.end(), list.begin(), list.end());
        print(QStringLiteral("%1 logins from %2 workers in %3 ms: %4 errors, p50 %5 ms, p99 %6 ms")
                  .arg(all.size())
                  .arg(workers)
                  .arg(total.elapsed())
                  .arg(errors.load())
                  .arg(Percentile(all, 0.5))
                  .arg(Percentile(all, 0.99)));
    }
    return 0;
}
