#include "sampling/ProcessHelper.h"

namespace corvella {

ProcessHelper& ProcessHelper::shared() {
    static ProcessHelper instance;
    return instance;
}

}  // namespace corvella
