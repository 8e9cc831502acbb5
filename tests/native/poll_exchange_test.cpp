// The exchange alone: what it sends, what it tells its listener, its deadline and its rate.
#include "link/PollExchange.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

using Told = std::vector<std::string>;
using std::chrono::milliseconds;

// The clock's zero; test times are offsets from it, so no test waits in real time.
const TimePoint kStart{};
TimePoint At(long ms) {
    return kStart + milliseconds(ms);
}

class FakeLink : public DatagramLink {
public:
    void Send(std::string_view datagram) override {
        // Throws before recording, so sent holds only datagrams that went out.
        if (failSends) {
            throw std::runtime_error("host not found");
        }
        sent.emplace_back(datagram);
    }
    std::vector<std::string> sent;
    bool failSends = false;
};

class FakeTimer : public PollTimer {
public:
    void SetTimerEnabled(bool on) override { enabled = on; }
    void SetTimerInterval(unsigned ms) override { interval = ms; }
    bool enabled = true;
    unsigned interval = kFastInterval;
};

// Writes down what it is told, and answers as it is set: a reply answers when it holds
// `answering`.
class FakeListener : public ExchangeListener {
public:
    // Keeps a reference to the link, which must outlive the listener, so that each reply can be
    // written down with the number of datagrams sent by then.
    explicit FakeListener(const FakeLink& link) : link_(link) {}
    bool Answers(std::string_view reply) override {
        told.push_back("answers? " + std::string(reply));
        // With the default text, A/54\0.35 answers and A/180\1 does not.
        return reply.find(answering) != std::string_view::npos;
    }
    void OnReply(std::string_view reply, TimePoint) override {
        // The count makes the order of sending and telling visible: "after 2 sent" means the
        // second request had gone out before the listener got the reply.
        told.push_back("reply " + std::string(reply) + " after " +
                       std::to_string(link_.sent.size()) + " sent");
    }
    void AfterReply() override { told.push_back("after reply"); }
    void OnSilence(bool failed, bool wasAnswering) override {
        told.push_back(std::string(failed ? "failure" : "silence") +
                       (wasAnswering ? ", was answering" : ""));
    }
    Told told;
    std::string answering = "/54\\";

private:
    const FakeLink& link_;
};

class PollExchangeTest : public ::testing::Test {
protected:
    // Hands over what was told so far and leaves the list empty, so the next check sees only later
    // calls.
    Told Take() { return std::exchange(listener.told, {}); }

    TimePoint now = kStart;
    FakeLink link;
    FakeTimer timer;
    FakeListener listener{link};
    // Declared last because it is built from the members above. It reads the time through the
    // lambda, so a test moves its clock by setting now; the time passed to Tick or OnArrival is
    // separate.
    PollExchange exchange{link, timer, listener, [this] { return now; }};
};

TEST_F(PollExchangeTest, TheRequestIsTheTextItIsGiven) {
    EXPECT_EQ(exchange.Request(), "/54/180/182");
    exchange.Tick(now);
    EXPECT_EQ(link.sent, std::vector<std::string>{"R/54/180/182"});
    // The reply holds /54\, so the listener says it answers and the request leaves the pending
    // list.
    exchange.OnArrival({{"A/54\\0.35"}, false}, At(1));
    EXPECT_TRUE(exchange.State().FPendingRequests.empty());

    // A link of its own, so that sent starts empty and shows only what the second exchange sends.
    FakeLink otherLink;
    PollExchange other(otherLink, timer, listener, [this] { return now; });
    other.SetRequest("/54/180/182/20");
    other.Tick(now);
    EXPECT_EQ(otherLink.sent, std::vector<std::string>{"R/54/180/182/20"});
    // The pending entry is the text as given; the leading R is only in the datagram.
    EXPECT_EQ(other.State().FPendingRequests, RequestList{"/54/180/182/20"});
}

// One tick and what follows it, a row each: what the listener is told, the rate, the pending
// entry and where the exchange stands.
TEST_F(PollExchangeTest, OutcomesOfATick) {
    struct Row {
        const char* name;
        bool failSend;
        std::vector<std::string> datagrams;  // arriving 1 ms after the tick
        bool readFails;
        // Such a row must have told nothing before the deadline, since the loop checks that at 119
        // ms.
        bool waitEnds;  // the deadline comes and passes
        Told told;
        unsigned interval;
        bool pendingAfter;
        Exchange exchangeAfter;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"an answer", false, {"A/54\\0.35"}, false, false, {"answers? A/54\\0.35", "reply A/54\\0.35 after 1 sent", "after reply"}, 50, false, Exchange::kIdle},
        {"the newest of two", false, {"A/54\\0.1", "A/54\\0.2"}, false, false, {"answers? A/54\\0.2", "reply A/54\\0.2 after 1 sent", "after reply"}, 50, false, Exchange::kIdle},
        {"a reply that does not answer", false, {"A/180\\1"}, false, false, {"answers? A/180\\1", "reply A/180\\1 after 1 sent", "after reply"}, 50, true, Exchange::kIdle},
        {"two bytes, then the deadline", false, {"A/"}, false, true, {"silence, was answering"}, 1000, false, Exchange::kIdle},
        {"nothing by the deadline", false, {}, false, true, {"silence, was answering"}, 1000, false, Exchange::kIdle},
        {"a failed read", false, {}, true, false, {"failure, was answering"}, 1000, false, Exchange::kIdle},
        {"a failed send", true, {}, false, false, {"failure, was answering"}, 1000, false, Exchange::kIdle},
        {"nothing yet", false, {}, false, false, {}, 50, true, Exchange::kWaiting},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeLink rowLink;
        rowLink.failSends = row.failSend;
        FakeTimer rowTimer;
        FakeListener rowListener(rowLink);
        // The clock stands at kStart, so the request goes out at 0 and its wait ends at 120 ms.
        PollExchange rowExchange(rowLink, rowTimer, rowListener, [] { return kStart; });
        rowExchange.Tick(kStart);
        EXPECT_TRUE(rowTimer.enabled);
        // Rows with neither a datagram nor a failed read skip the arrival, so their outcome comes
        // from the tick or the deadline alone.
        if (!row.datagrams.empty() || row.readFails) {
            rowExchange.OnArrival({row.datagrams, row.readFails}, At(1));
        }
        if (row.waitEnds) {
            // Checks both sides of the limit: at 119 ms nothing may be told, at 120 ms the silence
            // is due. A new exchange counts as answering, so its first silence says "was
            // answering" though no reply ever came.
            rowExchange.EndDueWaits(At(119));
            EXPECT_EQ(rowListener.told, Told{}) << "before the deadline nothing ends";
            rowExchange.EndDueWaits(At(120));
        }
        EXPECT_EQ(rowListener.told, row.told);
        EXPECT_EQ(rowTimer.interval, row.interval);
        EXPECT_EQ(rowExchange.State().FPendingRequests.size(), row.pendingAfter ? 1u : 0u);
        EXPECT_EQ(rowExchange.State().exchange, row.exchangeAfter);
    }
}

TEST_F(PollExchangeTest, APendingRequestIsNotSentAgainAndTheTickOnlyListens) {
    exchange.Tick(now);
    exchange.OnArrival({{"A/180\\1"}, false}, At(1));  // answers nothing: still pending
    Take();
    now = At(50);
    // The request sent at 0 is still pending, so this tick opens a listening wait of kReplyWait
    // from 50 ms instead of sending.
    exchange.Tick(now);
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(exchange.State().exchange, Exchange::kListening);
    EXPECT_EQ(exchange.Deadline(), At(50) + kReplyWait);
    // The listening wait is over by 58 ms, long before the 120 ms a sent request gets. Its end
    // drops the pending request, which lets the tick at 1058 send again.
    exchange.EndDueWaits(At(58));
    EXPECT_EQ(Take(), Told{"silence, was answering"});
    EXPECT_TRUE(exchange.State().FPendingRequests.empty());
    EXPECT_EQ(timer.interval, kSlowInterval);
    now = At(1058);
    exchange.Tick(now);
    EXPECT_EQ(link.sent.size(), 2u) << "asked afresh";
    exchange.EndDueWaits(At(1058) + kLateAllowance);
    // The first silence already slowed the exchange, so the second one comes without "was
    // answering".
    EXPECT_EQ(Take(), Told{"silence"}) << "a silence that was silent before";
}

TEST_F(PollExchangeTest, APollATickSkippedGoesOutBeforeTheAnswerIsFollowed) {
    exchange.Tick(now);
    now = At(50);
    exchange.Tick(now);  // the request is still out: nothing is sent
    EXPECT_EQ(link.sent.size(), 1u);
    // The skipped poll is remembered here, and the arrival at 70 ms then sends it without waiting
    // for another tick.
    EXPECT_TRUE(exchange.State().pollDue);
    now = At(70);
    exchange.OnArrival({{"A/54\\0.35"}, false}, now);
    // The order matters: the exchange first asks whether the reply answers, then sends the skipped
    // poll, and only then passes the reply on. Sending after OnReply would give "after 1 sent".
    EXPECT_EQ(Take(),
              (Told{"answers? A/54\\0.35", "reply A/54\\0.35 after 2 sent", "after reply"}));
    // The wait belongs to the second request, sent at 70 ms, so it ends at 190 and not at 120,
    // where the first one's would have.
    EXPECT_EQ(exchange.Deadline(), At(70) + kLateAllowance);
}

TEST_F(PollExchangeTest, AStrayFailureBelongsToNoPollAndAStoppedExchangeAsksNothing) {
    // No request is out, so the failed read has no wait to end and the listener hears nothing.
    exchange.OnArrival({{}, true}, At(1));
    EXPECT_EQ(Take(), Told{});
    exchange.Stop();
    exchange.Tick(now);
    EXPECT_TRUE(link.sent.empty());
    EXPECT_FALSE(timer.enabled) << "the timer stays off once stopped";
    // With nothing sent there is no wait to end, so the deadline is empty.
    EXPECT_FALSE(exchange.Deadline());
}

TEST_F(PollExchangeTest, TheFastIntervalIsTheOneSet) {
    exchange.SetFastInterval(20);
    EXPECT_EQ(exchange.IntervalOf(PollRate::kFast), 20u);
    EXPECT_EQ(exchange.IntervalOf(PollRate::kSlow), kSlowInterval);
    // Goes through a slowdown and back: asked at 0, silent at 120, asked again a slow interval
    // later at 1120, answered at 1121. The answer must bring back the 20 set above, not the
    // default kFastInterval the fake timer starts with.
    exchange.Tick(now);
    exchange.EndDueWaits(At(120));
    exchange.Tick(At(1120));
    exchange.OnArrival({{"A/54\\0.35"}, false}, At(1121));
    EXPECT_EQ(timer.interval, 20u);
}

}  // namespace
}  // namespace tremblet
