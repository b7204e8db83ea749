/*
 * Checks that FaultRule::parse turns the command-line form (a kind with an optional value, then
 * '@' and a path, then comma-separated options) into a rule with the matching fields, and that
 * malformed forms throw std::invalid_argument.
 */
#include "bridge-sim/FaultRule.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using bridgesim::FaultRule;

TEST(FaultRuleTest, CommandLineFormGivesTheRule)
{
    // All options at once: times, retry-after in seconds, account, page and method each land in
    // their own field.
    const FaultRule limited = FaultRule::parse("status=429@/v3/aggregation/transactions,times=2,retry-after=1,account=41000001,page=3,method=GET");
    EXPECT_EQ(limited.kind, FaultRule::Kind::Status);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.path, "/v3/aggregation/transactions");
    EXPECT_EQ(limited.times, 2);
    EXPECT_EQ(limited.retryAfterSeconds, 1);
    EXPECT_EQ(limited.accountId, "41000001");
    EXPECT_EQ(limited.page, 3);
    EXPECT_EQ(limited.method, "GET");

    // A delay rule without a times option keeps a count of zero.
    const FaultRule slow = FaultRule::parse("delay=200000@/v3/aggregation/accounts");
    EXPECT_EQ(slow.kind, FaultRule::Kind::Delay);
    EXPECT_EQ(slow.delayMs, 200000);
    EXPECT_EQ(slow.times, 0);
    // html without a value serves status 200; a value overrides it.
    EXPECT_EQ(FaultRule::parse("html@/v3/providers").status, 200);
    EXPECT_EQ(FaultRule::parse("html=502@/v3/providers").status, 502);
    EXPECT_EQ(FaultRule::parse("loop@/v3/aggregation/items").kind, FaultRule::Kind::LoopNextUri);
    EXPECT_EQ(FaultRule::parse("endless@/v3/aggregation/items").kind, FaultRule::Kind::EndlessNextUri);

    const FaultRule hidden
        = FaultRule::parse("hide=38000000101002@/v3/aggregation/transactions,account=41000101");
    EXPECT_EQ(hidden.kind, FaultRule::Kind::HideTransaction);
    EXPECT_EQ(hidden.transactionId, 38000000101002);
    EXPECT_EQ(hidden.accountId, "41000101");

    // The amount value splits at the colon into transaction id and raw body; the body stays text,
    // so 1e400, beyond the range of a double, reaches the rule unchanged.
    const FaultRule raw = FaultRule::parse("amount=38000000101002:1e400@/v3/aggregation/transactions,page=2");
    EXPECT_EQ(raw.kind, FaultRule::Kind::RawAmount);
    EXPECT_EQ(raw.transactionId, 38000000101002);
    EXPECT_EQ(raw.body, "1e400");
    EXPECT_EQ(raw.page, 2);

    // Each case breaks one rule: missing or non-numeric id, amount without body, missing or
    // non-numeric status, no '@', a path not starting with '/', an unknown kind, a negative times,
    // an unknown option name.
    for (const char *invalid :
         { "hide@/v3/aggregation/transactions", "hide=x1@/v3/aggregation/transactions",
           "amount=38000000101002@/v3/aggregation/transactions",
           "amount=38000000101002:@/v3/aggregation/transactions",
           "amount=x:1e14@/v3/aggregation/transactions", "status@/v3/providers", "status=abc@/v3/providers",
           "status=503", "status=503@v3/providers", "panne@/v3/providers", "loop@/v3/providers,times=-1",
           "loop@/v3/providers,fois=2" })
        EXPECT_THROW(FaultRule::parse(invalid), std::invalid_argument) << invalid;
}

} // namespace
