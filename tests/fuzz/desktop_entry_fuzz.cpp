// Desktop entries come from any package or user folder: every input must parse or be refused
// without a crash, and whatever parses must answer every question the workspace asks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Utf8.h"
#include "platform/linux/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entry = corvella::platform::parseDesktopEntry(text);
    if (entry) {
        (void)corvella::platform::isVisibleApplication(*entry);
        (void)corvella::platform::execProgram(*entry);
        for (const char* locale : {"pt_BR.UTF-8", "sr_RS@latin", "zh_TW", "", "@", "_", "a_b.c@d"}) {
            // A name is shown and printed as it is: it must be valid UTF-8 whatever the file held.
            const std::string name = corvella::platform::localizedName(*entry, locale);
            if (corvella::platform::validUtf8(name) != name) std::abort();
        }
    }
    (void)corvella::platform::splitExec(text);
    (void)corvella::platform::desktopLocaleFor(text.substr(0, 16));
    return 0;
}
