// One HTTP exchange as the request handler sees it: the request read from the wire, the
// response it fills in, and the handler type the server calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace trs {

struct THttpRequest {
  std::string Method;   // upper-cased: GET, POST, HEAD (OPTIONS never reaches a handler)
  std::string Target;   // as sent, e.g. "/?Get=IsPrinting"
  std::string Version;  // e.g. "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> Headers;  // arrival order, values trimmed
  std::string RawBody;                                       // body bytes, undecoded
  std::vector<std::string> Params;  // parameter lines "name=value", decoded, arrival order
  // What the server's arrival hook left for the handler, when the request was read whole
  // (the endpoint's turns at its drivers); null without a hook.
  std::shared_ptr<void> Arrival;

  // The value of the first header of that name (matched without case), or nullptr.
  const std::string* FindHeader(std::string_view name) const {
    for (const auto& [headerName, value] : Headers)
      if (SameTextAscii(headerName, name)) return &value;
    return nullptr;
  }
};

struct THttpResponse {
  int Status = 200;
  std::string Content;  // bytes sent as the body
  // Sent after the fixed headers, in this order; empty for an ordinary answer.
  std::vector<std::pair<std::string, std::string>> ExtraHeaders{};
};

// Called once per request on a connection thread; may throw (the server answers 500 with
// the message).
using THttpHandler = std::function<void(const THttpRequest&, THttpResponse&)>;
// Called once per request that goes to the handler, on the thread that read its last byte,
// before the request waits for a handler. A hook that puts requests in the order they
// arrived calls `waitForEarlier` first: it lets the requests on connections accepted before
// this one, that are on their way, arrive first (see THttpServer). Must be quick, and not
// throw.
using THttpArrivalHook = std::function<void(THttpRequest& request, const std::function<void()>& waitForEarlier)>;

}  // namespace trs
