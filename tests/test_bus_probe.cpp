// The probe before the desktop notification: which address of the session bus's list it goes to, and
// that no kind of address and no stuck or broken server holds it past its time.

#include "FakeBus.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "app/BusProbe.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <iostream>
#include <optional>
#include <vector>

namespace koushin::test {
namespace {

using Kind = FakeBus::Kind;
using Behaviour = FakeBus::Behaviour;

constexpr int kBudgetMs = 600;
// What the probe may take past its budget: a poll ending late, a thread started late.
constexpr double kLateSeconds = 0.25;

struct Probed {
    std::optional<QString> address;
    double seconds = 0;
};

Probed probe(const QString& addresses, int budgetMs = kBudgetMs)
{
    const Stopwatch clock;
    Probed probed;
    probed.address = AnsweringBusAddress(addresses, budgetMs);
    probed.seconds = clock.seconds();
    return probed;
}

// Each list probed at once, on a thread of its own: the slow ones cost their budget together.
std::vector<Probed> probedTogether(const std::vector<QString>& addresses)
{
    std::vector<std::future<Probed>> running;
    running.reserve(addresses.size());
    for (const QString& address : addresses)
        running.push_back(std::async(std::launch::async, [address] { return probe(address); }));
    std::vector<Probed> probed;
    probed.reserve(running.size());
    for (auto& one : running)
        probed.push_back(one.get());
    return probed;
}

const char* nameOf(Kind kind)
{
    return kind == Kind::Path ? "unix path" : kind == Kind::Abstract ? "unix abstract" : "tcp";
}

// Every kind of single address against every kind of server: a bus that answers is the one, nothing
// else is, and none costs more than the budget.
TEST(BusProbe, EachKindOfAddressIsBoundedWhateverTheServerDoes)
{
    struct Case {
        const char* what;
        Behaviour behaviour;
        bool answers;
    } const behaviours[] = {
        {"answers", Behaviour::AnswersAuthOnly, true},
        {"its queue is full", Behaviour::FullBacklog, false},
        {"never accepts", Behaviour::NeverAccepts, false},
        {"never speaks", Behaviour::Silent, false},
        {"closes at once", Behaviour::ClosesAtOnce, false},
        {"closes once it heard the first line", Behaviour::ClosesOnHello, false},
        {"half a line, then silence", Behaviour::HalfLine, false},
        {"bytes that never end a line", Behaviour::Floods, false},
    };
    std::vector<std::unique_ptr<FakeBus>> buses;
    std::vector<std::pair<Kind, const Case*>> cases;
    std::vector<QString> addresses;
    for (const Kind kind : {Kind::Path, Kind::Abstract, Kind::Tcp}) {
        for (const Case& c : behaviours) {
            buses.push_back(std::make_unique<FakeBus>(kind, c.behaviour));
            cases.emplace_back(kind, &c);
            addresses.push_back(buses.back()->address());
        }
    }
    const std::vector<Probed> probed = probedTogether(addresses);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(nameOf(cases[i].first)) + ", " + cases[i].second->what + ": " +
                     addresses[i].toStdString());
        EXPECT_EQ(probed[i].address, cases[i].second->answers ? std::optional<QString>(addresses[i]) : std::nullopt);
        EXPECT_LT(probed[i].seconds, kBudgetMs / 1000.0 + kLateSeconds);
        // One that closes, or floods, is known at once.
        const Behaviour behaviour = cases[i].second->behaviour;
        if (behaviour == Behaviour::ClosesAtOnce || behaviour == Behaviour::ClosesOnHello ||
            behaviour == Behaviour::Floods || cases[i].second->answers) {
            EXPECT_LT(probed[i].seconds, kBudgetMs / 1000.0 / 2);
        }
    }
}

// A list is tried in its order, within one budget; what cannot be connected to, or does not speak at
// once, is passed over, and the address given back is the one that answered, written for Qt.
TEST(BusProbe, AListIsTriedInOrderWithinOneBudget)
{
    const FakeBus tcp(Kind::Tcp, Behaviour::AnswersAuthOnly);
    const FakeBus path(Kind::Path, Behaviour::AnswersAuthOnly);
    const FakeBus closes(Kind::Abstract, Behaviour::ClosesAtOnce);
    const FakeBus silent(Kind::Tcp, Behaviour::Silent);
    const FakeBus full(Kind::Path, Behaviour::FullBacklog);
    const FakeBus abstract(Kind::Abstract, Behaviour::AnswersAuthOnly);
    const QString abstractName = abstract.address().section(u'=', 1);
    const QString port = tcp.address().section(u'=', -1);
    const QString refused = QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(freePort());
    QTemporaryDir folder;
    const QString gone = "unix:path=" + folder.filePath("gone");
    const QString guid = QStringLiteral("0123456789abcdef0123456789abcdef");

    struct Case {
        const char* what;
        QString list;
        std::optional<QString> chosen;
    } const cases[] = {
        {"a socket that is gone, then tcp", gone + ";" + tcp.address(), tcp.address()},
        {"tcp refused, then a path", refused + ";" + path.address(), path.address()},
        {"one that closes at once, then a path", closes.address() + ";" + path.address(), path.address()},
        {"a full queue, then tcp", full.address() + ";" + tcp.address(), tcp.address()},
        {"what only a server listens on, and other transports",
         "unix:tmpdir=/tmp;unix:dir=/tmp;unix:runtime=yes;autolaunch:;unixexec:path=/bin/sh;launchd:env=X;"
         "nonce-tcp:host=127.0.0.1,port=" +
             port + ",noncefile=/nowhere;" + path.address(),
         path.address()},
        {"entries that are no address", "nothing;unix:path;tcp:port=x;tcp:host=127.0.0.1;;" + tcp.address(),
         tcp.address()},
        {"a value without its key", "tcp:host=127.0.0.1,junk,port=" + port + ";" + path.address(), path.address()},
        {"one that never speaks holds the rest back", silent.address() + ";" + path.address(), std::nullopt},
        {"a host name, given back as the number it answered at", "tcp:host=localhost,port=" + port, tcp.address()},
        {"no host: this machine's", "tcp:port=" + port, tcp.address()},
        {"both a path and an abstract name: no address",
         "unix:path=" + abstractName + ",abstract=" + abstractName + ";" + tcp.address(), tcp.address()},
        {"family ipv4", "tcp:host=localhost,port=" + port + ",family=ipv4", tcp.address()},
        {"family ipv6: nobody on ::1", "tcp:host=localhost,port=" + port + ",family=ipv6", std::nullopt},
        {"a family D-Bus does not know", "tcp:host=127.0.0.1,port=" + port + ",family=ipx", std::nullopt},
        // The port's first digit too: "%3" and the digit is its escape.
        {"escaped values", "tcp:host=127%2e0%2E0.1,port=%3" + port.left(1) + port.mid(1), tcp.address()},
        {"the bus's guid kept", "tcp:port=" + port + ",guid=" + guid + ",host=127.0.0.1",
         tcp.address() + ",guid=" + guid},
    };
    std::vector<QString> lists;
    for (const Case& c : cases)
        lists.push_back(c.list);
    const std::vector<Probed> probed = probedTogether(lists);
    const bool named = localhostResolves();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].what) + ": " + cases[i].list.toStdString());
        if (!named && needsLocalhost(cases[i].list) && cases[i].chosen) {
            std::cout << "skipped " << cases[i].what << ": no name localhost here (no /etc/hosts)\n";
            continue;
        }
        EXPECT_EQ(probed[i].address, cases[i].chosen);
        EXPECT_LT(probed[i].seconds, kBudgetMs / 1000.0 + kLateSeconds);
        if (cases[i].chosen) {
            EXPECT_LT(probed[i].seconds, kBudgetMs / 1000.0 / 2);
        }
    }
}

// A socket path holding what separates addresses and values: given as its escapes, reached, and
// given back escaped.
TEST(BusProbe, APathIsReadAndWrittenWithItsEscapes)
{
    const FakeBus bus(Kind::Path, Behaviour::AnswersAuthOnly);
    QTemporaryDir folder;
    const QString odd = folder.filePath("a,b;c d%e=f~g");
    ASSERT_TRUE(QFile::link(bus.address().mid(10), odd));
    const QByteArray escaped = QFile::encodeName(folder.path()).toPercentEncoding("/") + "/a%2cb%3Bc%20d%25e%3df%7eg";
    const Probed probed = probe("unix:path=" + QString::fromLatin1(escaped));
    ASSERT_TRUE(probed.address.has_value());
    EXPECT_EQ(*probed.address,
              "unix:path=" + QString::fromLatin1(QFile::encodeName(folder.path()).toPercentEncoding("/\\*", "~")) +
                  "/a%2Cb%3Bc%20d%25e%3Df%7Eg");
}

std::atomic<int> signalsCaught{0};

// Signals that interrupt the probe's waits (a timer's, a terminal's) do not end them: the bus answers
// only after the probe was interrupted several times, and it is still the one.
TEST(BusProbe, ASignalDoesNotEndTheWait)
{
    struct sigaction caught {};
    caught.sa_handler = [](int) { ++signalsCaught; };
    sigemptyset(&caught.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &caught, &before), 0);

    FakeBus bus(Kind::Tcp, Behaviour::AnswersReleased);
    const pthread_t prober = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // Once the probe waits for its answer, three signals, then the answer.
        while (!done && bus.authenticationsSeen() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int before = signalsCaught;
        while (!done && signalsCaught < before + 3) {
            pthread_kill(prober, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        bus.release();
    });
    const Probed probed = probe(bus.address(), 5000);
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(probed.address, bus.address());
    EXPECT_GE(signalsCaught, 3);
}

} // namespace
} // namespace koushin::test
