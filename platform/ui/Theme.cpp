/*
 * Computes the neutral title colour from the named label colour at each call.
 */
#include "platform/ui/Theme.h"

#include "platform/ui/Colors.h"

namespace corvella::ui::theme {

Rgba titleNeutralText() { return namedColor(NamedColor::Label).withAlpha(0.85); }

}  // namespace corvella::ui::theme
