#include "actions/CaffeineManager.h"

namespace corvella {

CaffeineManager& CaffeineManager::shared() {
    static CaffeineManager instance;
    return instance;
}

}  // namespace corvella
