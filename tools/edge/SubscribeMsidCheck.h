// A Subscribe names each track it asks for twice: in its mini SDP (tag 4; audio entries under tag
// 2, video entries under tag 3, each with its msid in tag 2) and in its msid list (tag 22, one text
// per track: the audio entries in order, then the video entries). An edge routes tracks by that
// list, so a list that does not name the mini SDP's tracks is a malformed request. Read from the
// raw entries, independently of the codec.
#pragma once

#include <string>
#include <vector>

#include "EdgeWire.h"

namespace zrtc {
namespace edge {

// The names of the mini SDP's tracks in the order the list must give them. An entry without an
// msid is named by the default of its kind under the request's track mode (tag 12), as the answer
// names it.
std::vector<std::string> MiniSdpTrackNames(const WireMessage& subscribe);
// The tag 22 texts in order of appearance.
std::vector<std::string> MsidList(const WireMessage& subscribe);
// Empty when the list names exactly the mini SDP's tracks in their order; otherwise one sentence
// saying how it departs. Never reads outside the message.
std::string CheckSubscribeMsids(const WireMessage& subscribe);

}  // namespace edge
}  // namespace zrtc
