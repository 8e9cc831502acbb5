/*
 * Checks the text side of the device link: taking one key's value out of a reply, telling a reply
 * from a stub by its length, and sending a request once while it is pending. The request tests
 * share one pattern: a link that records instead of sending, and a pending list that the caller
 * owns and that SendRequest and RemovePendingRequest change in place. An entry blocks further
 * sends of the same text until it is removed.
 */
#include "link/DeviceLink.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

TEST(GetParamValue, TakesTheRunOfDigitsAndStopsBehindTheFirstMarker) {
    struct Row {
        std::string_view reply;
        std::string_view expected;
    } const rows[] = {
        {"A/54\\0.35/180\\7/182\\0", "0.35"},
        {"A/154\\5/54\\7", "7"},  // the group of 154 holds no "/54\"
        {"A/54\\1/54\\2", "1"},   // first marker only
        {"A/54\\-0.5", ""},       // a minus sign stops the run at once
        {"A/54\\1e5", "1"},
        {"A/54\\", ""},  // the marker ends the reply
        {"A/54\\..5.", "..5."},
        {"A/180\\1/182\\0", ""},  // no marker at all
        {"A/54 \\0.5", ""},
        {"A/54\\ 0.5", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(GetParamValue(row.reply, "54"), row.expected) << row.reply;
    }
}

TEST(GetParamValue, KeepsZeroBytesAsPartOfTheReply) {
    // The length is given because a plain C string would end at the leading zero byte and leave
    // the text empty.
    const std::string reply("\0/54\\0.5\0/180\\1", 15);
    EXPECT_EQ(GetParamValue(reply, "54"), "0.5");
    EXPECT_EQ(GetParamValue(reply, "180"), "1");
}

TEST(IsReply, NeedsMoreThanTwoBytes) {
    EXPECT_FALSE(IsReply(""));
    EXPECT_FALSE(IsReply("A"));
    EXPECT_FALSE(IsReply("A/"));
    EXPECT_TRUE(IsReply("A/5"));
}

class RecordingLink : public DatagramLink {
public:
    void Send(std::string_view datagram) override {
        // Thrown before the datagram is recorded, so a failed send leaves no trace in sent.
        if (failSends) {
            throw std::runtime_error("no route");
        }
        sent.emplace_back(datagram);
    }

    bool failSends = false;
    std::vector<std::string> sent;
};

TEST(SendRequest, SendsOnceUntilTheRequestIsRemoved) {
    RecordingLink link;
    RequestList pending;

    SendRequest(pending, link, ShakeRequest);
    ASSERT_EQ(link.sent, std::vector<std::string>{"R/54/180/182"});
    EXPECT_EQ(link.sent[0].size(), 12u);
    EXPECT_EQ(pending, RequestList{"/54/180/182"});

    SendRequest(pending, link, ShakeRequest);
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(pending.size(), 1u);

    RemovePendingRequest(pending, ShakeRequest);
    EXPECT_TRUE(pending.empty());
    RemovePendingRequest(pending, ShakeRequest);  // nothing to remove: no change
    EXPECT_TRUE(pending.empty());

    SendRequest(pending, link, ShakeRequest);
    EXPECT_EQ(link.sent.size(), 2u);
}

TEST(SendRequest, ComparesTextsExactly) {
    RecordingLink link;
    RequestList pending{"/54/180/18"};
    SendRequest(pending, link, ShakeRequest);
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(pending, (RequestList{"/54/180/18", "/54/180/182"}));
}

TEST(SendRequest, AFailedSendLeavesTheEntryPending) {
    RecordingLink link;
    link.failSends = true;
    RequestList pending;
    EXPECT_THROW(SendRequest(pending, link, ShakeRequest), std::runtime_error);
    // The entry outlives the exception, so it holds back the next identical request until it is
    // removed.
    EXPECT_EQ(pending, RequestList{"/54/180/182"});
}

}  // namespace
}  // namespace tremblet
