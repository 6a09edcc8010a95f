/*
 * Stands in for the desktop's list of running applications, with no real process behind any entry.
 * A test fills the list through add() and keeps the returned pointer, which shares the listed
 * object, so later changes to its fields show up in code that already holds the application. Calls
 * coming the other way only leave counts and records for the test to check.
 */
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace corvella::fakes {

// One listed application whose every property is a field; `terminate()` is counted.
class FakeRunningApplication : public platform::RunningApplication {
public:
    FakeRunningApplication(int pid, std::optional<std::string> name,
                           platform::ActivationPolicy policy = platform::ActivationPolicy::Regular)
        : pid_(pid), name_(std::move(name)), policy_(policy) {}
    int processIdentifier() const override { return pid_; }
    std::optional<std::string> localizedName() const override { return name_; }
    QIcon icon() const override { return iconValue; }
    platform::ActivationPolicy activationPolicy() const override { return policy_; }
    std::vector<platform::ProcessRef> processes() const override {
        // The qualified name calls the base version directly; a plain processes() would call this
        // override again without end.
        if (members.empty()) return RunningApplication::processes();
        return members;
    }
    bool terminate() override {
        // Only counted: the application stays in the workspace's list whatever the result, so a
        // test that plays an exit removes it from `apps` itself.
        ++terminateCalls;
        return terminateResult;
    }

    QIcon iconValue;
    // What processes() answers; empty: the application's own process alone.
    std::vector<platform::ProcessRef> members;
    bool terminateResult = true;
    int terminateCalls = 0;

private:
    int pid_;
    std::optional<std::string> name_;
    platform::ActivationPolicy policy_;
};

// A fixed list of applications, in the order given; opened addresses and languages set are
// recorded.
class FakeWorkspace : public platform::Workspace {
public:
    std::vector<std::shared_ptr<platform::RunningApplication>> runningApplications() override {
        ++listings;
        // Builds a new vector on each call, converting each pointer to the base type. A caller's
        // list therefore keeps its applications alive and unchanged in number when `apps` is
        // edited afterwards.
        return {apps.begin(), apps.end()};
    }
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    void setLanguage(const std::string& language) override { languages.push_back(language); }

    std::shared_ptr<FakeRunningApplication>
    add(int pid, std::optional<std::string> name,
        platform::ActivationPolicy policy = platform::ActivationPolicy::Regular) {
        apps.push_back(std::make_shared<FakeRunningApplication>(pid, std::move(name), policy));
        // The same object as the listed one, not a copy; adding a pid twice lists two
        // applications.
        return apps.back();
    }

    std::vector<std::shared_ptr<FakeRunningApplication>> apps;
    std::vector<std::string> opened;
    std::vector<std::string> languages;  // every setLanguage, in order
    // Calls to runningApplications(), so a test can tell a fresh listing from a reused one.
    int listings = 0;
};

}  // namespace corvella::fakes
