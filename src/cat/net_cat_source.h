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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::cat {

// One question and its answer take no longer than a silent serial peer may (its read total).
inline constexpr std::chrono::milliseconds kNetCatBudget{500};
// Resolving and connecting together; the window is held no longer than this.
inline constexpr std::chrono::milliseconds kNetConnectBudget{1000};
// What is thrown away before a question, at most; a server that sends without end is then read
// as an answer and refused, instead of holding the tick.
inline constexpr std::size_t kNetDiscardLimit = 64 * 1024;

// Frequency, then transmit state, one answer line each, then the mode (two lines: its name and
// its passband). Each is asked once the answer before it is in, not in the same write: rigctld
// writes each answer as it goes, and with several asked at once its second answer waits for our
// acknowledgement of the first, which the system delays (Nagle's rule against delayed ACKs:
// about 40 ms a tick instead of a tenth of a millisecond).
inline constexpr std::string_view kRigctlFrequencyQuery = "f\n";
inline constexpr std::string_view kRigctlTransmitQuery = "t\n";
inline constexpr std::string_view kRigctlModeQuery = "m\n";
// Longest answer line taken, its line end included; a longer one is no answer to "f" or "t".
inline constexpr std::size_t kRigctlLineLimit = 64;
// One byte past two lines at their longest, so that a full buffer always holds a line too long.
inline constexpr std::size_t kRigctlAnswerLimit = 2 * kRigctlLineLimit + 1;
// The whole conversation's answers, the mode's two lines included, with the same byte past them.
inline constexpr std::size_t kRigctlConversationLimit = 4 * kRigctlLineLimit + 1;

enum class RigctlVerdict {
    Complete,        // two lines that answer the question
    NoTransmitState, // two lines, but the second states no transmit state: no word from them
    NoFrequency,     // one line, an error report to "f": no word, and no second question
    Incomplete,      // the answer is not whole yet, and nothing in it is wrong so far
    Unreadable,      // neither a number nor an error report to "f", or a line too long
};

struct RigctlReading {
    RigctlVerdict Verdict = RigctlVerdict::Incomplete;
    std::size_t Length = 0; // bytes of the whole answer (Complete, NoTransmitState, NoFrequency)
    // When Complete: CatFreqText the frequency's low eight digits with leading zeros,
    // HighFreqText the digits above them, TxFlagText "0" or "1". When whole: CatAnswer the answer
    // as received (at most kCatAnswerLength characters); the other fields stay empty unless
    // Complete.
    CatFields Fields;
};

// Reads the answer lines from what has been received so far. The frequency line is whole hertz,
// however many digits, optionally with a fraction (dropped); an error report there ("RPRT -5",
// any "RPRT" and a whole number) says the question failed this time and ends the answer. The
// transmit line is one of Hamlib's PTT states: "0" receive, "1", "2" or "3" transmit (on, on by
// microphone, on by data); a report that the server keeps no transmit state ("RPRT -4" not
// implemented, "RPRT -11" not available, and the "RPRT 1" gqrx and SDR++ give to a command they
// do not know) means receive. Anything else there (another error report, such as rigctld's
// "RPRT -5" when the rig timed out, a number outside 0-3, a word, an empty line) states no
// transmit state: NoTransmitState. A line may end in CR LF.
RigctlReading ReadRigctlAnswer(std::string_view received);

enum class RigctlModeVerdict {
    Stated,     // a mode name and a passband line
    NotStated,  // an error report: the server states no mode ("RPRT -4", gqrx's "RPRT 1")
    Incomplete, // the answer is not whole yet, and nothing in it is wrong so far
    Unreadable, // a first line that is neither a name nor a report, a passband that is no number
};

struct RigctlModeReading {
    RigctlModeVerdict Verdict = RigctlModeVerdict::Incomplete;
    std::size_t Length = 0;      // bytes of the whole answer (Stated, NotStated)
    std::string Mode;            // Hamlib's name as the server gives it ("USB", "PKTUSB", "WFM")
    std::int32_t PassbandHz = 0; // as the server gives it
};

// Reads the answer to "m" from what has been received after the answers to "f" and "t". A name is
// a letter, then letters, digits, '_' and '-', at most sixteen in all; the passband a whole number
// that fits 32 bits.
RigctlModeReading ReadRigctlMode(std::string_view received);

// The rigctl command that carries out the set, with its line end: "F <hertz>", "M <mode>
// <passband>", "T 1" or "T 0". nullopt for a mode outside kRigctlModes, a passband outside
// kPassbandUnchanged..kMaxPassbandHz or a frequency above kMaxSetFrequencyHz: nothing the parser
// lets through, and nothing else is sent.
std::optional<std::string> RigctlSetCommand(const rigctl::RadioSet& set);

// The code in a rigctl server's report line ("RPRT 0", "RPRT -11"), without its line end; nullopt
// for a line that is no report.
std::optional<int> RigctlReportCode(std::string_view line);

// What a Kenwood server sends between a question and its answer: records of other commands (its
// greeting, what auto-information pushes on a tuning change: "FA00014200000;"), each ending in
// ';'. Those and the answer together, at most; more than this with no answer among them is read
// as no answer, instead of holding the tick.
inline constexpr std::size_t kKenwoodConversationLimit = 512;

// Where the answer to "IF;" stands in what has been received so far: the first IF record (up to
// and including its ';', or its first kCatAnswerLength characters when no ';' comes within them)
// or the radio's "?;", after any whole records of other commands, which are no answer. Length 0
// while no answer is in.
struct KenwoodAnswerPlace {
    std::size_t Offset = 0;
    std::size_t Length = 0;
};
KenwoodAnswerPlace FindKenwoodAnswer(std::string_view received);

// One conversation per question: a question whose conversation did not finish (no answer in
// time, half an answer, an unreadable one) closes the connection, so that nothing sent late can
// be read as the answer to a later question; the status says so (Disconnected), and the source
// answers nothing more (NoPort). A closed or failed connection is gone (LinkGone) as before.
class NetCatSource : public CatSource {
public:
    CatStatus QueryStatus() final;
    // The set, then the radio read back with the poll's own conversation, on the same connection,
    // each within its own budget. A set whose own answer did not come whole closes the connection
    // as an unfinished question does, and reads nothing back.
    CatSetResult Apply(const rigctl::RadioSet& set) final;
    // False once the server has closed the connection or it failed, even while no question was
    // asked (a server that drops an idle connection); what waits unread is thrown away.
    bool StillConnected() override;

protected:
    explicit NetCatSource(std::unique_ptr<net::TcpConnection> connection);
    // One question and its answer on the open connection.
    virtual CatStatus Converse(net::TcpConnection& connection) = 0;
    // The set and the read-back on the open connection; the report is the set's own step's
    // (kSetConfirmed when the radio took it), judged against the read-back by Apply.
    virtual CatSetResult ConverseSet(net::TcpConnection& connection,
                                     const rigctl::RadioSet& set) = 0;

private:
    // Closes the connection after a conversation left unfinished, and says so in the status.
    CatStatus Ended(CatStatus status);

    std::unique_ptr<net::TcpConnection> connection_;
};

// Polls "f", "t" and "m"; a set is the same rigctl command, answered "RPRT 0" when the server
// took it, then the whole poll as the read-back. A server's refusal reports its own code to the
// client when it is a Hamlib one (negative), kSetRefused otherwise. A server that leaves "m"
// unanswered within the budget, or answers half of it, is taken to keep no mode: the tick states
// its tuning without one, and "m" is not asked again on the connection (a late answer is thrown
// away with the next question's clearing). Following never stops for want of a mode.
class RigctlCatSource final : public NetCatSource {
public:
    explicit RigctlCatSource(std::unique_ptr<net::TcpConnection> connection);

private:
    CatStatus Converse(net::TcpConnection& connection) override;
    CatSetResult ConverseSet(net::TcpConnection& connection, const rigctl::RadioSet& set) override;

    bool askMode_ = true;
};

// Polls "IF;"; a set is the Kenwood command written with "IF;" behind it, a "?;" ahead of the IF
// answer being the radio's refusal of the set.
class KenwoodTcpCatSource final : public NetCatSource {
public:
    explicit KenwoodTcpCatSource(std::unique_ptr<net::TcpConnection> connection);

private:
    CatStatus Converse(net::TcpConnection& connection) override;
    CatSetResult ConverseSet(net::TcpConnection& connection, const rigctl::RadioSet& set) override;
};

// Parses a rigctl:// or tcp:// address and connects to it within `budget`; the source speaks the
// address's protocol. A malformed address, a host that does not resolve, a refusal or no
// connection within the budget gives no source and the cause in Cause.
CatOpenResult OpenNetworkCatSource(std::string_view address,
                                   std::chrono::milliseconds budget = kNetConnectBudget);

} // namespace varnok::cat
