// Choosing the proxy for a request from the environment, apart from the HTTP client so that
// the rules can be tested without a network.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Looks up one environment variable; none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> process_env(const std::string& name);

// The proxy for a request with this URL scheme to this host, or "" for a direct connection.
//
// The variables are those curl uses: <scheme>_proxy (http_proxy, https_proxy), then all_proxy,
// each in lower case first and then in upper case, so both HTTP_PROXY and http_proxy work and
// the lower-case one wins when both are set. A variable set to "" counts as unset.
// no_proxy (else NO_PROXY) is a comma-separated list of host names or domains: "*" alone
// exempts every host, an entry matches the host itself and every host below it, a leading dot
// is optional, a trailing port is ignored, case does not matter.
std::string choose_proxy(std::string_view scheme, std::string_view host, const EnvLookup& env);

}  // namespace platform
