#pragma once
// The first-launch window's content: a check mark and greeting, four preview cards filled with
// one reading taken shortly after they are built, the finish button, and a band pointing to the
// project's source page. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QString>

#include "platform/ui/LayerView.h"

class QPushButton;
class QWidget;

namespace corvella {

namespace platform {
struct Services;
class Dispatch;
class Host;
class NotificationCenter;
class PowerSources;
class Workspace;
}  // namespace platform

// What the content reads from and reports to.
struct OnboardingServices {
    std::shared_ptr<platform::Host> host;
    std::shared_ptr<platform::PowerSources> powerSources;
    std::shared_ptr<platform::Dispatch> dispatch;
    std::shared_ptr<platform::NotificationCenter> notifications;
    std::shared_ptr<platform::Workspace> workspace;
    // The project's source page, as the build configured it.
    std::string sourcePageURL;

    // Those of `services`, and the page the build configured.
    static OnboardingServices from(const platform::Services& services);
};

// The address as the band shows it: without its scheme, "https://example.org/a" → "example.org/a".
std::string addressWithoutScheme(const std::string& url);
// True for an absolute http or https address with a host: the only kind the band opens.
bool isWebAddress(const std::string& url);
// User-perceived characters (grapheme clusters) of a text.
int perceivedCharacters(const QString& text);

// Where the four legend pills stand in the processor card: x and width of each.
struct PillPlacement {
    double x[4] = {};
    double width[4] = {};
};
// Each pill is 7 points per perceived character plus 6, the first at x = 12, 8 points apart.
// Two guards keep every word readable: a pill whose text needs more room than that (wide
// glyphs: Chinese, Japanese, Korean, Devanagari) is widened to the text's `advance` plus 6; and
// when the row would come closer than 7 points to the card's right edge (the room the English
// legend leaves), the gaps narrow (to no less than 2 points), and only if that is not enough do
// the pills narrow in proportion.
PillPlacement placePills(const QString (&texts)[4], double cardWidth,
                         const std::function<double(const QString&)>& advance = {});

struct OnboardingCard;

class OnboardingViewController {
public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 610;
    static constexpr double kRefreshDelaySeconds = 0.6;

    explicit OnboardingViewController(OnboardingServices services);
    ~OnboardingViewController();
    OnboardingViewController(const OnboardingViewController&) = delete;
    OnboardingViewController& operator=(const OnboardingViewController&) = delete;

    // Builds the root view and every element (texts from L() now, each fitted to its box by
    // ui::fitToBox), and schedules refreshData() once, 0.6 s later. `parent` takes the root view.
    void loadView(QWidget* parent);
    QWidget* view() const { return view_; }

    // One preview card of the table in the source, made in `parent`.
    void buildCard(const OnboardingCard& card, QWidget* parent);
    // The processor card's four legend pills, one per thermal state.
    void buildThermalLegend(QWidget* card);
    ui::LayerView* makeCard(double x, double y, double w, double h, QWidget* parent);
    void makeCardHeader(const std::string& symbol, const std::string& label, QWidget* card);
    QLabel* makeSmallLabel(const std::string& text, QWidget* card, double y);

    // One reading of memory, disk and the first power source into the cards.
    void refreshData();
    // The finish button: closes the window, then posts "OnboardingFinished".
    void done();
    // The link button: opens the source page when it is an http or https address.
    void openGitHub();

    // The source-hosting mark: one filled path in a 24 × 24 box, black, to be tinted (a template).
    static QImage makeGitHubIcon(double size, double devicePixelRatio = 1);

    // Closes the window holding the view; set by the window controller.
    std::function<void()> closeWindow;

    QPointer<QLabel> memLabel;
    QPointer<QLabel> diskLabel;
    QPointer<QLabel> battLabel;
    QPointer<ui::LayerView> memBar;
    QPointer<ui::LayerView> diskBar;

private:
    OnboardingServices services_;
    QPointer<QWidget> view_;
    // What the delayed reading holds instead of the controller.
    std::shared_ptr<OnboardingViewController*> self_;
};

}  // namespace corvella
