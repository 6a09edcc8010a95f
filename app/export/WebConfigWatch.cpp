#include "app/export/WebConfigWatch.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "app/export/MetricsEndpoint.h"
#include "platform/Dispatch.h"

namespace corvella {

FileIdentity fileIdentity(const std::string& path) {
    struct stat st {};
    // The file a symbolic link leads to: a certificate renewed behind a link is a change.
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

WebConfigWatch::WebConfigWatch(std::string path, MetricsEndpoint& endpoint, WebServing serving,
                               std::vector<std::string> named, platform::Dispatch* dispatch)
    : path_(std::move(path)), endpoint_(endpoint), serving_(std::move(serving)), named_(std::move(named)) {
    // Nothing seen yet: the first look reads the file again, so that a change since it was read
    // for the start is not missed (an unchanged one changes nothing).
    if (dispatch) timer_ = dispatch->repeating(1.0, [this] { check(); });
}

WebConfigWatch::~WebConfigWatch() {
    if (timer_) timer_->invalidate();
}

std::vector<FileIdentity> WebConfigWatch::identities() const {
    std::vector<FileIdentity> ids{fileIdentity(path_)};
    for (const std::string& f : named_) ids.push_back(fileIdentity(f));
    return ids;
}

void WebConfigWatch::check(bool now) {
    if (!now && identities() == seen_) return;
    std::string error;
    std::optional<std::vector<std::string>> named;
    std::optional<WebServing> web = loadWebConfig(path_, &error, &named);
    // A text that does not parse names no files: the ones named before stay watched.
    if (named) named_ = std::move(*named);
    seen_ = identities();
    if (web && serving_ && *web == *serving_) return;  // the same configuration: nothing to do
    if (web && !endpoint_.reconfigure(&*web, &error)) {
        error = "web configuration " + path_ + ": " + error;
        web.reset();
    }
    if (!web) {
        if (serving_) endpoint_.refuseAll();
        serving_.reset();
        if (error != said_ || now) std::fprintf(stderr, "corvella: %s; metrics are not served\n", error.c_str());
        said_ = error;
        return;
    }
    if (!serving_)
        std::fprintf(stderr, "corvella: web configuration %s can be used again; metrics are served\n", path_.c_str());
    serving_ = std::move(web);
    said_.clear();
}

}  // namespace corvella
