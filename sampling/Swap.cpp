// Swap use, from the kernel's memory figures (Documentation/filesystems/proc.rst, "meminfo"):
// SwapTotal is the swap space there is, SwapFree what of it is unused.
#include <algorithm>

#include "sampling/ReadingModel.h"

namespace corvella {

std::optional<std::vector<double>> swapUsed(const GaugeStep& step) {
    const auto figure = [&](std::string_view key) -> const std::vector<std::uint64_t>* {
        const auto row = std::ranges::find_if(step.now, [&](const platform::CounterRow& r) { return r.name == key; });
        return row == step.now.end() || row->values.empty() ? nullptr : &row->values;
    };
    const auto* total = figure("SwapTotal");
    const auto* free = figure("SwapFree");
    // Without either figure nothing says what is in use; no swap at all is a true 0.
    if (!total || !free) return std::nullopt;
    const std::uint64_t used = total->front() > free->front() ? total->front() - free->front() : 0;
    return std::vector<double>(step.channels, static_cast<double>(used));
}

}  // namespace corvella
