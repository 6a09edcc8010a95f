#pragma once
// The web configuration read again while the endpoint serves: when its file or a file it names
// changes, and when asked (SIGHUP).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/export/WebConfig.h"

namespace corvella {

class MetricsEndpoint;
namespace platform {
class Dispatch;
class Timer;
}  // namespace platform

// What tells one version of a file from the next without reading it: where it is (device and
// inode), its size and its time of last change. A file that is not there has none of them.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity fileIdentity(const std::string& path);

// Keeps `endpoint` serving what the configuration at `path` says now. Looked at once a second: when
// the file, or a certificate or key it names, is another (written, replaced, deleted), it is read
// again. A configuration that reads and differs is served at once, every connection of the one
// before closed (so a password taken out stops working then); one that cannot be used stops the
// endpoint serving metrics (every request 503) and is said once on stderr with its line, until a
// usable one is there. Main thread; the endpoint must outlive the watch.
class WebConfigWatch {
public:
    // `serving` is what the endpoint was started with, `named` the files it names.
    WebConfigWatch(std::string path, MetricsEndpoint& endpoint, WebServing serving, std::vector<std::string> named,
                   platform::Dispatch* dispatch);
    ~WebConfigWatch();
    WebConfigWatch(const WebConfigWatch&) = delete;
    WebConfigWatch& operator=(const WebConfigWatch&) = delete;

    // Reads the configuration again if a file changed since the last look; always when `now`.
    void check(bool now = false);

private:
    std::vector<FileIdentity> identities() const;

    std::string path_;
    MetricsEndpoint& endpoint_;
    std::optional<WebServing> serving_;  // absent while refusing
    std::vector<std::string> named_;
    std::vector<FileIdentity> seen_;
    std::string said_;  // the reason last said, while refusing
    std::shared_ptr<platform::Timer> timer_;
};

}  // namespace corvella
