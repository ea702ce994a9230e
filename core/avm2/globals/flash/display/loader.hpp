#pragma once
// What the loading natives share with other classes that load from a
// URLRequest: the conversion of a URLRequest into the core request.

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "core/backend/navigator.hpp"

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::flash::display::loader {

// The request a flash.net.URLRequest describes: its URL (TypeError #2007 for a
// null one), its headers (URLRequestHeader elements of requestHeaders, a
// repeated name keeping its first place and taking the later value), and its
// data: a POST body (a ByteArray's bytes, else the data's text, with the
// request's contentType; none when empty) or, for GET, the data's text
// appended to the URL after a "?" when the URL holds none. A request without
// a body goes out as GET. Errors of toString methods are passed on.
Result<Request> request_from_url_request(Activation& activation, Object url_request);

}  // namespace vindle::avm2::globals::flash::display::loader
