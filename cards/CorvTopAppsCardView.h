#pragma once
// The top-apps card: the (at most two) busiest applications with icon, name and processor share,
// each with a button that asks the owner to quit it. The rows are drawn from the process
// sampler's cached list at draw time.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cards/CorvCardView.h"
#include "sampling/ProcessHelper.h"

namespace corvella {

class CorvCardButton;

class CorvTopAppsCardView : public CorvCardView {
public:
    static constexpr double kInitialHeight = 96;
    static constexpr std::size_t kMaxRows = 2;
    explicit CorvTopAppsCardView(double width = 330);

    std::function<void(std::shared_ptr<platform::RunningApplication>)> onQuitApp;

    // One quit button per application passed (at most two) and the height that fits them,
    // max(64, 28 × n + 34). Redraws.
    void update(const std::vector<TopAppInfo>& apps);

    // The sampler the card reads when drawing and when a button is pressed (the shared one unless
    // set). Must outlive the card.
    void setSampler(ProcessHelper* sampler) { sampler_ = sampler; }

    void draw(ui::FlippedPainter& p) override;

    // Height for a number of listed applications.
    static double heightFor(std::size_t listed);

private:
    void quitTapped(CorvCardButton* sender);
    ProcessHelper& sampler() const { return sampler_ ? *sampler_ : ProcessHelper::shared(); }

    std::vector<CorvCardButton*> appButtons;
    ProcessHelper* sampler_ = nullptr;
};

}  // namespace corvella
