#pragma once
// The settings window: which readings appear, start at login, the interface language, and a
// button that restores the reading choices. It shows the values it is given and reports every
// click through its actions; what a click does is the controller's business. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QWidget>

#include "settings/MonitorSettings.h"

class QComboBox;
class QPushButton;

namespace corvella {

// A check box that carries a number, telling its action which reading it stands for.
class TaggedCheckBox : public QCheckBox {
public:
    TaggedCheckBox(const QString& title, int tag, QWidget* parent);
    int tag() const { return tag_; }

private:
    int tag_;
};

// What the window shows when it is built.
struct SettingsWindowModel {
    MonitorSettings settings;
    bool launchAtLogin = false;
    std::string selectedLanguageCode;
};

// Called after the user changed a control; the sender shows the new state.
struct SettingsWindowActions {
    std::function<void(TaggedCheckBox& sender)> toggleSetting;
    std::function<void(QCheckBox& sender)> toggleLaunchAtLogin;
    std::function<void(QComboBox& sender)> languageChanged;
    std::function<void()> restoreSettings;
};

// The window is its own content area: a fixed 290 × 290 points, titled and closable only.
// Closing it hides it; it is destroyed only by its owner.
class SettingsWindow : public QWidget {
public:
    static constexpr int kWidth = 290;
    static constexpr int kHeight = 290;
    static constexpr const char* kTitle = "Corvella — Preferências";

    // Texts come from L() in the language in force now; one longer than its box is set smaller
    // (ui::fitToBox), an English one never.
    SettingsWindow(const SettingsWindowModel& model, SettingsWindowActions actions);

    // Shows `settings` in the reading check boxes (a state set here is not a click: no action runs).
    void showSettings(const MonitorSettings& settings);

    // The reading check boxes, one per readingChoices() row in its order: tags 0–3, top to bottom.
    const std::vector<TaggedCheckBox*>& readingCheckboxes() const { return readingBoxes_; }
    QCheckBox* launchAtLoginCheckbox() const { return loginBox_; }
    QComboBox* languagePopUp() const { return languagePopUp_; }
    QPushButton* restoreButton() const { return restoreButton_; }

protected:
    // Escape closes the window, wherever the focus is inside it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    SettingsWindowActions actions_;
    std::vector<TaggedCheckBox*> readingBoxes_;
    QCheckBox* loginBox_ = nullptr;
    QComboBox* languagePopUp_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
};

}  // namespace corvella
