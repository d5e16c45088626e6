// The CAT question over TCP, in the two conversations network servers speak: Hamlib's rigctl
// (the "f" and "t" commands, one answer line each) and the serial link's Kenwood "IF;" carried
// over a stream. Both give the fields an IF answer gives, so the window's path is the same for
// every kind of link. Connecting is the TCP layer's; judging the fields is the window's.
#pragma once

#include "cat/cat_address.h"
#include "cat/cat_source.h"
#include "net/tcp_connection.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

namespace varnok::cat {

// One question and its answer take no longer than a silent serial peer may (its read total).
inline constexpr std::chrono::milliseconds kNetCatBudget{500};
// Resolving and connecting together; the window is held no longer than this.
inline constexpr std::chrono::milliseconds kNetConnectBudget{1000};
// What is thrown away before a question, at most; a server that sends without end is then read
// as an answer and refused, instead of holding the tick.
inline constexpr std::size_t kNetDiscardLimit = 64 * 1024;

// Frequency, then transmit state, one answer line each. The second is asked once the first answer
// is in, not in the same write: rigctld writes each answer as it goes, and with both asked at
// once its second answer waits for our acknowledgement of the first, which the system delays
// (Nagle's rule against delayed ACKs: about 40 ms a tick instead of a tenth of a millisecond).
inline constexpr std::string_view kRigctlFrequencyQuery = "f\n";
inline constexpr std::string_view kRigctlTransmitQuery = "t\n";
// Longest answer line taken, its line end included; a longer one is no answer to "f" or "t".
inline constexpr std::size_t kRigctlLineLimit = 64;
// One byte past two lines at their longest, so that a full buffer always holds a line too long.
inline constexpr std::size_t kRigctlAnswerLimit = 2 * kRigctlLineLimit + 1;

enum class RigctlVerdict {
    Complete,   // two lines that answer the question
    Incomplete, // fewer than two whole lines yet, none of them wrong so far
    Unreadable, // an error or a non-number to "f", a non-number to "t", or a line too long
};

struct RigctlReading {
    RigctlVerdict Verdict = RigctlVerdict::Incomplete;
    std::size_t Length = 0; // bytes of the two lines, when Complete
    // When Complete: CatFreqText the frequency's low eight digits with leading zeros, TxFlagText
    // "0" or "1", CatAnswer the two lines as received (at most kCatAnswerLength characters).
    CatFields Fields;
};

// Reads the two answer lines from what has been received so far. The frequency line is
// whole hertz, optionally with a fraction (dropped). The transmit line is a number, nonzero
// meaning transmit; an "RPRT" error there (a server with no transmit state) means receive.
// A line may end in CR LF.
RigctlReading ReadRigctlAnswer(std::string_view received);

// Length of a complete Kenwood answer at the head of `received`: up to and including its ';', or
// kCatAnswerLength characters when no ';' comes before; 0 while neither has arrived.
std::size_t KenwoodAnswerLength(std::string_view received);

class RigctlCatSource final : public CatSource {
public:
    explicit RigctlCatSource(std::unique_ptr<net::TcpConnection> connection);
    CatStatus QueryStatus() override;

private:
    std::unique_ptr<net::TcpConnection> connection_;
};

class KenwoodTcpCatSource final : public CatSource {
public:
    explicit KenwoodTcpCatSource(std::unique_ptr<net::TcpConnection> connection);
    CatStatus QueryStatus() override;

private:
    std::unique_ptr<net::TcpConnection> connection_;
};

// Parses a rigctl:// or tcp:// address and connects to it within `budget`; the source speaks the
// address's protocol. A malformed address, a host that does not resolve, a refusal or no
// connection within the budget gives no source and the cause in Cause.
CatOpenResult OpenNetworkCatSource(std::string_view address,
                                   std::chrono::milliseconds budget = kNetConnectBudget);

} // namespace varnok::cat
