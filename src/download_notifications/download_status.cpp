// Writing a status record out as JSON text.
#include "download_notifications/download_status.h"

#include <nlohmann/json.hpp>

namespace download_notifications {

std::string status_json(const DownloadStatus& status) {
    // nlohmann's object is an ordered std::map: the keys come out sorted.
    nlohmann::json object = {
        {"id", status.id},
        {"lang", status.lang ? nlohmann::json(*status.lang) : nlohmann::json(nullptr)},
        {"name", status.name},
        {"state", status.state},
    };
    if (status.reveal)
        object["reveal"] = *status.reveal;
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace download_notifications
