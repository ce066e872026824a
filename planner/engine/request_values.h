// Request values the planner cannot size honestly are refused, not read as some other value: a
// choice outside its list, a count below its least value, a number beyond what the field holds,
// a price region the catalogue does not price. The readers of the request, a server and a volume
// give each refused value its owner ("the request", "server files-01", "volume shares of server
// files-01") and turn it into the planner's error answer.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planner/engine/errors.h"

namespace qorva::planner {

// The price regions of the catalogue's price list, in the order an "ALL" answer prices them.
inline constexpr std::string_view kPriceRegions[] = {"US", "Japan", "International"};
bool IsPriceRegion(std::string_view region);

// One refused value: its element (or attribute), its text and what the element accepts. Thrown by
// the value readers below and caught by the reader that knows the owner.
struct RefusedValue : std::exception {
    RefusedValue(std::string_view element, std::string_view text, std::string accepted, std::string why = {});
    const char* what() const noexcept override { return "refused request value"; }
    // Why: what is wrong with the value when "cannot be sized" alone does not say it (empty
    // otherwise).
    std::string Element, Text, Accepted, Why;
};

// The error answer of a refused value: 'The NoOfFullBackup "-3" of volume shares of server
// files-01 cannot be sized. Accepted: a whole number from 0 to 2147483647.', with its reason
// after "cannot be sized: " when it has one.
InputError RefusalError(const RefusedValue& refused, const std::string& componentName, const std::string& owner);

// The owners' words: the server by its name (by its place when it has none), the volume by its
// name within its server.
std::string ServerOwner(const std::string& serverName, int serverIndex);
std::string VolumeOwner(const std::string& volumeName, int volumeIndex, const std::string& server);

// Where the request reader is, for the warnings of values it reads leniently: the request, a
// server (by its name, by its place when it has none), a volume of the server being read or a
// day's schedule of the volume being read. The reader keeps one on the stack while it reads the
// owner's values; the innermost one owns them. One thread reads a request, so the innermost one
// is kept per thread.
class ReadingOwner {
public:
    // A server, a volume of the server whose owner is innermost now, or a schedule (by its Day)
    // of the volume whose owner is innermost now.
    enum class Kind { Request, Server, Volume, Schedule };
    ReadingOwner();  // the request
    // `name` is held, not copied: it outlives the owner.
    ReadingOwner(Kind kind, std::string_view name, int index);
    ~ReadingOwner();
    ReadingOwner(const ReadingOwner&) = delete;
    ReadingOwner& operator=(const ReadingOwner&) = delete;

    // "the request", "server files-01", "volume shares of server files-01", "the FRI schedule of
    // volume shares of server files-01"; made only when a warning needs them.
    std::string Words() const;

private:
    Kind kind_;
    std::string_view name_;
    int index_ = 0;
    const ReadingOwner* outer_;
};

// A value read leniently is kept as read and said on the diagnostics stream, one line naming the
// element, its owner, the text and how it was read: a number with text after it (read as "%d"
// reads it, or "%f" where `decimal`), or a text that holds no number (read as missing). A text
// that is the number alone, with blanks around it, or empty, says nothing.
void WarnLenientNumber(std::string_view element, std::string_view text, bool decimal = false);
// A schedule whose Day is none of the seven names is skipped; this says so.
void WarnSkippedDay(std::string_view text);
// Consistent but surprising requests keep their answer and get one warning line each:
// a SAN server billed its Fibre Channel adapter (`hba`) that the answer marks a LAN client
// (`clientType` as the request gives it; empty for a server after the first, which is written as
// one), so the quote bills an adapter for a server that the drawing shows on Ethernet;
void WarnAdapterForLanClient(const std::string& owner, std::string_view hba, std::string_view clientType);
// and a switch of the request's Interconnects after the first (`place` counts from 1), which is
// not read: the SAN's free ports are those of the first switch alone.
void WarnUnusedSwitch(std::string_view name, int place, std::string_view firstName);
// A number of the request read as "%d" reads it (0 without one), with the warning above.
std::int32_t ReadRequestNumber(std::string_view element, std::string_view text, bool* found = nullptr);
// The same into `field`, which keeps its value when the text holds no number.
void RequestNumberIntoField(std::string_view element, std::string_view text, int& field);

// A whole number read as "%d" reads it that must lie in [least, most]; nullopt when the text holds
// no number (the caller keeps its "when missing" value). A number beyond 32 bits is refused too.
std::optional<std::int32_t> ReadBounded(std::string_view element, std::string_view text, std::int32_t least,
                                        std::int32_t most = std::numeric_limits<std::int32_t>::max());
// ReadBounded with a least value of `least` (0: a count) into `field`, which keeps its value when
// the text holds no number.
void BoundedIntoField(std::string_view element, std::string_view text, int& field, std::int32_t least = 0);
// A whole number that must be one of `choices`; nullopt when the text holds no number.
std::optional<std::int32_t> ReadChoice(std::string_view element, std::string_view text,
                                       std::initializer_list<std::int32_t> choices);
// "a, b or c": the accepted words of a list made at run time (from the catalogue).
std::string ListedChoices(const std::vector<std::string>& choices);
// A text that must be one of `choices`, compared exactly.
void RequireText(std::string_view element, std::string_view text, std::initializer_list<std::string_view> choices);

}  // namespace qorva::planner
