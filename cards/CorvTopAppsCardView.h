#pragma once
// The top-apps card: the (at most two) busiest applications with icon, name and processor share,
// each with a button that asks the owner to quit it. Rows and buttons come from the one list the
// card was last given: a button acts on the application its own row shows, whatever the sampler
// has measured since, and drawing never samples.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cards/CorvCardView.h"
#include "sampling/ProcessHelper.h"

namespace corvella {

class CorvCardButton;

class CorvTopAppsCardView : public CorvCardView {
public:
    static constexpr double kInitialHeight = 96;
    static constexpr std::size_t kMaxRows = 2;
    // Where the share text starts, counted from the right edge, and the room a name leaves
    // before it.
    static constexpr double kShareFromRight = 120;
    static constexpr double kNameGap = 8;
    explicit CorvTopAppsCardView(double width = 330);

    // Called with the handle of the application whose row's button was pressed, the one the row
    // shows. The handle signals nothing once that process has gone, even when its pid is reused.
    std::function<void(std::shared_ptr<platform::RunningApplication>)> onQuitApp;

    // The first two applications become the rows: what is drawn and what each row's button acts
    // on. One quit button per row and the height that fits them, max(64, 28 × n + 34). Redraws.
    // While a quit button is held down the rows stay as they are, so the press ends on the
    // application it began on; the latest list takes their place once it is let go.
    void update(const std::vector<TopAppInfo>& apps);

    void draw(ui::FlippedPainter& p) override;
    std::string spokenName() const override;
    // Each row with its share: "Firefox, 12.3% of the processor".
    std::string spokenText() const override;

    // Height for a number of listed applications.
    static double heightFor(std::size_t listed);

    // An application name as one line of plain text: line breaks and tabs become a space, runs of
    // white space one space, other control characters (C0, C1) and explicit bidirectional
    // formatting characters are removed, and the ends are trimmed. Names come from desktop files
    // and process names, which anyone can write.
    static std::string oneLineName(std::string_view name);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void quitTapped(CorvCardButton* sender);
    // The row's name as one line, or "App" for an application without one.
    static std::string shownName(const TopAppInfo& app);
    // What tells row `row` from another row with the same name (" (4120)"), else "".
    std::string rowDetail(std::size_t row) const;
    void setRows(std::vector<TopAppInfo> rows);
    void applyPendingRows();
    // The row's icon as drawn in its box, made once per icon and pixel ratio.
    QImage iconImage(const QIcon& icon, double devicePixelRatio);

    std::vector<CorvCardButton*> appButtons;
    std::vector<TopAppInfo> rows_;                        // what is drawn and what the buttons act on
    std::optional<std::vector<TopAppInfo>> pendingRows_;  // given while a button was held down
    bool rowsGiven_ = false;                              // false until the first list
    std::map<std::pair<qint64, double>, QImage> icons_;   // by the icon's cache key and pixel ratio
};

}  // namespace corvella
