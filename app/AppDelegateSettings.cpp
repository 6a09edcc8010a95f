// The settings window's operations on the controller: opening it and the actions of its controls.
#include <iterator>

#include <QComboBox>

#include "app/AppDelegate.h"
#include "platform/Dispatch.h"
#include "platform/LoginItemService.h"
#include "platform/StatusBar.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/ui/WindowPlacement.h"
#include "sampling/ProcessHelper.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {
constexpr double kReopenAfterLanguageSeconds = 0.1;

bool loginItemEnabled(platform::LoginItemService& items) {
    return items.status() == platform::LoginItemStatus::Enabled;
}
}  // namespace

std::unique_ptr<SettingsWindow> AppDelegate::makeSettingsWindow() {
    SettingsWindowModel model;
    model.settings = settings;
    model.launchAtLogin = loginItemEnabled(*services_.loginItems);
    model.selectedLanguageCode = LocalizationManager::shared().selectedCode();

    // The window belongs to the controller and never outlives it.
    SettingsWindowActions actions;
    actions.toggleSetting = [this](TaggedCheckBox& sender) { toggleSetting(sender); };
    actions.toggleLaunchAtLogin = [this](QCheckBox& sender) { toggleLaunchAtLogin(sender); };
    actions.languageChanged = [this](QComboBox& sender) { languageChanged(sender); };
    actions.restoreSettings = [this] { restoreSettings(); };
    return std::make_unique<SettingsWindow>(model, std::move(actions));
}

void AppDelegate::openSettings() {
    if (!settingsWindow) settingsWindow = makeSettingsWindow();
    // Centred every time, also when the user had moved it, its frame included.
    ui::centreOnScreen(*settingsWindow);
    settingsWindow->show();
    settingsWindow->raise();
    settingsWindow->activateWindow();
}

void AppDelegate::toggleSetting(TaggedCheckBox& sender) {
    const bool on = sender.isChecked();
    const int tag = sender.tag();
    // The whole record is saved: what was written by hand since the last cycle comes in first, so
    // the other flags keep the values the file holds now. (A language written by hand meanwhile
    // may replace the window, sender included.)
    takeOutsideSettings();
    const auto choices = readingChoices();
    if (tag >= 0 && tag < static_cast<int>(choices.size()))
        settings.setShows(choices[static_cast<std::size_t>(tag)].reading, on);
    settings.save(*services_.defaults);
    showSettingsInWindow();
    updateStatusTitle();
    updateMenuDetails();
}

void AppDelegate::toggleLaunchAtLogin(QCheckBox& sender) {
    platform::LoginItemService& items = *services_.loginItems;
    const bool ok = sender.isChecked() ? items.registerItem() : items.unregisterItem();
    if (ok) return;
    // The change did not happen: show what the system says instead.
    sender.setChecked(loginItemEnabled(items));
}

void AppDelegate::languageChanged(QComboBox& sender) {
    const int index = sender.currentIndex();
    if (index < 0) return;
    const QVariant code = sender.itemData(index);
    if (code.typeId() != QMetaType::QString) return;

    LocalizationManager::shared().setSelectedCode(code.toString().toStdString());
    takeLanguage();
    // A sample lists the applications under their new names (one this soon after the cycle's
    // keeps the shares it has).
    processHelper().sample();
    updateStatusTitle();
    updateMenuDetails();

    // The pop-up that reported this belongs to the window: it goes once its signal has returned.
    closeSettingsWindow();
    onMainQueueAfter(kReopenAfterLanguageSeconds, [](AppDelegate& app) { app.openSettings(); });
}

void AppDelegate::restoreSettings() {
    MonitorSettings::restoreDefaults(*services_.defaults);
    settings = MonitorSettings::load(*services_.defaults);
    showSettingsInWindow();
    updateStatusTitle();
    updateMenuDetails();
}

void AppDelegate::showSettingsInWindow() {
    if (settingsWindow) settingsWindow->showSettings(settings);
    if (historyWindow) historyWindow->showSettings(settings);
}

void AppDelegate::takeLanguage() {
    LocalizationManager& localization = LocalizationManager::shared();
    localization.reload();
    if (historyWindow) historyWindow->retranslate();
    // Application names follow the interface language too: the workspace renames its applications.
    if (services_.workspace) services_.workspace->setLanguage(localization.languageCode());
}

void AppDelegate::closeSettingsWindow() {
    if (!settingsWindow) return;
    settingsWindow->close();
    // Deleted later: the control whose signal is being handled may be one of its own.
    settingsWindow.release()->deleteLater();
}

bool AppDelegate::takeOutsideSettings() {
    const std::string codeBefore = LocalizationManager::shared().selectedCode();
    if (!services_.defaults->synchronize()) return false;
    settings = MonitorSettings::load(*services_.defaults);
    showSettingsInWindow();
    // showStrip is not in the window: a hand edit is its only way in.
    if (statusItem) statusItem->setStripWanted(showStripSetting(*services_.defaults));
    if (LocalizationManager::shared().selectedCode() != codeBefore) {
        // The listed applications take their names in the new language from the next sample.
        takeLanguage();
        // Its texts and its pop-up were made in the old language: a new window takes its place,
        // where it stood, shown only if it was.
        if (settingsWindow) {
            const bool shown = settingsWindow->isVisible();
            const QPoint at = settingsWindow->pos();
            closeSettingsWindow();
            if (shown) {
                settingsWindow = makeSettingsWindow();
                settingsWindow->move(at);
                settingsWindow->show();
            }
        }
    }
    updateStatusTitle();
    updateMenuDetails();
    return true;
}

}  // namespace corvella
