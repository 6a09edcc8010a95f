/*
 * Builds a fixed-size window of controls from a model and passes the user's clicks and choices to
 * callbacks. The constructor lays everything out once and fills it in; later only the reading
 * boxes can be refreshed, through showSettings. A box's tag is its index in readingChoices(), and
 * that number ties together its position, its label and the reading it shows. Each callback may be
 * empty and is tested before it is called.
 */
#include "settingswindow/SettingsWindow.h"

#include <iterator>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/Colors.h"
#include "platform/ui/Labels.h"
#include "platform/ui/LayerView.h"
#include "platform/ui/TextFit.h"
#include "settings/LocalizationManager.h"

namespace corvella {

using ui::qs;

TaggedCheckBox::TaggedCheckBox(const QString& title, int tag, QWidget* parent) : QCheckBox(title, parent), tag_(tag) {}

// The window has no parent, while its controls are made with the window as parent, so Qt deletes
// them with it and the raw pointers kept in members need no delete.
SettingsWindow::SettingsWindow(const SettingsWindowModel& model, SettingsWindowActions actions)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      actions_(std::move(actions)) {
    setObjectName("settingsWindow");
    setWindowTitle(QString::fromUtf8(kTitle));
    setFixedSize(kWidth, kHeight);

    // The labels are drawn in the label colour of the window's appearance.
    const ui::Rgba labelColor = ui::namedColor(ui::NamedColor::Label, ui::windowAppearance());
    QLabel* heading =
        ui::makeLabel(qs(L("settings_show_in_menubar")), {ui::FontFamily::System, 13, ui::FontWeight::Semibold},
                      labelColor, this, {20, 255, 250, 20}, "settingsHeading");
    ui::fitToBox(*heading);

    readingBoxes_.clear();
    const auto choices = readingChoices();
    // The tag counts the rows of readingChoices(), also those skipped below, so it stays a valid
    // index into that list. Frames are measured from the bottom edge: tag 0 sits at 225 and tag 3
    // at 225 - 84 = 141. A tag of 4 would land at 113 and overlap the login box, which spans 110
    // to 132.
    for (int tag = 0; tag < static_cast<int>(choices.size()); ++tag) {
        const ReadingChoice& choice = choices[static_cast<std::size_t>(tag)];
        if (!choice.inSettingsWindow) continue;  // chosen elsewhere; the window keeps its four rows
        auto* box = new TaggedCheckBox(qs(L(choice.labelKey)), tag, this);
        box->setObjectName(QString("settingsReading%1").arg(tag));
        ui::setFrame(*box, {20, 225.0 - 28.0 * tag, 250, 22});
        ui::fitToBox(*box);
        // Clicks only: a state set by the program is not a user's choice.
        connect(box, &QCheckBox::clicked, this, [this, box] {
            if (actions_.toggleSetting) actions_.toggleSetting(*box);
        });
        readingBoxes_.push_back(box);
    }
    // Has to follow the loop, since it walks readingBoxes_.
    showSettings(model.settings);

    loginBox_ = new QCheckBox(qs(L("launch_at_login")), this);
    loginBox_->setObjectName("settingsLaunchAtLogin");
    ui::setFrame(*loginBox_, {20, 110, 250, 22});
    ui::fitToBox(*loginBox_);
    loginBox_->setChecked(model.launchAtLogin);
    connect(loginBox_, &QCheckBox::clicked, this, [this] {
        if (actions_.toggleLaunchAtLogin) actions_.toggleLaunchAtLogin(*loginBox_);
    });

    QLabel* languageLabel =
        ui::makeLabel(qs(L("settings_language_label") + ":"), {ui::FontFamily::System, 12, ui::FontWeight::Regular},
                      labelColor, this, {20, 68, 90, 20}, "settingsLanguageLabel");
    ui::fitToBox(*languageLabel);

    languagePopUp_ = new QComboBox(this);
    languagePopUp_->setObjectName("settingsLanguagePopUp");
    languageLabel->setBuddy(languagePopUp_);  // screen readers name the pop-up after its label
    ui::setFrame(*languagePopUp_, {114, 64, 156, 26});
    int selected = -1;
    for (const LanguageChoice& row : LocalizationManager::supportedLanguages) {
        languagePopUp_->addItem(QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size())),
                                QString::fromUtf8(row.code.data(), static_cast<qsizetype>(row.code.size())));
        // The row just added is the last one, hence count() - 1. The first matching row wins.
        if (selected < 0 && row.code == model.selectedLanguageCode) selected = languagePopUp_->count() - 1;
    }
    // A code that matches no row shows the first language. This does not run languageChanged,
    // because activated is emitted only for the user's own choice.
    languagePopUp_->setCurrentIndex(selected < 0 ? 0 : selected);
    // A choice by the user, also of the row already shown, as a pop-up button reports it.
    connect(languagePopUp_, &QComboBox::activated, this, [this] {
        if (actions_.languageChanged) actions_.languageChanged(*languagePopUp_);
    });

    restoreButton_ = new QPushButton(qs(L("settings_restore")), this);
    restoreButton_->setObjectName("settingsRestoreButton");
    ui::setFrame(*restoreButton_, {20, 18, 160, 28});
    ui::fitToBox(*restoreButton_);
    // The boxes keep their state here; they change only when showSettings is called with the
    // restored values.
    connect(restoreButton_, &QPushButton::clicked, this, [this] {
        if (actions_.restoreSettings) actions_.restoreSettings();
    });
}

void SettingsWindow::showSettings(const MonitorSettings& settings) {
    for (TaggedCheckBox* box : readingBoxes_) {
        const int tag = box->tag();
        const auto choices = readingChoices();
        // A tag outside the list leaves its box as it was instead of indexing past the end.
        if (tag >= 0 && tag < static_cast<int>(choices.size()))
            box->setChecked(settings.shows(choices[static_cast<std::size_t>(tag)].reading));
    }
}

// Only a bare Escape closes the window; with a modifier such as Shift it goes to QWidget like
// other keys.
void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Controls leave Escape alone (an open pop-up list closes itself first), so it arrives here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace corvella
