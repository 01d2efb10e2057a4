// Kept apart from the key parser so that tools can read key files without linking the program's
// built-in resources.
#include "platform/resources.h"
#include "verify/release_key.h"

namespace enqx {

std::optional<ReleaseKey> LoadReleaseKey() {
    const std::optional<std::string_view> pem = LoadResource("KEY", 1);
    if (!pem)
        return std::nullopt;
    return ReleaseKey::FromPem(*pem).value_or(ReleaseKey::Unusable());
}

}  // namespace enqx
