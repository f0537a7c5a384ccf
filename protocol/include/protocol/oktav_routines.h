// OKTAV special protocol routines (code 41): eight-byte frames with a 16-bit
// additive check word; every reply carries four fixed values and the value
// of the parameter asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/replyverdict.h"

namespace protocol {

class CommConnect;

void BuildOKTAVRequest(CommConnect& w);
// The same request, emptying another column of the row asked for (the one
// its reply's value goes to).
void BuildOKTAVRequest(CommConnect& w, int valueColumn);
void BuildOKTAVWrite(CommConnect& w);
ReplyVerdict CheckOKTAVReply(CommConnect& w);
// The same check with another reading of the reply's values into the grid
// (false: the reply is not one to read).
ReplyVerdict CheckOKTAVReply(CommConnect& w, bool (*readValues)(CommConnect& w, std::string_view reply));
// True when the reply's check word (bytes 9-10) is the requests' sum over the
// request answered and the reply's value word.
bool OktavReplyWordConfirmed(const CommConnect& w, std::string_view reply);

// Appends the check word of a request's bytes 1 to 6, low byte first:
// meter address + 256 x parameter code + data word + command byte.
void MakeCRCWordOKTAV(const CommConnect& w, std::string& frame);
// Writes a reply's values into the grid (rows 6 to 9 and the parameter's
// row); false when the reply is not ten readable bytes or a row is missing.
bool TestCRCWordOKTAV(CommConnect& w, std::string_view reply);

}  // namespace protocol
