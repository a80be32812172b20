// The bytes of bodies held at once over all transfers: the budget's rule, then many servers sending
// bodies over the limit at once, over HTTP/1.1 and HTTP/2, every body still read whole to the limit.

#include "NginxServer.h"
#include "TestCertificate.h"

#include "check/BodyBudget.h"
#include "check/HttpClient.h"
#include "check/Transfer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace koushin::test {
namespace {

HostKey serverNamed(const char* host)
{
    return {"http", host, 80};
}

// A budget of 100 bytes, each case a few steps on it: readers join from servers "a" and "b" in
// order; a step takes, leaves (handing its bytes on) or releases, and says what take() must answer.
struct Step {
    enum Kind { Take, Leave, Release } kind;
    int reader; // index of the reader, in the order they joined
    std::size_t bytes = 0;
    bool granted = true;
};

struct BudgetCase {
    const char* name;
    std::vector<const char*> readers; // their servers
    std::vector<Step> steps;
    std::size_t heldAfter;
};

void PrintTo(const BudgetCase& c, std::ostream* os)
{
    *os << c.name;
}

class Budget : public testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, FollowsTheRule)
{
    const BudgetCase& c = GetParam();
    BodyBudget budget(100);
    std::vector<std::uint64_t> readers;
    for (const char* server : c.readers)
        readers.push_back(budget.join(serverNamed(server)));
    std::vector<HeldBody> handedOn;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        switch (step.kind) {
        case Step::Take:
            EXPECT_EQ(budget.take(readers.at(step.reader), step.bytes), step.granted);
            break;
        case Step::Leave:
            handedOn.emplace_back(&budget, budget.leave(readers.at(step.reader)));
            EXPECT_TRUE(budget.takeChanged());
            break;
        case Step::Release:
            handedOn.at(step.reader).reset();
            EXPECT_TRUE(budget.takeChanged());
            break;
        }
    }
    EXPECT_EQ(budget.held(), c.heldAfter);
    handedOn.clear();
    for (const std::uint64_t reader : readers)
        budget.release(budget.leave(reader));
    EXPECT_EQ(budget.held(), 0u);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    BodyBudget, Budget,
    testing::Values(
        BudgetCase{"WithinTheLimit", {"a", "b"}, {{S::Take, 0, 60}, {S::Take, 1, 40}}, 100},
        // Past the limit only the first reader's server goes on, and only while nothing handed on is
        // left to free.
        BudgetCase{"PastItTheFirstReadersServerGoesOn",
                   {"a", "b", "a"},
                   {{S::Take, 0, 90}, {S::Take, 1, 20, false}, {S::Take, 0, 20}, {S::Take, 2, 20}},
                   130},
        BudgetCase{"PastItNobodyWhileBytesHandedOnAreToBeFreed",
                   {"b", "a", "a"},
                   {{S::Take, 0, 50},
                    {S::Leave, 0},
                    {S::Take, 1, 60, false},
                    {S::Take, 1, 50},
                    {S::Take, 2, 1, false},
                    {S::Release, 0},
                    {S::Take, 2, 1}},
                   51},
        BudgetCase{"AReaderThatLeftGivesTheFirstPlaceOn",
                   {"a", "b"},
                   {{S::Take, 0, 100}, {S::Take, 1, 10, false}, {S::Leave, 0}, {S::Release, 0}, {S::Take, 1, 110}},
                   110},
        // A refusal takes nothing: the same bytes asked again after a release fit.
        BudgetCase{"ARefusalHoldsNothing",
                   {"a", "b"},
                   {{S::Take, 0, 70}, {S::Leave, 0}, {S::Take, 1, 40, false}, {S::Release, 0}, {S::Take, 1, 40}},
                   40}),
    [](const testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

long peakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Pages whose bodies are longer than the most read of one, each of its own bytes.
QByteArray bodyOf(int page)
{
    QByteArray body(qsizetype(Transfer::kMaxBodyBytes) + 100 * 1024, 'a' + char(page % 26));
    for (qsizetype i = 0; i < body.size(); i += 1000)
        body[i] = '\n';
    body.replace(0, 8, QByteArray::number(10000000 + page));
    return body;
}

// 40 such pages from ten servers at once, two over HTTP/1.1 and two as streams over HTTP/2 on each:
// ten times what the budget holds. Every body comes whole to the limit, and the process never holds
// more than a part of them at once.
TEST(BodiesAtOnce, ManyServersBodiesAreReadWholeToTheLimitWithinTheBudget)
{
    if (!testCertificate().made)
        GTEST_SKIP() << "openssl could not make a certificate";
    constexpr int kServers = 10;
    std::vector<std::unique_ptr<NginxServer>> servers;
    std::vector<QString> addresses;
    for (int s = 0; s < kServers; ++s) {
        servers.push_back(std::make_unique<NginxServer>(&testCertificate()));
        for (int p = 0; p < 2; ++p) {
            const int page = 2 * s + p;
            const QString name = QStringLiteral("p%1.txt").arg(page);
            servers.back()->serve(name, bodyOf(page), 784111777 + page);
            addresses.push_back(servers.back()->url(name));
            addresses.push_back(servers.back()->httpsUrl(name));
        }
    }
    HttpClient client;
    client.setHeaderDeadline(20000);
    client.setCertificateAuthorities(testCertificate().certificate);
    const long before = peakKib();
    std::map<std::uint64_t, int> pageOf;
    std::map<int, int> whole; // page -> loads that came whole to the limit
    std::vector<std::string> failures;
    QEventLoop loop;
    QObject::connect(&client, &HttpClient::fetched, &loop, [&](const FetchResult& r) {
        // A client slower than loopback, as one reading each page's text is: bodies wait for it.
        QThread::msleep(30);
        const int page = pageOf.at(r.id);
        if (!r.answered)
            failures.push_back(r.error);
        else if (r.bodyRead && r.bodyCut && r.body == bodyOf(page).left(qsizetype(Transfer::kMaxBodyBytes)))
            ++whole[page];
        else
            failures.push_back("page " + std::to_string(page) + ": a body of " + std::to_string(r.body.size()) +
                               " bytes, not the page's first ones");
        pageOf.erase(r.id);
        if (pageOf.empty())
            loop.quit();
    });
    QTimer::singleShot(50000, &loop, &QEventLoop::quit);
    for (std::size_t i = 0; i < addresses.size(); ++i)
        pageOf[client.fetch(addresses[i])] = int(i / 2);
    loop.exec();
    EXPECT_TRUE(pageOf.empty()) << pageOf.size() << " pages never came";
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(whole.size(), std::size_t(2 * kServers));
    for (const auto& [page, loads] : whole)
        EXPECT_EQ(loads, 2) << "page " << page;
        // 160 MiB of bodies in all; held at once, the budget's 32 MiB, one server's bodies past it, and the
        // copies on their way to the client.
#ifdef __SANITIZE_ADDRESS__ // which keeps freed memory aside for a while, to catch its use
    static_cast<void>(before);
#else
    EXPECT_LT(peakKib() - before, 100 * 1024) << "peak went up by " << peakKib() - before << " KiB";
#endif
}

} // namespace
} // namespace koushin::test
