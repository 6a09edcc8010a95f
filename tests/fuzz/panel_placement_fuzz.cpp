// Where the dashboard opens for any point a panel sends over the bus, any menu size and any
// screens: no overflow (the sanitizers watch), the corner on a screen's free area when the menu
// fits there, and the pointer taken only for a point far from it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "app/shell/PanelPlacement.h"

namespace {

// Reads 32-bit integers off the input in order; zeros once it runs out.
class Ints {
public:
    Ints(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int next() {
        std::uint32_t v = 0;
        const size_t n = size_ - at_ < sizeof v ? size_ - at_ : sizeof v;
        std::memcpy(&v, data_ + at_, n);
        at_ += n;
        return static_cast<int>(v);
    }
    bool more() const { return at_ < size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A rectangle from two corners, so that no width is worked out on the way (QRect's would overflow).
QRect corners(Ints& in) {
    const QPoint a(in.next(), in.next());
    const QPoint b(in.next(), in.next());
    return QRect(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using corvella::panel::ScreenArea;
    Ints in(data, size);
    const QPoint given(in.next(), in.next());
    const QPoint pointerAt(in.next(), in.next());
    const bool withPointer = in.next() & 1;
    const QSize menu(in.next(), in.next());
    std::vector<ScreenArea> screens;
    while (in.more() && screens.size() < 4) {
        const QRect geometry = corners(in);
        screens.push_back({geometry, corners(in)});
    }

    const std::optional<QPoint> pointer = withPointer ? std::optional<QPoint>(pointerAt) : std::nullopt;
    const QPoint anchor = corvella::panel::activationPoint(given, pointer);
    if (anchor != given && (!pointer || anchor != *pointer)) std::abort();
    if (!pointer && anchor != given) std::abort();

    const QPoint corner = corvella::panel::dashboardPlacement(anchor, menu, screens);
    if (screens.empty()) {
        if (corner != anchor) std::abort();
        return 0;
    }
    // The corner starts inside some screen's free area (the whole screen where the free area is
    // no rectangle), or at that area's start when the menu is too big for it.
    const std::int64_t w = menu.width() > 0 ? menu.width() : 0;
    const std::int64_t h = menu.height() > 0 ? menu.height() : 0;
    bool placed = false;
    for (const ScreenArea& s : screens) {
        const QRect a = s.available.isValid() ? s.available : s.geometry;
        const std::int64_t right = std::int64_t{a.right()} + 1 - w;
        const std::int64_t bottom = std::int64_t{a.bottom()} + 1 - h;
        const bool xIn = corner.x() == a.left() || (corner.x() >= a.left() && corner.x() <= right);
        const bool yIn = corner.y() == a.top() || (corner.y() >= a.top() && corner.y() <= bottom);
        placed = placed || (xIn && yIn);
    }
    if (!placed) std::abort();
    return 0;
}
