#pragma once
// Recorders for the services whose effects a test checks afterwards.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/LoginItemService.h"
#include "platform/StatusBar.h"
#include "platform/UserNotificationCenter.h"

namespace corvella::fakes {

// Records authorization requests and added notifications. Answers at once, on the calling thread,
// unless `deferAnswers` is set; then `answerAll()` delivers the answers.
class RecordingUserNotificationCenter : public platform::UserNotificationCenter {
public:
    void requestAuthorization(unsigned options, std::function<void(bool)> completion) override {
        authorizationOptions.push_back(options);
        if (deferAnswers) {
            pending.push_back(std::move(completion));
        } else {
            completion(grant);
        }
    }
    void add(const platform::NotificationRequest& request) override { added.push_back(request); }
    void setActivationHandler(std::function<void()> activate, std::function<std::string()> label) override {
        activation = std::move(activate);
        activationLabel = std::move(label);
    }
    void answerAll() {
        // Moved out first, so a completion that asks again adds to a fresh list and not to the one
        // being walked. With `deferAnswers` still set, that new request waits for the next
        // answerAll().
        auto p = std::move(pending);
        pending.clear();
        // `grant` is read as the answer goes out, so a test may change it after the request was
        // made.
        for (auto& c : p) c(grant);
    }

    bool grant = true;
    bool deferAnswers = false;
    std::vector<unsigned> authorizationOptions;
    std::vector<std::function<void(bool)>> pending;
    std::vector<platform::NotificationRequest> added;
    std::function<void()> activation;              // what a click on a notification would run
    std::function<std::string()> activationLabel;  // and what that click is called
};

// Holds the login item's status in memory. With `fail` set, both calls return false and leave the
// status as it was.
class MemoryLoginItemService : public platform::LoginItemService {
public:
    platform::LoginItemStatus status() override { return current; }
    bool registerItem() override {
        // Counted before the failure check, so refused attempts show up too.
        ++registerCalls;
        if (fail) return false;
        current = platform::LoginItemStatus::Enabled;
        return true;
    }
    bool unregisterItem() override {
        ++unregisterCalls;
        if (fail) return false;
        current = platform::LoginItemStatus::NotRegistered;
        return true;
    }

    platform::LoginItemStatus current = platform::LoginItemStatus::NotRegistered;
    bool fail = false;
    int registerCalls = 0;
    int unregisterCalls = 0;
};

// Keeps a menu as a flat list of texts, with "-" for a separator and "<view>" for an embedded
// widget. `actions` and `views` hold only their own kind, so their indexes differ from those in
// `items`: after action A, a separator and action B, B is items[2] but actions[1].
class FakeStatusMenu : public platform::StatusMenu {
public:
    void removeAllItems() override {
        ++rebuilds;
        // `willOpen` is not cleared: the handler outlives a rebuild, which it may itself trigger.
        items.clear();
        actions.clear();
        // Only the pointers are dropped; the widgets are not deleted here.
        views.clear();
    }
    void addActionItem(const std::string& title, std::function<void()> action) override {
        items.push_back(title);
        actions.push_back(std::move(action));
    }
    void addViewItem(QWidget* view) override {
        items.push_back("<view>");
        views.push_back(view);
    }
    void addSeparator() override { items.push_back("-"); }
    void setWillOpen(std::function<void()> f) override { willOpen = std::move(f); }

    int rebuilds = 0;
    std::vector<std::string> items;
    std::vector<std::function<void()>> actions;
    std::vector<QWidget*> views;
    std::function<void()> willOpen;
};

// Appends each title, reading and strip choice, so a test can check the whole sequence and not
// just the latest value. The panel callbacks are the exception: a later one replaces the earlier.
class FakeStatusItem : public platform::StatusItem {
public:
    bool hasButton() const override { return button; }
    void setAttributedTitle(const ui::AttributedString& title) override { titles.push_back(title); }
    platform::StatusMenu& menu() override { return fakeMenu; }
    void popUpMenu() override {
        ++popUps;
        // Runs the handler before returning, so a menu filled on opening can be inspected right
        // after this call.
        if (fakeMenu.willOpen) fakeMenu.willOpen();
    }

    void setPanelReadings(const platform::PanelReadings& readings) override { panelReadings.push_back(readings); }
    void setPanelActions(std::function<void()> openSettings, std::function<void()> quit) override {
        panelOpenSettings = std::move(openSettings);
        panelQuit = std::move(quit);
    }
    void setHistoryAction(std::function<void()> openHistory) override { panelOpenHistory = std::move(openHistory); }
    void setStripWanted(bool wanted) override { stripWanted.push_back(wanted); }

    bool button = true;
    int popUps = 0;
    std::vector<ui::AttributedString> titles;
    std::vector<platform::PanelReadings> panelReadings;
    std::vector<bool> stripWanted;  // every showStrip choice handed in, in order
    std::function<void()> panelOpenSettings;
    std::function<void()> panelQuit;
    std::function<void()> panelOpenHistory;
    FakeStatusMenu fakeMenu;
};

class FakeStatusBar : public platform::StatusBar {
public:
    std::shared_ptr<platform::StatusItem> statusItem(double length) override {
        lengths.push_back(length);
        // The bar shares ownership, so the item stays available to the test even after the program
        // lets go of it.
        items.push_back(std::make_shared<FakeStatusItem>());
        return items.back();
    }
    std::vector<double> lengths;
    std::vector<std::shared_ptr<FakeStatusItem>> items;
};

}  // namespace corvella::fakes
